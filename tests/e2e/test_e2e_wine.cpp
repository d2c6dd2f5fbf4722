// The real vorn.exe under Wine, in Wine's virtual desktop (800x600, a plain
// background of 0,128,128, tray icons in the taskbar along the bottom (Wine 8)
// or in a tray window of their own at the top left (Wine 10)), driven with the
// mouse and keyboard as a user would.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandScenario.h"
#include "JpegFile.h"
#include "Process.h"
#include "TempDir.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Z: is the Unix root in every Wine prefix.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

int Lines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// The lines of a text, without their ends.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::erase(line, '\r');
    lines.push_back(line);
  }
  return lines;
}

// What a terminal shows of what was written on it: its control sequences
// taken out, a move of the cursor to the right as the blanks it steps over
// (Wine's console draws blanks so).
std::string Shown(const std::string& written) {
  std::string shown;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] != '\x1b' || i + 1 == written.size()) {
      shown += written[i];
      continue;
    }
    if (written[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < written.size() && !(written[end] >= '@' && written[end] <= '~')) ++end;
      if (end == written.size()) break;
      const std::string parameters = written.substr(i + 2, end - i - 2);
      if (written[end] == 'C') shown.append(parameters.empty() ? 1 : std::stoul(parameters), ' ');
      i = end;
    } else if (written[i + 1] == ']') {
      // A title, up to the bell or the string's end.
      std::size_t end = written.find_first_of("\a\x1b", i + 2);
      if (end == std::string::npos) break;
      i = written[end] == '\x1b' ? end + 1 : end;
    } else {
      ++i;
    }
  }
  return shown;
}

class WineTest : public ::testing::Test {
  friend class WineDesktop;

protected:
  static void SetUpTestSuite() {
    // The prefix's own X server; xdotool and xwininfo inherit it.
    std::ifstream display(Env("VORN_WINE_PREFIX") + "/.display");
    std::string number;
    std::getline(display, number);
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
  }

  void SetUp() override {
    ASSERT_FALSE(Env("VORN_WINE_PREFIX").empty());
    if (!Env("VORN_WINDOWS_EXE").empty()) std::filesystem::copy_file(Env("VORN_WINDOWS_EXE"), dir / "vorn.exe");
    std::filesystem::create_directory(dir / "out");
  }

  void TearDown() override {
    // A program a failed test left behind goes with the test.
    for (auto& vorn : started)
      if (vorn->Running()) {
        RunOutput({Env("VORN_WINE_RUN"), Env("VORN_WINE_PREFIX"), "taskkill", "/f", "/im", "vorn.exe"});
        vorn->Wait(10000);
      }
  }

  void WriteOptions(const std::string& text) { WriteFile(dir / "vorn.ini", text); }

  // Starts vorn.exe (the test's copy, or the one given) and waits for its
  // window (hidden) and tray icon.
  Process& Start(const std::string& exe = "") {
    started.push_back(std::make_unique<Process>(
        std::vector<std::string>{Env("VORN_WINE_RUN"), Env("VORN_WINE_PREFIX"), exe.empty() ? dir / "vorn.exe" : exe}));
    return *started.back();
  }

