// The Win32 windows under Wine, driven through their messages: the tray menu's
// states, closing and quitting, the options in and out, the quality box, the
// dialog keys, the error box and the folder chooser.
#include <gtest/gtest.h>

#include "ui/win32/Main.h"
// Main.h brings windows.h first.
#include <commctrl.h>
// jpeglib.h needs stdio.h's FILE first.
#include <cstdio>

#include <jpeglib.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "../support/Fakes.h"
#include "JpegFile.h"
#include "WinTestSupport.h"
#include "core/Options.h"
#include "os/FileSystem.h"
#include "os/win32/Wide.h"
#include "platform/null/Null.h"
#include "platform/win32/Win32.h"
#include "text/TextHelpers.h"
#include "ui/common/Guarded.h"
#include "ui/win32/uFrmSelDir.h"

namespace fs = std::filesystem;

namespace {

struct Form {
  explicit Form(const TempDir& dir) {
    MainFormPlatform platform;
    platform.screen = win32::CreateScreenGrabber();
    platform.signal = null::CreateCaptureSignal();
    auto recorder = std::make_unique<RecordingOpener>();
    opener = recorder.get();
    platform.opener = std::move(recorder);
    platform.documents = win32::CreateDocumentsFolder();
    platform.drives = win32::CreateMountPoints();
    platform.executablePath = dir / "vorn.exe";
    form = std::make_unique<TMainForm>(std::move(platform));
  }
  std::string Text(int id) const { return win32ui::WindowText(form->Control(id)); }
  void Click(int id) const { ::SendMessageA(form->Handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  bool Enabled(int item) const {
    return !(::GetMenuState(form->Menu(), UINT(item), MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
  }
  bool Visible() const { return ::IsWindowVisible(form->Handle()); }
  // Runs a key through the window's part of the message loop, as the loop does.
  void Key(HWND target, WPARAM key, UINT message = WM_KEYDOWN) const {
    MSG msg = {target, message, key, 0, 0, {0, 0}};
    if (!form->PreTranslateMessage(msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    Pump();
  }
  static void Pump() {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
  // Whether a quit message is waiting (it is taken off the queue).
  static bool QuitPosted() {
    MSG msg;
    return ::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }

  RecordingOpener* opener = nullptr;
  std::unique_ptr<TMainForm> form;
};

// Holds a modifier key down in this thread's keyboard state.
struct HeldKey {
  explicit HeldKey(int key) : key_(key) { Set(0x80); }
  ~HeldKey() { Set(0); }
  void Set(BYTE state) {
    BYTE keys[256];
    ::GetKeyboardState(keys);
    keys[key_] = state;
    ::SetKeyboardState(keys);
  }
  int key_;
};

// Answers the next message box titled "Vorn" with OK, noting its text.
class ErrorBoxWatcher {
public:
  ErrorBoxWatcher()
      : thread_([this] {
          for (const DWORD start = ::GetTickCount(); ::GetTickCount() - start < kBoundMs && !stop_;) {
            if (HWND box = ::FindWindowA("#32770", "Vorn")) {
              wchar_t text[4096] = {};
              ::GetDlgItemTextW(box, 0xFFFF, text, int(std::size(text)));
              text_ = os::Utf8(text);
              ::GetWindowRect(box, &rect_);
              seen_ = true;
              ::PostMessageA(box, WM_COMMAND, IDOK, 0);
              return;
            }
            ::Sleep(10);
          }
        }) {}
  ~ErrorBoxWatcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the box was answered (or a minute passed without one).
  bool Seen() {
    if (thread_.joinable()) thread_.join();
    return seen_;
  }
  const std::string& Text() const { return text_; }
  // The text without the line breaks the box put into long lines.
  std::string Joined() const {
    std::string joined = text_;
    std::erase(joined, '\n');
    return joined;
  }
  RECT Rect() const { return rect_; }

private:
  static constexpr DWORD kBoundMs = 60000;
  RECT rect_{};
  std::atomic<bool> stop_{false};
  std::atomic<bool> seen_{false};
  std::string text_;
  std::thread thread_;
};

// Notes the first popup menu that shows within the time given, and closes it.
class MenuWatcher {
public:
  explicit MenuWatcher(int ms)
      : thread_([this, ms] {
          for (int i = 0; i < ms / 10; ++i) {
            HWND menu = ::FindWindowA("#32768", nullptr);
            if (menu && ::IsWindowVisible(menu)) {
              seen_ = true;
              ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
              return;
            }
            ::Sleep(10);
          }
        }) {}
  ~MenuWatcher() {
    if (thread_.joinable()) thread_.join();
  }
  bool Seen() {
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

private:
  std::atomic<bool> seen_{false};
  RECT rect_{};
  std::thread thread_;
};

// Mouse messages from the tray icon, then the message loop for a while.
void TrayClicks(const Form& f, std::initializer_list<UINT> messages, int pumpMs) {
  for (UINT message : messages) ::SendMessageW(f.form->Handle(), WM_TRAYICON, 1, LPARAM(message));
  for (const DWORD start = ::GetTickCount(); ::GetTickCount() - start < DWORD(pumpMs);) {
    Form::Pump();
    ::Sleep(10);
  }
}

}  // namespace

TEST(Win32Ui, StartsHiddenBehindItsTrayIconAndOpensTheHelpUntilSaved) {
  TempDir dir;
  {
    Form first(dir);
    EXPECT_FALSE(first.Visible());
    EXPECT_EQ(win32ui::WindowText(first.form->Handle()), "Vorn 5.0");
    EXPECT_TRUE(first.Enabled(MenuMostrar));
    EXPECT_FALSE(first.Enabled(MenuOcultar));
    EXPECT_EQ(first.Text(Label1), "Salvar imagens em");
    EXPECT_EQ(first.Text(btSalvar), "&Salvar");
    // No options yet: the documents folder, quality 45, and the help opens.
    EXPECT_EQ(first.Text(edQualidade), "45");
    EXPECT_FALSE(first.Text(edDestino).empty());
    EXPECT_EQ(first.Text(edDestino).back(), '\\');
    ASSERT_EQ(first.opener->calls.size(), 1u);
    EXPECT_EQ(first.opener->calls[0].first, "Vorn.chm");
    EXPECT_EQ(first.opener->calls[0].second, dir.Folder());
  }
  WriteFile(dir / "vorn.ini", "[Opcoes]\r\nDestino=D:\\fotos\\\r\nQualidade=150\r\n");
  Form second(dir);
  EXPECT_EQ(second.Text(edDestino), "D:\\fotos\\");
  EXPECT_EQ(second.Text(edQualidade), "100");
  EXPECT_TRUE(second.opener->calls.empty());
}

TEST(Win32Ui, ShowingHidingClosingAndQuitting) {
  TempDir dir;
  WriteFile(dir / "vorn.ini", "[Opcoes]\r\nDestino=C:\\a\\\r\nQualidade=50\r\n");
  Form f(dir);
  f.Click(Configurar1);
  EXPECT_TRUE(f.Visible());
  EXPECT_FALSE(f.Enabled(MenuMostrar));
  EXPECT_TRUE(f.Enabled(MenuOcultar));

  // The close box hides without reverting; Fechar (and Esc) revert first.
  ::SetWindowTextA(f.form->Control(edQualidade), "70");
  ::SendMessageA(f.form->Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(f.Enabled(MenuMostrar));
  EXPECT_EQ(f.Text(edQualidade), "70");
  f.Click(MenuMostrar);
  f.Key(f.form->Control(edQualidade), VK_ESCAPE);
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(f.Text(edQualidade), "50");
  EXPECT_FALSE(Form::QuitPosted());

  // F1 opens the help when let go, with or without Shift.
  f.Click(Configurar1);
  f.Key(f.form->Control(btSelDir), VK_F1);
  EXPECT_TRUE(f.opener->calls.empty());
  {
    HeldKey shift(VK_SHIFT);
    f.Key(f.form->Control(btSelDir), VK_F1, WM_KEYUP);
  }
  EXPECT_EQ(f.opener->calls.size(), 1u);

  // The session-end query is answered yes and makes the next close quit.
  EXPECT_EQ(::SendMessageA(f.form->Handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_TRUE(f.form->Quitting());
  ::SendMessageA(f.form->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(Form::QuitPosted());
}

TEST(Win32Ui, TabOrderAndBounds) {
  TempDir dir;
  Form f(dir);
  HWND window = f.form->Handle();
  // The destination field is no tab stop; Tab goes "...", quality, Salvar, Fechar, Ajuda.
  std::vector<int> order;
  HWND control = f.form->Control(btSelDir);
  for (int i = 0; i < 6; ++i, control = ::GetNextDlgTabItem(window, control, FALSE))
    order.push_back(::GetDlgCtrlID(control));
  EXPECT_EQ(order, (std::vector<int>{btSelDir, edQualidade, btSalvar, btClose, btAjuda, btSelDir}));

  // Pixel bounds at this dpi; the client area is 387 x 142 at 96 dpi.
  const int dpi = win32ui::WindowDpi(window);
  RECT client{};
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right, win32ui::Scale(387, dpi));
  EXPECT_EQ(client.bottom, win32ui::Scale(142, dpi));
  RECT salvar{};
  ::GetWindowRect(f.form->Control(btSalvar), &salvar);
  ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&salvar), 2);
  EXPECT_EQ(salvar.left, win32ui::Scale(34, dpi));
  EXPECT_EQ(salvar.top, win32ui::Scale(107, dpi));
  EXPECT_EQ(salvar.right - salvar.left, win32ui::Scale(97, dpi));
}

TEST(Win32Ui, SairQuitsWithoutSaving) {
  TempDir dir;
  Form f(dir);
  f.Click(Sair1);
  EXPECT_TRUE(f.form->Quitting());
  EXPECT_TRUE(Form::QuitPosted());
  EXPECT_FALSE(fs::exists(dir / "vorn.ini"));
}

TEST(Win32Ui, QualityBoxStepsClampsAndReadsItsText) {
  TempDir dir;
  Form f(dir);
  HWND edit = f.form->Control(edQualidade);
  f.Click(Configurar1);
  ::SetFocus(edit);
  f.Key(edit, VK_UP);
  EXPECT_EQ(f.Text(edQualidade), "50");
  ::SetWindowTextA(edit, "98");
  f.Key(edit, VK_UP);
  EXPECT_EQ(f.Text(edQualidade), "100");
  ::SetWindowTextA(edit, "3");
  f.Key(edit, VK_DOWN);
  EXPECT_EQ(f.Text(edQualidade), "0");

  // A typed number is brought into range when the focus leaves.
  ::SetWindowTextA(edit, "150");
  ::SetFocus(f.form->Control(btAjuda));
  f.Pump();
  EXPECT_EQ(f.Text(edQualidade), "100");

  // Saved as read: a text that is no number saves 0, and shows it.
  ::SetWindowTextA(edit, "abc");
  f.Click(btSalvar);
  EXPECT_EQ(f.Text(edQualidade), "0");
  EXPECT_EQ(ReadOptions(dir / "vorn.ini", "").quality, 0);
}

TEST(Win32Ui, EnterSavesUnlessModifiedAndAReadOnlyFileIsReported) {
  TempDir dir;
  WriteFile(dir / "vorn.ini", "[Opcoes]\r\nDestino=C:\\a\\\r\nQualidade=50\r\n");
  Form f(dir);
  f.Click(Configurar1);
  HWND edit = f.form->Control(edQualidade);
  ::SetFocus(edit);
  ::SetWindowTextA(edit, "65");
  for (int modifier : {VK_SHIFT, VK_CONTROL}) {
    HeldKey held(modifier);
    f.Key(edit, VK_RETURN);
  }
  EXPECT_EQ(ReadOptions(dir / "vorn.ini", "").quality, 50) << "a modified Enter saved";
  f.Key(edit, VK_RETURN);
  EXPECT_EQ(ReadOptions(dir / "vorn.ini", "").quality, 65);

  const std::string before = ReadFile(dir / "vorn.ini");
  ::SetFileAttributesA((dir / "vorn.ini").c_str(), FILE_ATTRIBUTE_READONLY);
  ::SetWindowTextA(edit, "80");
  ErrorBoxWatcher watcher;
  f.Click(btSalvar);
  ASSERT_TRUE(watcher.Seen());
  // Broken where the box breaks a long path, wherever the temporary folder lies.
  EXPECT_EQ(watcher.Text(), WrapLongLines("Unable to write to " + (dir / "vorn.ini") + ".", 80));
  EXPECT_EQ(ReadFile(dir / "vorn.ini"), before);
  EXPECT_TRUE(f.Visible()) << "the window carries on";
  ::SetFileAttributesA((dir / "vorn.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What is left for later (a capture's turn, a request from outside, the
// buffers' release) comes through the window's messages: in order, after the
// wait asked for, also while a box waits for its OK; once the window is gone,
// at once.
TEST(Win32Ui, ActionsLeftForLaterRunFromTheMessageLoops) {
  TempDir dir;
  WriteFile(dir / "vorn.ini", "[Opcoes]\r\nDestino=C:\\a\\\r\nQualidade=50\r\n");
  auto f = std::make_unique<Form>(dir);
  std::vector<std::string> ran;
  const DWORD start = ::GetTickCount();
  DWORD waited = 0;
  RunLater([&] { ran.push_back("later"); }, 200);
  RunLater([&] { ran.push_back("first"); });
  RunLater([&] { ran.push_back("second"); });
  RunLater(
      [&] {
        ran.push_back("waited");
        waited = ::GetTickCount() - start;
      },
      100);
  EXPECT_TRUE(ran.empty()) << "ran before the message loop";
  while (ran.size() < 4 && ::GetTickCount() - start < 10000) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    Form::Pump();
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "waited", "later"}));
  EXPECT_GE(waited, 90u);

  // A box's own loop runs what comes meanwhile.
  ran.clear();
  RunLater([&] { ran.push_back("under the box"); });
  {
    ErrorBoxWatcher watcher;
    ShowException("a box");
    EXPECT_TRUE(watcher.Seen());
  }
  EXPECT_EQ(ran, std::vector<std::string>{"under the box"});

  f.reset();
  ran.clear();
  RunLater([&] { ran.push_back("without a window"); }, 100);
  EXPECT_EQ(ran, std::vector<std::string>{"without a window"});
}

TEST(Win32Ui, CaptureWritesTheNextNumberAtTheBoxQuality) {
  TempDir dir;
  WriteFile(dir / "vorn.ini", "[Opcoes]\r\nDestino=" + dir.Folder() + "\r\nQualidade=70\r\n");
  WriteFile(dir / "00000000.jpg", "taken");
  Form f(dir);
  f.form->CaptureScreen(false);
  EXPECT_EQ(ReadFile(dir / "00000000.jpg"), "taken");
  const std::string jpeg = ReadFile(dir / "00000001.jpg");
  EXPECT_EQ(DecodeJpeg(jpeg).luminanceTable, LuminanceTable(70)) << "not written at the box's quality";
  EXPECT_NE(LuminanceTable(70), LuminanceTable(45));
  EXPECT_EQ(f.form->NextIndex(), 2);

  // Into a folder that does not exist: the error box (the number search goes
  // on from where it was), no file.
  ::SetWindowTextA(f.form->Control(edDestino), (dir / "missing\\").c_str());
  ErrorBoxWatcher watcher;
  ::SendMessageA(f.form->Handle(), WM_COMMAND, Capturar1, 0);
  ASSERT_TRUE(watcher.Seen());
  EXPECT_EQ(watcher.Joined().rfind("Cannot create file \"" + (dir / "missing\\00000002.jpg") + "\". ", 0), 0u)
      << watcher.Text();
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

namespace {

// Runs the chooser from start and acts on it once it shows.
std::string Choose(const std::string& start, const std::function<void(HWND)>& act) {
  static std::function<void(HWND)> pending;
  pending = act;
  ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
    HWND chooser = ::FindWindowA("#32770", "Selecione a pasta");
    if (!chooser || !::IsWindowVisible(chooser)) return;
    ::KillTimer(nullptr, timer);
    pending(chooser);
  });
  auto drives = win32::CreateMountPoints();
  return SelectFolder(start, *drives);
}

std::string ChooserText(HWND chooser, int id) { return win32ui::WindowText(::GetDlgItem(chooser, id)); }

}  // namespace

TEST(Win32Ui, FolderChooser) {
  TempDir dir;
  fs::create_directories(dir / "one\\two");
  const std::string one = dir / "one";

  // Spaces around the start are trimmed; OK gives the list's folder with a backslash.
  std::string shown, drive;
  EXPECT_EQ(Choose("  " + one + " ",
                   [&](HWND chooser) {
                     shown = ChooserText(chooser, edDir);
                     drive = ChooserText(chooser, cbDrive);
                     ::PostMessageA(chooser, WM_COMMAND, btOK, 0);
                   }),
            one + "\\");
  EXPECT_TRUE(os::SameFolderName(shown, one)) << shown;
  EXPECT_EQ(drive.substr(0, 2), "c:") << drive;  // the temporary folder's drive

  // Typing moves the list as soon as the text names a folder, a relative one
  // from the folder shown; Enter in the list gives the list's folder.
  EXPECT_EQ(Choose(one,
                   [&](HWND chooser) {
                     HWND edit = ::GetDlgItem(chooser, edDir);
                     ::SetWindowTextA(edit, "TWO");
                     HWND list = ::GetDlgItem(chooser, lbDir);
                     ::SetFocus(list);
                     ::PostMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
                   }),
            one + "\\TWO\\");

  // A relative path typed key by key is taken from the folder shown when
  // its typing began, not from where its first keys moved the list.
  fs::create_directories(dir / "one\\three");
  std::string row;
  Choose(one + "\\two", [&](HWND chooser) {
    HWND edit = ::GetDlgItem(chooser, edDir);
    const std::string typed = "..\\three";
    for (std::size_t keys = 1; keys <= typed.size(); ++keys) ::SetWindowTextA(edit, typed.substr(0, keys).c_str());
    // The list's own folder is its current row.
    HWND list = ::GetDlgItem(chooser, lbDir);
    const auto current = ::SendMessageA(list, LB_GETCURSEL, 0, 0);
    char text[MAX_PATH] = {};
    if (current >= 0 && ::SendMessageA(list, LB_GETTEXTLEN, current, 0) < LRESULT(sizeof text))
      ::SendMessageA(list, LB_GETTEXT, current, reinterpret_cast<LPARAM>(text));
    row = text;
    ::PostMessageA(chooser, WM_COMMAND, btCancel, 0);
  });
  row.erase(0, row.find_first_not_of(' '));
  EXPECT_EQ(row, "three");

  // A typed folder that does not exist is said on OK, and the window stays
  // for the next choice; the process's current folder is never moved (it
  // would keep the folder from being removed).
  const std::string before = os::CurrentFolder();
  std::string said;
  EXPECT_EQ(Choose(one,
                   [&](HWND chooser) {
                     HWND edit = ::GetDlgItem(chooser, edDir);
                     ::SetWindowTextA(edit, (one + "\\nothing").c_str());
                     {
                       ErrorBoxWatcher watcher;
                       ::SendMessageA(chooser, WM_COMMAND, btOK, 0);
                       EXPECT_TRUE(watcher.Seen());
                       said = watcher.Joined();
                     }
                     EXPECT_TRUE(::IsWindowVisible(chooser));
                     ::SetWindowTextA(edit, (one + "\\two").c_str());
                     ::PostMessageA(chooser, WM_COMMAND, btOK, 0);
                   }),
            one + "\\two\\");
  EXPECT_EQ(said.rfind("Cannot open folder \"" + one + "\\nothing\". ", 0), 0u) << said;
  EXPECT_EQ(os::CurrentFolder(), before);
  EXPECT_TRUE(fs::remove(fs::path(one) / "two")) << "the chosen folder cannot be removed";
  fs::create_directories(dir / "one\\two");

  // Cancel, Esc and the close box give nothing.
  for (UINT how : {0u, 1u, 2u}) {
    EXPECT_EQ(Choose(one,
                     [&](HWND chooser) {
                       if (how == 0) ::PostMessageA(chooser, WM_COMMAND, btCancel, 0);
                       if (how == 1) ::PostMessageA(::GetDlgItem(chooser, lbDir), WM_KEYDOWN, VK_ESCAPE, 0);
                       if (how == 2) ::PostMessageA(chooser, WM_SYSCOMMAND, SC_CLOSE, 0);
                     }),
              "")
        << how;
  }
}

TEST(Win32Ui, SelDirDestinoPutsTheChoiceInAndRestartsTheNumbering) {
  TempDir dir;
  fs::create_directories(dir / "pics");
  WriteFile(dir / "vorn.ini", "[Opcoes]\r\nDestino=" + (dir / "pics\\") + "\r\nQualidade=70\r\n");
  Form f(dir);
  f.form->CaptureScreen(false);
  EXPECT_EQ(f.form->NextIndex(), 1);
  ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
    HWND chooser = ::FindWindowA("#32770", "Selecione a pasta");
    if (!chooser || !::IsWindowVisible(chooser)) return;
    ::KillTimer(nullptr, timer);
    ::PostMessageA(chooser, WM_COMMAND, btCancel, 0);
  });
  f.Click(btSelDir);
  EXPECT_EQ(f.Text(edDestino), dir / "pics\\");
  EXPECT_EQ(f.form->NextIndex(), 0);
}

// Folders named in any script: one in Greek, named in an options file in UTF-8
// (no byte order mark), receives the captures and shows in the chooser's list.
TEST(Win32Ui, FoldersInAnyScript) {
  TempDir dir;
  const std::string greek =
      dir.Folder() + "\xCE\x9A\xCE\xB1\xCF\x84\xCE\xB1\xCE\xB3\xCF\x81\xCE\xB1\xCF\x86\xCE\xAD\xCF\x82";  // Καταγραφές
  ASSERT_TRUE(fs::create_directory(fs::path(os::Wide(greek))));
  WriteFile(dir / "vorn.ini", "[Opcoes]\r\nDestino=" + greek + "\\\r\nQualidade=70\r\n");
  Form f(dir);
  EXPECT_EQ(f.Text(edDestino), greek + "\\");
  f.form->CaptureScreen(false);
  EXPECT_TRUE(fs::exists(fs::path(os::Wide(greek + "\\00000000.jpg")))) << "no capture in the Greek folder";

  // The chooser lists it, and gives it back as chosen.
  std::vector<std::string> rows;
  EXPECT_EQ(Choose(dir.Folder(),
                   [&](HWND chooser) {
                     HWND list = ::GetDlgItem(chooser, lbDir);
                     for (LRESULT i = 0, n = ::SendMessageW(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
                       std::wstring row(std::size_t(::SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0)) + 1, L'\0');
                       row.resize(std::size_t(::SendMessageW(list, LB_GETTEXT, WPARAM(i), LPARAM(row.data()))));
                       rows.push_back(os::Utf8(row.substr(row.find_first_not_of(L' '))));
                     }
                     win32ui::SetWindowTextBytes(::GetDlgItem(chooser, edDir), greek);
                     ::PostMessageW(chooser, WM_COMMAND, btOK, 0);
                   }),
            greek + "\\");
  const std::string name = greek.substr(greek.find_last_of('\\') + 1);
  EXPECT_NE(std::find(rows.begin(), rows.end(), name), rows.end()) << "not in the chooser's list";
}

// A double click with the right button captures and opens no menu (before, the
// menu opened on the first click and the second chose whatever lay under the
// pointer, "Sair" often); a single right click opens the menu once no second
// click can follow.
TEST(Win32Ui, RightDoubleClickCapturesAndASingleRightClickOpensTheMenu) {
  TempDir dir;
  WriteFile(dir / "vorn.ini", "[Opcoes]\r\nDestino=" + dir.Folder() + "\r\nQualidade=70\r\n");
  Form f(dir);
  const int pause = int(::GetDoubleClickTime()) + 500;
  // Where a tray icon is: the screen's bottom right corner.
  const int x = ::GetSystemMetrics(SM_CXSCREEN) - 10, y = ::GetSystemMetrics(SM_CYSCREEN) - 10;
  ::SetCursorPos(x, y);
  {
    MenuWatcher watcher(pause);
    TrayClicks(f, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP}, pause);
    EXPECT_FALSE(watcher.Seen()) << "a right double click opened the menu";
  }
  EXPECT_TRUE(fs::exists(dir / "00000000.jpg")) << "a right double click did not capture";
  EXPECT_FALSE(f.form->Quitting());
  EXPECT_FALSE(Form::QuitPosted());

  MenuWatcher watcher(pause + 2000);
  TrayClicks(f, {WM_RBUTTONDOWN, WM_RBUTTONUP}, pause);
  ASSERT_TRUE(watcher.Seen()) << "a right click opened no menu";
  EXPECT_FALSE(fs::exists(dir / "00000001.jpg"));
  EXPECT_FALSE(f.form->Quitting());
}

// An error about a path of some 300 characters: the box's lines are broken at
// the path's separators, so that the box fits on the screen and all of the
// text can be read.
TEST(Win32Ui, LongPathsInErrorBoxesWrap) {
  TempDir dir;
  std::string folder = dir.Folder();
  while (folder.size() < 280) folder += "uma pasta de nome longo\\";
  WriteFile(dir / "vorn.ini", "[Opcoes]\r\nDestino=" + folder + "\r\nQualidade=70\r\n");
  Form f(dir);
  ErrorBoxWatcher watcher;
  ::SendMessageW(f.form->Handle(), WM_COMMAND, Capturar1, 0);
  ASSERT_TRUE(watcher.Seen());
  std::string joined;
  for (std::size_t start = 0, end; start <= watcher.Text().size(); start = end + 1) {
    end = std::min(watcher.Text().find('\n', start), watcher.Text().size());
    std::string line = watcher.Text().substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 80u) << line;
    joined += line;
  }
  EXPECT_NE(joined.find("Cannot create file \"" + folder + "00000000.jpg\"."), std::string::npos) << joined;
  const RECT box = watcher.Rect();
  EXPECT_LE(box.right - box.left, ::GetSystemMetrics(SM_CXSCREEN)) << "the box is wider than the screen";
}

namespace {

RECT BoundsIn(HWND parent, HWND control) {
  RECT r{};
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The width of a control's text in its own font.
int TextWidth(HWND control) {
  HDC dc = ::GetDC(control);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  const std::wstring text = os::Wide(win32ui::WindowText(control));
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return size.cx;
}

// Whether the window lies inside the work area of its monitor.
bool InsideWorkArea(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT frame{};
  ::GetWindowRect(window, &frame);
  return frame.right - frame.left <= monitor.rcWork.right - monitor.rcWork.left &&
         frame.bottom - frame.top <= monitor.rcWork.bottom - monitor.rcWork.top;
}

// What Windows sends when a window moves to a monitor of that dpi.
void MoveToDpi(HWND window, int dpi) {
  RECT place{};
  ::GetWindowRect(window, &place);
  ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&place));
}

}  // namespace

// Labels show all of their text, whatever the font, with the field beside
// them moved out of their way; at 96, 144 and 192 dpi (the desktop here is
// 800x600) both windows fit the work area, every control inside the client
// area.
TEST(Win32Ui, WindowsFitTheirTextAndTheScreen) {
  TempDir dir;
  Form f(dir);
  HWND window = f.form->Handle();
  for (int dpi : {96, 144, 192}) {
    MoveToDpi(window, dpi);
    for (auto [label, field] : {std::pair{Label1, edDestino}, std::pair{Label2, edQualidade}}) {
      const RECT text = BoundsIn(window, f.form->Control(label));
      EXPECT_GE(text.right - text.left, TextWidth(f.form->Control(label))) << dpi << " dpi: label " << label << " cut";
      EXPECT_LE(text.right, BoundsIn(window, f.form->Control(field)).left)
          << dpi << " dpi: the field covers label " << label;
    }
    EXPECT_TRUE(InsideWorkArea(window)) << dpi << " dpi: the window is larger than the screen";
  }

  std::vector<std::string> outside;
  Choose(dir.Folder(), [&](HWND chooser) {
    MoveToDpi(chooser, 192);
    if (!InsideWorkArea(chooser)) outside.push_back("the chooser");
    RECT client{};
    ::GetClientRect(chooser, &client);
    for (int id : {cbDrive, btOK, btCancel, lbDir, edDir}) {
      const RECT r = BoundsIn(chooser, ::GetDlgItem(chooser, id));
      if (r.right > client.right || r.bottom > client.bottom) outside.push_back(std::to_string(id));
    }
    ::PostMessageW(chooser, WM_COMMAND, btCancel, 0);
  });
  EXPECT_TRUE(outside.empty()) << "at 192 dpi, out of reach: " << outside.size() << " "
                               << (outside.empty() ? "" : outside[0]);
}

namespace {

// What a screen reader hears of a control through MSAA: name, description, value.
struct Heard {
  std::string name, description, value;
  bool operator==(const Heard& other) const {
    return name == other.name && description == other.description && value == other.value;
  }
};
std::ostream& operator<<(std::ostream& out, const Heard& heard) {
  return out << "{" << heard.name << " | " << heard.description << " | " << heard.value << "}";
}
Heard Hear(HWND control, long child = CHILDID_SELF) {
  IAccessible* object = nullptr;
  // The interface's own id (see ui/win32/Accessible.cpp).
  const HRESULT hr = ::AccessibleObjectFromWindow(control, DWORD(OBJID_CLIENT), __uuidof(IAccessible),
                                                  reinterpret_cast<void**>(&object));
  if (FAILED(hr) || !object) return {"(no object)", "", ""};
  VARIANT id;
  ::VariantInit(&id);
  id.vt = VT_I4;
  id.lVal = child;
  auto read = [&](HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
    BSTR text = nullptr;
    std::string result;
    if ((object->*get)(id, &text) == S_OK && text) result = os::Utf8(text);
    ::SysFreeString(text);
    return result;
  };
  Heard heard{read(&IAccessible::get_accName), read(&IAccessible::get_accDescription),
              read(&IAccessible::get_accValue)};
  object->Release();
  return heard;
}

}  // namespace

TEST(Win32Ui, ScreenReadersHearEveryControlNamedAndDescribed) {
  ::CoInitialize(nullptr);
  TempDir dir;
  fs::create_directories(dir / "out\\sub");
  const std::string out = dir / "out\\";
  WriteFile(dir / "vorn.ini", "[Opcoes]\r\nDestino=" + out + "\r\nQualidade=70\r\n");
  {
    Form f(dir);
    ASSERT_EQ(f.Text(edDestino), out);
    const std::pair<int, Heard> heard[] = {
        {edDestino, {"Salvar imagens em", "Pasta onde as capturas são salvas; um clique a troca", out}},
        {btSelDir, {"Escolher a pasta", "Pasta escolhida: " + out, ""}},
        {edQualidade, {"Qualidade", "Qualidade JPEG das capturas, de 0 a 100, em passos de 5", "70"}},
        {btSalvar, {"Salvar", "Salva a pasta e a qualidade", ""}},
        {btClose, {"Fechar", "Desfaz o que não foi salvo e fecha a janela", ""}},
        {btAjuda, {"Ajuda", "Abre a ajuda (F1)", ""}},
    };
    for (const auto& [id, expected] : heard) EXPECT_EQ(Hear(f.form->Control(id)), expected) << id;
    EXPECT_EQ(Hear(f.form->Control(edQualidadeButtons)).name, "Qualidade");
    EXPECT_EQ(Hear(f.form->Control(Label1)).name, "Salvar imagens em");
  }

  // The chooser's controls and entries; Alt+Down opens the highlighted entry.
  const std::string outFolder = dir / "out";
  std::vector<Heard> controls;
  Heard current, last;
  EXPECT_EQ(Choose(outFolder,
                   [&](HWND chooser) {
                     for (int id : {edDir, lbDir, cbDrive, btOK, btCancel})
                       controls.push_back(Hear(::GetDlgItem(chooser, id)));
                     HWND list = ::GetDlgItem(chooser, lbDir);
                     const auto rows = long(::SendMessageW(list, LB_GETCOUNT, 0, 0));
                     current = Hear(list, rows - 1);
                     last = Hear(list, rows);
                     ::SendMessageW(list, LB_SETCURSEL, WPARAM(rows - 1), 0);
                     ::PostMessageW(list, WM_SYSKEYDOWN, VK_DOWN, LPARAM(1) << 29);
                     ::PostMessageW(chooser, WM_COMMAND, btOK, 0);
                   }),
            outFolder + "\\sub\\");
  ASSERT_EQ(controls.size(), 5u);
  EXPECT_EQ(controls[0].name, "Caminho da pasta");
  EXPECT_EQ(controls[0].description, "Um caminho digitado leva a lista até a pasta");
  EXPECT_TRUE(os::SameFolderName(controls[0].value, outFolder)) << controls[0].value;
  EXPECT_EQ(controls[1].name, "Pastas");
  EXPECT_EQ(controls[1].description, "Alt+Seta para baixo abre a pasta realçada; Enter escolhe a pasta aberta");
  EXPECT_EQ(controls[2].name, "Unidade");
  EXPECT_EQ(controls[2].description, "Leva a lista à pasta aberta por último nesta unidade");
  EXPECT_EQ(controls[3].name, "OK");
  EXPECT_EQ(controls[3].description, "Escolhe a pasta aberta na lista");
  EXPECT_EQ(controls[4].name, "Cancelar");
  // The entries: the folder's name without the indentation, and one level below the one before.
  EXPECT_EQ(last.name, "sub");
  EXPECT_TRUE(os::SameFolderName(current.name, "out")) << current.name;
  const int level = std::stoi(current.description.substr(current.description.find(' ') + 1));
  EXPECT_EQ(current.description, "nível " + std::to_string(level));
  EXPECT_EQ(last.description, "nível " + std::to_string(level + 1));
  ::CoUninitialize();
}