  // A program of the prefix run to its end; its output.
  static std::string Wine(const std::vector<std::string>& args, int* exitCode = nullptr) {
    std::vector<std::string> argv = {Env("VORN_WINE_RUN"), Env("VORN_WINE_PREFIX")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunOutput(argv, 60000, exitCode);
  }

  // A program of the prefix run to its end from a terminal of its own, as a
  // user runs it (Wine gives cmd a console on it); what the terminal shows.
  // The terminal is UTF-8, as Wine's file names then are, whatever the
  // locale the tests run in.
  static std::string OnTerminal(const std::vector<std::string>& args, int* exitCode) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) throw std::runtime_error("no terminal");
    const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (side < 0) throw std::runtime_error("no terminal");
    // Wide enough that no line here is wrapped.
    const winsize size{50, 250, 0, 0};
    ::ioctl(side, TIOCSWINSZ, &size);
    std::vector<std::string> argv = {Env("VORN_WINE_RUN"), Env("VORN_WINE_PREFIX")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string written;
    // Read while it runs, so that it never waits for room on the terminal;
    // what is left once it has ended is read after. The side it was given
    // stays open here until then, so the terminal does not hang up.
    const auto read = [&](int waitMs) {
      pollfd ready{terminal, POLLIN, 0};
      char buffer[4096];
      while (::poll(&ready, 1, waitMs) > 0) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        written.append(buffer, std::size_t(n));
      }
    };
    {
      Process wine(argv, {"VORN_WINE_TERMINAL=1", "LC_ALL=C.UTF-8"}, {{side, 0}, {side, 1}, {side, 2}});
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      std::optional<int> code;
      while (!(code = wine.Wait(0)) && std::chrono::steady_clock::now() < deadline) read(100);
      if (exitCode) *exitCode = code.value_or(-1);
    }
    read(0);
    ::close(side);
    ::close(terminal);
    return Shown(written);
  }

  // The README's one command for cmd, `start ...`, from its lines joined as a
  // reader reads them.
  static std::string ReadmeCommand() {
    std::string text;
    for (char c : ReadFile(Env("VORN_README"))) {
      if (c == '\n') c = ' ';
      if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    }
    const std::size_t at = text.find("`start ");
    EXPECT_NE(at, std::string::npos) << "no `start ...` in the README";
    EXPECT_EQ(text.find("`start ", at + 1), std::string::npos) << "more than one `start ...` in the README";
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('`', at + 1) - at - 1);
  }

  // cmd's words that run a command in the test's folder, where vorn.exe is.
  std::vector<std::string> InFolder() const { return {"cmd", "/c", "cd", "/d", WindowsPath(dir.Path()), "&&"}; }

  // Where a Windows folder of the prefix's user lies here (C: is drive_c).
  static std::string UnixPath(std::string windows) {
    // cmd's echo gives a path with blanks back in its quotes.
    std::erase(windows, '"');
    while (!windows.empty() && (windows.back() == '\r' || windows.back() == '\n')) windows.pop_back();
    for (char& c : windows)
      if (c == '\\') c = '/';
    return Env("VORN_WINE_PREFIX") + "/drive_c" + windows.substr(2);
  }

  static bool MainWindowExists() { return !RunOutput({"xdotool", "search", "--name", "^Vorn 5.0$"}).empty(); }
  static bool MainWindowShown() {
    return !RunOutput({"xdotool", "search", "--onlyvisible", "--name", "^Vorn 5.0$"}).empty();
  }
  static int VisibleWindows() {
    return Lines(RunOutput({"xdotool", "search", "--onlyvisible", "--classname", "vorn.exe"}));
  }

  // Where the tray icon is drawn: its 16x16 picture is mostly one blue, found
  // wherever the desktop puts it.
  struct IconPlace {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool Found() const { return right - left >= 7 && bottom - top >= 7; }
    std::string X() const { return std::to_string((left + right) / 2); }
    std::string Y() const { return std::to_string((top + bottom) / 2); }
    // Its upper left and lower right parts.
    std::string NearX() const { return std::to_string(left + 1); }
    std::string NearY() const { return std::to_string(top + 1); }
    std::string FarX() const { return std::to_string(right - 1); }
    std::string FarY() const { return std::to_string(bottom - 1); }
  };
  static IconPlace FindIcon() {
    IconPlace place{800, 600, -1, -1};
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return place;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 800, 600, ~0u), nullptr);
    if (image) {
      const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
      int matching = 0;
      for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
          const std::uint32_t p = data[y * 800 + x];
          auto near = [](int value, int want) { return value >= want - 8 && value <= want + 8; };
          if (!near(int(p >> 16 & 0xff), 0x2f) || !near(int(p >> 8 & 0xff), 0x7f) || !near(int(p & 0xff), 0xd8))
            continue;
          ++matching;
          place.left = std::min(place.left, x);
          place.top = std::min(place.top, y);
          place.right = std::max(place.right, x);
          place.bottom = std::max(place.bottom, y);
        }
      free(image);
      // A few pixels of that blue elsewhere are no icon.
      if (matching < 60) place = {};
    }
    xcb_disconnect(c);
    return place;
  }
  static bool IconDrawn() { return FindIcon().Found(); }

  // Waits for the program's window (hidden) and for its icon to be drawn in
  // the tray, and notes where it is.
  void WaitForTrayIcon() {
    ASSERT_TRUE(WaitUntil(30000, MainWindowExists));
    ASSERT_TRUE(WaitUntil(10000, [&] { return (icon = FindIcon()).Found(); })) << "no tray icon drawn";
  }

  // Keys that may come before the window or menu meant takes the keyboard
  // (nothing shows that moment from outside): given again until done holds,
  // each bounded.
  static bool KeyUntil(const std::string& key, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      Key(key);
      if (WaitUntil(3000, done)) return true;
    }
    return false;
  }

  // Keys go to the window with the X focus. With no window manager on this X
  // server, nothing may have it (a tray menu, say): then Wine's desktop window
  // takes them.
  static void Key(const std::string& key) {
    int focused = 1;
    RunOutput({"xdotool", "getwindowfocus"}, 10000, &focused);
    if (focused != 0) {
      const std::string desktop = RunOutput({"xdotool", "search", "--name", "Wine desktop$"});
      RunOutput({"xdotool", "windowfocus", desktop.substr(0, desktop.find('\n'))});
    }
    RunOutput({"xdotool", "key", key});
  }

  void DoubleClickTrayIcon() const {
    RunOutput({"xdotool", "mousemove", icon.X(), icon.Y(), "click", "--repeat", "2", "--delay", "80", "1"});
  }

  // Opens the tray menu with a right click at the icon's middle; returns its window.
  std::string OpenMenu() const { return OpenMenu(icon.X(), icon.Y()); }
  // The same at that point of the icon.
  static std::string OpenMenu(const std::string& x, const std::string& y) {
    const std::string before = RunOutput({"xdotool", "search", "--onlyvisible", "--classname", "vorn.exe"});
    RunOutput({"xdotool", "mousemove", x, y, "click", "3"});
    std::string menu;
    WaitUntil(5000, [&] {
      const std::string now = RunOutput({"xdotool", "search", "--onlyvisible", "--classname", "vorn.exe"});
      for (std::size_t at = 0, end; (end = now.find('\n', at)) != std::string::npos; at = end + 1)
        if (before.find(now.substr(at, end - at + 1)) == std::string::npos) menu = now.substr(at, end - at);
      return !menu.empty();
    });
    return menu;
  }

  // Chooses a tray menu item by its accelerator; done says it was chosen.
  // With no window manager the keys go to the window under the pointer, and
  // the menu opens off the taskbar: the pointer goes onto the menu first.
  void MenuCommand(const std::string& key, const std::function<bool()>& done) const {
    const std::string menu = OpenMenu();
    ASSERT_FALSE(menu.empty()) << "no menu";
    RunOutput({"xdotool", "mousemove", "--window", menu, "10", "4"});
    // Wine 10 gives the X focus to its tray window, where keys reach nobody:
    // the menu takes it.
    RunOutput({"xdotool", "windowfocus", menu});
    EXPECT_TRUE(KeyUntil(key, done)) << "the menu did not take " << key;
  }

  // Clicks "Sai&r", the menu's last item. (Under Wine the menu gets no keys
  // once another process has had the foreground, as a refused second start has.)
  void ClickSair() const {
    const std::string menu = OpenMenu();
    ASSERT_FALSE(menu.empty()) << "no menu";
    const Place place = PlaceOf(menu);
    Click(place.x + place.width / 2, place.y + place.height - 10);
  }

  // Clicks the caption of the program's window, as a user does before typing
  // into it. Under Wine's virtual desktop a window shown from the tray menu
  // can be the active one, with a focused control, while the X keyboard focus
  // stays on the desktop, whose keys then reach nobody now and then; the click
  // gives the window the X focus.
  static void ClickCaption() {
    const std::string windows = RunOutput({"xdotool", "search", "--onlyvisible", "--name", "^Vorn 5.0$"});
    ASSERT_FALSE(windows.empty()) << "no window";
    const Place place = PlaceOf(windows.substr(0, windows.find('\n')));
    Click(place.x + place.width / 2, place.y + 10);
  }

  // Where an X window lies on the screen.
  struct Place {
    int x, y, width, height;
  };
  static Place PlaceOf(const std::string& window) {
    const std::string info = RunOutput({"xwininfo", "-id", window});
    auto field = [&](const std::string& name) { return std::stoi(info.substr(info.find(name) + name.size())); };
    return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")};
  }

  static void Click(int x, int y) {
    RunOutput({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }

  TempDir dir;
  std::vector<std::unique_ptr<Process>> started;
  IconPlace icon;
};

TEST_F(WineTest, DoubleClickCapturesTheDesktopOneInstanceSairEnds) {
  WriteOptions("[Opcoes]\r\nDestino=" + WindowsPath(dir / "out") + "\\\r\nQualidade=70\r\n");
  Process& vorn = Start();
  WaitForTrayIcon();
  EXPECT_EQ(VisibleWindows(), 0) << "only the tray icon shows";

  const std::string first = dir / "out/00000000.jpg";
  DoubleClickTrayIcon();
  ASSERT_TRUE(WaitUntil(15000, [&] { return std::filesystem::exists(first); })) << "a double click did not capture";
  ASSERT_TRUE(WaitUntil(5000, [&] { return DecodeJpeg(ReadFile(first)).width > 0; }));

  const std::string jpeg = ReadFile(first);
  const DecodedJpeg picture = DecodeJpeg(jpeg);
  EXPECT_EQ(picture.width, 800);
  EXPECT_EQ(picture.height, 600);
  const unsigned char* middle = picture.At(400, 300);
  EXPECT_NEAR(middle[0], 0, 4);
  EXPECT_NEAR(middle[1], 128, 4);
  EXPECT_NEAR(middle[2], 128, 4);
  EXPECT_EQ(picture.luminanceTable, LuminanceTable(70)) << "not written at the options' quality";

  // A double click with the right button captures too, and chooses nothing
  // from the menu the first click would open.
  RunOutput({"xdotool", "mousemove", icon.X(), icon.Y(), "click", "--repeat", "2", "--delay", "80", "3"});
  EXPECT_TRUE(WaitUntil(10000, [&] { return DecodeJpeg(ReadFile(dir / "out/00000001.jpg")).width > 0; }))
      << "a right double click did not capture";
  // What must not happen would happen once the double-click time (500 ms) is
  // over: looked for after twice that.
  ::usleep(1000 * 1000);
  EXPECT_TRUE(vorn.Running()) << "a right double click ended Vorn";
  EXPECT_EQ(VisibleWindows(), 0) << "a right double click opened a window or left the menu open";

  // A second start ends at once with exit code 0, the first runs on.
  Process& second = Start();
  EXPECT_EQ(second.Wait(20000), 0);
  EXPECT_TRUE(vorn.Running());

  // A click on the icon while the menu is open closes the menu and chooses
  // nothing, wherever on the icon the menu was opened and clicked: near the
  // screen's corner the menu opens away from it, which at the pointer would be
  // over the rest of the icon. The menu that opens next is Vorn's.
  for (const auto& [openX, openY, clickX, clickY] :
       {std::array{icon.FarX(), icon.FarY(), icon.NearX(), icon.NearY()},
        std::array{icon.NearX(), icon.NearY(), icon.FarX(), icon.FarY()}}) {
    ASSERT_FALSE(OpenMenu(openX, openY).empty()) << "no menu";
    RunOutput({"xdotool", "mousemove", clickX, clickY, "click", "1"});
    EXPECT_TRUE(WaitUntil(5000, [] { return VisibleWindows() == 0; }))
        << "the menu opened at " << openX << "," << openY << " stayed open";
  }
  // Once the double-click time is over, what the click chose would have been done.
  ::usleep(1000 * 1000);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/00000002.jpg")) << "a click on the icon chose Capturar";
  EXPECT_TRUE(vorn.Running()) << "a click on the icon chose Sair";

  ClickSair();
  EXPECT_EQ(vorn.Wait(10000), 0);
  EXPECT_TRUE(WaitUntil(5000, [] { return !MainWindowExists(); }));
}

// Killed as the end of a session or the task manager ends it, the program
// takes its icon with it: the taskbar keeps no icon of a copy that is gone.
TEST_F(WineTest, AKilledCopyLeavesNoIconBehind) {
  WriteOptions("[Opcoes]\r\nDestino=" + WindowsPath(dir / "out") + "\\\r\nQualidade=70\r\n");
  Process& vorn = Start();
  WaitForTrayIcon();
  Wine({"taskkill", "/f", "/im", "vorn.exe"});
  vorn.Wait(10000);
  EXPECT_FALSE(vorn.Running());
  EXPECT_TRUE(WaitUntil(10000, [] { return !IconDrawn(); })) << "the icon of a killed copy stays in the taskbar";
}

// The scenario every desktop runs (CommandScenario.h), with vorn.exe under
// Wine: each picture Wine's desktop, of its background in the middle. What
// Wine checks besides: the other options without a running copy, and the
// running copy's window shown when asked.
class WineDesktop : public CommandDesktop {
public:
  explicit WineDesktop(WineTest& test) : test_(test) {}
  VornRun::Command StartCapture() override {
    // Both spellings, in turn.
    const std::string stem = test_.dir / ("command-" + std::to_string(++commands_));
    return VornRun::StartCommandLine(
        {Env("VORN_WINE_RUN"), Env("VORN_WINE_PREFIX"), test_.dir / "vorn.exe", commands_ % 2 ? "--capture" : "-c"},
        stem);
  }
  void StartCopy() override { copy_ = &test_.Start(); }
  bool CopyInTheTray() override {
    test_.WaitForTrayIcon();
    return test_.icon.Found();
  }
  void CaptureFromTheTray() override { test_.DoubleClickTrayIcon(); }
  void SignalCopy(int sig) override {
    // The program itself, not Wine's loader in front of it.
    const std::string pid = RunOutput({"pgrep", "-xf", test_.dir / "vorn.exe"});
    ASSERT_FALSE(pid.empty());
    RunOutput({"kill", "-" + std::to_string(sig), pid.substr(0, pid.find('\n'))});
  }
  void EndCopy() override {
    test_.ClickSair();
    EXPECT_EQ(copy_->Wait(10000), 0);
  }
  std::string Printed(int n) const override {
    return WindowsPath(test_.dir / "out/") + std::filesystem::path(File(n)).filename().string() + "\r\n";
  }
  std::string File(int n) const override { return NumberedFiles(test_.dir / "out/", n, 1)[0]; }
  int Width() const override { return 800; }
  int Height() const override { return 600; }
  void ExpectContent(const DecodedJpeg& picture, const std::string& file) override {
    const unsigned char* middle = picture.At(400, 300);
    EXPECT_NEAR(middle[0], 0, 4) << file;
    EXPECT_NEAR(middle[1], 128, 4) << file;
    EXPECT_NEAR(middle[2], 128, 4) << file;
  }

  void BeforeTheEnd(int /*next*/) override {
    // The running copy shows Configurar when asked.
    EXPECT_FALSE(WineTest::MainWindowShown());
    int code = -1;
    EXPECT_EQ(WineTest::Wine({test_.dir / "vorn.exe", "--settings"}, &code), "");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(WaitUntil(10000, WineTest::MainWindowShown)) << "--settings did not show the window";
  }

private:
  WineTest& test_;
  Process* copy_ = nullptr;
  int commands_ = 0;
};

TEST_F(WineTest, CaptureFromTheCommandLine) {
  WriteOptions("[Opcoes]\r\nDestino=" + WindowsPath(dir / "out") + "\\\r\nQualidade=90\r\n");
  const std::string exe = dir / "vorn.exe";
  int code = -1;
  EXPECT_EQ(Wine({exe, "--version"}, &code), "Vorn 5.0\r\n");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Wine({exe, "--nope"}, &code), "");
  EXPECT_EQ(code, 2);
  // Only a running copy shows its window.
  EXPECT_EQ(Wine({exe, "--settings"}, &code), "");
  EXPECT_EQ(code, 1);

  WineDesktop wine(*this);
  RunCommandScenario(wine);
}

// The README's command for cmd, taken from its text and run as it is written
// there, in vorn.exe's folder: start /wait returns once vorn.exe has ended,
// with its exit code, so that the picture is there when it returns, and a
// capture that fails gives its 1 back; from a terminal, the path is shown on
// it, or the one line that says why there is none. Where cmd has no console
// (its output in files, as the tests run it), vorn.exe has none to write on
// either: the exit code still comes back. Wine's `start` hands the program
// none of cmd's handles, so that under Wine a redirection after the command
// gets nothing (the program writes on the console, where there is one);
// vorn.exe run by cmd itself is handed them, and writes there.
TEST_F(WineTest, StartWaitFromCmdReturnsWithTheCaptureAndShowsItsPath) {
  std::string command;
  ASSERT_NO_FATAL_FAILURE(command = ReadmeCommand());
  const std::vector<std::string> inFolder = InFolder();
  std::vector<std::string> cmd = inFolder;
  std::istringstream words(command);
  for (std::string word; words >> word;) cmd.push_back(word);
  const std::string missing = WindowsPath(dir / "missing");
  auto written = [&](int number) {
    char name[16];
    std::snprintf(name, sizeof name, "%08d.jpg", number);
    return WindowsPath(dir / "out/") + name;
  };
  auto isWritten = [](const std::string& line) { return line.ends_with(".jpg"); };
  auto isComplaint = [&](const std::string& line) {
    return line.starts_with("Vorn: ") && line.find(missing) != std::string::npos;
  };

  int code = -1;
  WriteOptions("[Opcoes]\r\nDestino=" + missing + "\\\r\nQualidade=90\r\n");
  Wine(cmd, &code);
  EXPECT_EQ(code, 1) << command << ": a failed capture's exit code did not come back";
  std::vector<std::string> shown = TextLines(OnTerminal(cmd, &code));
  EXPECT_EQ(code, 1) << command << " on a terminal";
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), isComplaint), 1) << command << ": no one line of why";
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), isWritten), 0) << command << ": a path for a failed capture";
  // Run by cmd itself into files, from a terminal: the files it is handed
  // are written, not the console. The path's file gets nothing, the other
  // the line.
  std::vector<std::string> redirected = inFolder;
  redirected.insert(redirected.end(), {"vorn.exe", "--capture", ">out.txt", "2>err.txt"});
  EXPECT_EQ(OnTerminal(redirected, &code), "");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "");
  const std::string err = ReadFile(dir / "err.txt");
  EXPECT_TRUE(err.ends_with("\r\n") && TextLines(err).size() == 1 && isComplaint(TextLines(err)[0])) << err;

  WriteOptions("[Opcoes]\r\nDestino=" + WindowsPath(dir / "out") + "\\\r\nQualidade=90\r\n");
  Wine(cmd, &code);
  EXPECT_EQ(code, 0) << command;
  EXPECT_EQ(DecodeJpeg(ReadFile(dir / "out/00000000.jpg")).width, 800) << command << " returned without the picture";
  shown = TextLines(OnTerminal(cmd, &code));
  EXPECT_EQ(code, 0) << command << " on a terminal";
  EXPECT_EQ(shown, std::vector<std::string>{written(1)}) << command << " did not show the path on the terminal";
  EXPECT_EQ(DecodeJpeg(ReadFile(dir / "out/00000001.jpg")).width, 800);
  EXPECT_EQ(OnTerminal(redirected, &code), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), written(2) + "\r\n");
  EXPECT_EQ(ReadFile(dir / "err.txt"), "");
}

// A folder named with letters beyond ASCII, as a Portuguese user's are: the
// terminal shows each of them in the path, or in the line that names the
// folder missing, whatever the console's code page (Wine's OEM one, 437, on
// a UTF-8 terminal), through the README's start /wait as when cmd runs
// vorn.exe itself; files it is handed get the path's UTF-8 bytes as they are.
TEST_F(WineTest, TheTerminalShowsEveryLetterOfAPath) {
  std::string command;
  ASSERT_NO_FATAL_FAILURE(command = ReadmeCommand());
  std::vector<std::string> started = InFolder(), itself = InFolder();
  std::istringstream words(command);
  for (std::string word; words >> word;) started.push_back(word);
  itself.insert(itself.end(), {"vorn.exe", "--capture"});
  std::vector<std::string> redirected = itself;
  redirected.insert(redirected.end(), {">out.txt", "2>err.txt"});
  std::filesystem::create_directory(dir / "fotos São João");
  const std::string folder = WindowsPath(dir / "fotos São João/");
  const std::string missing = WindowsPath(dir / "ação à força");
  auto name = [](int number) {
    char name[16];
    std::snprintf(name, sizeof name, "%08d.jpg", number);
    return std::string(name);
  };
  auto written = [&](int number) { return folder + name(number); };
  auto isComplaint = [&](const std::string& line) {
    return line.starts_with("Vorn: ") && line.find(missing) != std::string::npos;
  };
  auto complaints = [&](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(), isComplaint);
  };

  int code = -1, next = 0;
  for (const auto& [how, cmd] : {std::pair{"start /wait", started}, std::pair{"cmd itself", itself}}) {
    WriteOptions("[Opcoes]\r\nDestino=" + missing + "\\\r\nQualidade=90\r\n");
    const std::string failed = OnTerminal(cmd, &code);
    EXPECT_EQ(code, 1) << how;
    EXPECT_EQ(complaints(TextLines(failed)), 1) << how << ": no line that names " << missing << " in\n" << failed;
    WriteOptions("[Opcoes]\r\nDestino=" + folder + "\r\nQualidade=90\r\n");
    const std::string shown = OnTerminal(cmd, &code);
    EXPECT_EQ(code, 0) << how;
    EXPECT_EQ(TextLines(shown), std::vector<std::string>{written(next)}) << how << ": not the path shown";
    EXPECT_EQ(DecodeJpeg(ReadFile(dir / ("fotos São João/" + name(next++)))).width, 800) << how;
  }

  EXPECT_EQ(OnTerminal(redirected, &code), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), written(next) + "\r\n");
  EXPECT_EQ(ReadFile(dir / "err.txt"), "");
  WriteOptions("[Opcoes]\r\nDestino=" + missing + "\\\r\nQualidade=90\r\n");
  EXPECT_EQ(OnTerminal(redirected, &code), "");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "");
  const std::string err = ReadFile(dir / "err.txt");
  EXPECT_TRUE(err.ends_with("\r\n") && complaints(TextLines(err)) == 1) << err;
}

TEST_F(WineTest, SalvarWritesTheOptionsAndAReadOnlyFileIsReported) {
  WriteOptions("[Opcoes]\r\nDestino=" + WindowsPath(dir / "out") + "\\\r\n");
  Process& vorn = Start();
  WaitForTrayIcon();

  // Configurar shows the window (and the menu goes).
  MenuCommand("g", [] { return MainWindowShown() && VisibleWindows() == 1; });
  ASSERT_TRUE(MainWindowShown() && VisibleWindows() == 1) << "Configurar did not show the window alone";
  ClickCaption();
  ASSERT_TRUE(KeyUntil("alt+s", [&] { return ReadFile(dir / "vorn.ini").find("Qualidade=45") != std::string::npos; }))
      << ReadFile(dir / "vorn.ini");

  // A read-only options file: the error box, the file as it was.
  const std::string before = ReadFile(dir / "vorn.ini");
  std::filesystem::permissions(dir / "vorn.ini", std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
  const auto errorBox = [] { return !RunOutput({"xdotool", "search", "--name", "^Vorn$"}).empty(); };
  EXPECT_TRUE(KeyUntil("alt+s", errorBox)) << "no error box";
  EXPECT_EQ(ReadFile(dir / "vorn.ini"), before);
  EXPECT_TRUE(KeyUntil("Return", [] { return RunOutput({"xdotool", "search", "--name", "^Vorn$"}).empty(); }));
  EXPECT_TRUE(vorn.Running()) << "the program carries on";

  MenuCommand("r", [&] { return !vorn.Running(); });
  EXPECT_EQ(vorn.Wait(10000), 0);
}

}  // namespace

// The setup as a user runs it, silently: Vorn lands in the user's own programs
// folder with a Start menu shortcut and an entry in Apps & features, runs from
// there (tray icon, a capture, Sair); installed again over a running copy,
// and beside a held file, where it stops before it replaces anything; and
// the quiet uninstall takes all of that away again, before it returns, but
// leaves the user's options and pictures, or stops where Vorn does not end.
TEST_F(WineTest, SetupInstallsRunsAndUninstalls) {
  const std::string setup = Env("VORN_WINDOWS_SETUP");
  if (setup.empty()) GTEST_SKIP() << "run by the windows_setup test";
  int code = -1;
  Wine({setup, "/S"}, &code);
  ASSERT_EQ(code, 0) << "the setup failed";
  std::string installDir = Wine({"cmd", "/c", "echo", "%LOCALAPPDATA%\\Programs\\Vorn"});
  while (!installDir.empty() && (installDir.back() == '\r' || installDir.back() == '\n')) installDir.pop_back();
  const std::string folder = UnixPath(installDir);
  const std::string menu = UnixPath(Wine({"cmd", "/c", "echo", "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs"}));
  // The Startup folder as the prefix spells it on disk ("StartUp" under Wine).
  std::string startup = menu + "/Startup";
  for (const auto& entry : std::filesystem::directory_iterator(menu)) {
    std::string name = entry.path().filename();
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name == "startup") startup = entry.path();
  }
  for (const char* file : {"vorn.exe", "Vorn.chm", "LICENSE.txt", "THIRD-PARTY.txt", "uninstall.exe"})
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + file)) << file << " not in " << folder;
  EXPECT_TRUE(std::filesystem::exists(menu + "/Vorn.lnk")) << "no Start menu shortcut";
  EXPECT_TRUE(std::filesystem::exists(menu + "/Vorn - Capturar.lnk")) << "no capture shortcut";
  EXPECT_TRUE(std::filesystem::exists(menu + "/Vorn - Configurar.lnk")) << "no settings shortcut";
  EXPECT_FALSE(std::filesystem::exists(startup + "/Vorn.lnk")) << "starts at login without being asked";
  const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorn";
  const std::string entry = Wine({"reg", "query", key});
  for (const char* value : {"DisplayName", "Vorn 5.0", "DisplayVersion", "Publisher", "Vorn developers", "DisplayIcon",
                            "EstimatedSize", "UninstallString", "QuietUninstallString"})
    EXPECT_NE(entry.find(value), std::string::npos) << value << " not in " << entry;
  // The quiet uninstall runs the uninstaller where it is, so that its exit code is the uninstall's.
  const std::string quiet = "\"" + installDir + "\\uninstall.exe\" /S _?=" + installDir;
  EXPECT_NE(entry.find(quiet), std::string::npos) << quiet << " not in " << entry;

  // Vorn from where the setup put it, its options beside it.
  std::filesystem::create_directory(folder + "/out");
  WriteFile(folder + "/vorn.ini", "[Opcoes]\r\nDestino=" + WindowsPath(folder + "/out") + "\\\r\nQualidade=70\r\n");
  Process& vorn = Start(folder + "/vorn.exe");
  WaitForTrayIcon();
  const std::string first = folder + "/out/00000000.jpg";
  DoubleClickTrayIcon();
  ASSERT_TRUE(WaitUntil(15000, [&] { return DecodeJpeg(ReadFile(first)).width == 800; })) << "no capture";
  // The capture shortcut captures through it.
  Wine({"start", "/unix", menu + "/Vorn - Capturar.lnk"});
  EXPECT_TRUE(WaitUntil(20000, [&] { return DecodeJpeg(ReadFile(folder + "/out/00000001.jpg")).width == 800; }))
      << "the capture shortcut did not capture";
  ClickSair();
  EXPECT_EQ(vorn.Wait(10000), 0);

  // The setup again, over a running Vorn: the running copy ends as Sair ends
  // it, and the program is replaced (stamped old first to tell).
  Process& running = Start(folder + "/vorn.exe");
  WaitForTrayIcon();
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
  std::filesystem::last_write_time(folder + "/vorn.exe", old);
  Wine({setup, "/S"}, &code);
  EXPECT_EQ(code, 0) << "the setup over a running Vorn failed";
  EXPECT_EQ(running.Wait(10000), 0) << "the running copy was not ended";
  EXPECT_GT(std::filesystem::last_write_time(folder + "/vorn.exe"), old) << "the program was not replaced";

  // A file of the folder held open by another program: the setup stops with
  // exit code 2 before it replaces anything (the help and the licences, which
  // come after vorn.exe, keep what they held).
  const std::vector<std::string> others = {"Vorn.chm", "LICENSE.txt", "THIRD-PARTY.txt"};
  for (const std::string& file : others) WriteFile(folder + "/" + file, "old");
  {
    const std::string mark = dir / "hold";
    Process holder({Env("VORN_WINE_RUN"), Env("VORN_WINE_PREFIX"), Env("VORN_HOLD_FILE"),
                    WindowsPath(folder + "/vorn.exe"), WindowsPath(mark)});
    ASSERT_TRUE(WaitUntil(30000, [&] { return std::filesystem::exists(mark + ".held"); })) << "vorn.exe not held";
    Wine({setup, "/S"}, &code);
    EXPECT_EQ(code, 2) << "the setup beside a held vorn.exe";
    for (const std::string& file : others)
      EXPECT_TRUE(ReadFile(folder + "/" + file) == "old") << file << " replaced by a setup that stopped";
    WriteFile(mark + ".release", "");
    EXPECT_EQ(holder.Wait(30000), 0);
  }
  // Let go, it goes on, with the start at login chosen this time.
  Wine({setup, "/S", "/STARTUP"}, &code);
  EXPECT_EQ(code, 0) << "the setup once vorn.exe was let go";
  EXPECT_TRUE(std::filesystem::exists(startup + "/Vorn.lnk")) << "no Startup shortcut where it was chosen";
  EXPECT_TRUE(ReadFile(folder + "/Vorn.chm") != "old") << "the help was not replaced";

  // The quiet uninstall beside a Vorn that cannot end (stopped): exit code 2,
  // nothing removed.
  Process& stillRunning = Start(folder + "/vorn.exe");
  WaitForTrayIcon();
  std::string pid = RunOutput({"pgrep", "-xf", folder + "/vorn.exe"});
  pid = pid.substr(0, pid.find('\n'));
  ASSERT_FALSE(pid.empty());
  RunOutput({"kill", "-STOP", pid});
  Wine({folder + "/uninstall.exe", "/S", "_?=" + installDir}, &code);
  RunOutput({"kill", "-CONT", pid});
  EXPECT_EQ(code, 2) << "the uninstall beside a Vorn that did not end";
  for (const char* file : {"vorn.exe", "Vorn.chm", "LICENSE.txt", "THIRD-PARTY.txt", "uninstall.exe"})
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + file)) << file << " removed by an uninstall that stopped";

  // The same command ends a running Vorn as Sair ends it, and all is removed
  // by the time it returns (but the uninstaller's own running file).
  Wine({folder + "/uninstall.exe", "/S", "_?=" + installDir}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stillRunning.Wait(20000), 0) << "the uninstaller left Vorn running";
  auto gone = [&](const std::string& path) { return !std::filesystem::exists(path); };
  EXPECT_TRUE(gone(folder + "/vorn.exe")) << "the program stayed";
  EXPECT_TRUE(gone(folder + "/Vorn.chm"));
  EXPECT_TRUE(gone(folder + "/LICENSE.txt"));
  EXPECT_TRUE(gone(folder + "/THIRD-PARTY.txt"));
  EXPECT_TRUE(gone(menu + "/Vorn.lnk")) << "the Start menu shortcut stayed";
  EXPECT_TRUE(gone(menu + "/Vorn - Capturar.lnk")) << "the capture shortcut stayed";
  EXPECT_TRUE(gone(menu + "/Vorn - Configurar.lnk")) << "the settings shortcut stayed";
  EXPECT_TRUE(gone(startup + "/Vorn.lnk")) << "the Startup shortcut stayed";
  Wine({"reg", "query", key}, &code);
  EXPECT_NE(code, 0) << "the Apps & features entry stayed";
  // Its own file goes once it has ended.
  EXPECT_TRUE(WaitUntil(30000, [&] { return gone(folder + "/uninstall.exe"); })) << "uninstall.exe stayed";
  EXPECT_TRUE(std::filesystem::exists(first)) << "the uninstaller took the user's picture";
  EXPECT_TRUE(std::filesystem::exists(folder + "/vorn.ini")) << "the uninstaller took the user's options";
}
