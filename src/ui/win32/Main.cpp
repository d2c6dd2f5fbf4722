#include "ui/win32/Main.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <utility>

#include "Version.h"
#include "core/CaptureFile.h"
#include "core/Exception.h"
#include "core/Options.h"
#include "ui/win32/uFrmSelDir.h"

using namespace win32ui;

namespace {

constexpr int kClientWidth = 387, kClientHeight = 142;
constexpr DWORD kButton = WS_TABSTOP | BS_PUSHBUTTON;
constexpr UINT WM_SELDIR = WM_APP + 2;
constexpr UINT kTrayIconId = 1;
// The timer that opens the tray menu once a right click has had no second click.
constexpr UINT_PTR kMenuTimer = 1;
constexpr int kIconResource = 1;

// The layout, in tab order.
const ControlSpec kControls[] = {
    {Label1, "STATIC", "Salvar imagens em", 7, 30, 89, 13, SS_LEFT, 0},
    {edDestino, "EDIT", "", 100, 26, 243, 21, ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE},
    {btSelDir, "BUTTON", "...", 339, 26, 26, 21, kButton, 0},
    {Label2, "STATIC", "Qualidade", 7, 70, 48, 13, SS_LEFT, 0},
    {edQualidade, "EDIT", "0", 100, 67, 265, 22, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {edQualidadeButtons, UPDOWN_CLASSA, "", 0, 0, 0, 0,
     UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0},
    {btSalvar, "BUTTON", "&Salvar", 34, 107, 97, 25, WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {btClose, "BUTTON", "&Fechar", 145, 107, 97, 25, kButton, 0},
    {btAjuda, "BUTTON", "&Ajuda", 256, 107, 97, 25, kButton, 0},
};

// The program's icon at a size, shared: the system keeps it for the process.
HICON LoadAppIcon(int width, int height) {
  return static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, width, height, LR_SHARED));
}

// The tray icon's window passes its notifications on to the form's window.
LRESULT CALLBACK IconOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TRAYICON) {
    const auto* form = reinterpret_cast<const TMainForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form && form->Handle()) ::SendMessageW(form->Handle(), WM_TRAYICON, wParam, lParam);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window: Wine makes it without a window on the X server, whose
// making (with the thread's own connection to the server) is most of what a
// process's first window costs.
HWND CreateIconOwner(const TMainForm* form) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW owner{};
  owner.lpfnWndProc = IconOwnerProc;
  owner.hInstance = instance;
  owner.lpszClassName = L"VornTrayIcon";
  ::RegisterClassW(&owner);  // once a process: it fails for the forms after the first
  HWND window =
      ::CreateWindowExW(0, owner.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  return window;
}

bool ShowsHandCursor(int id) {
  return id == edDestino || id == btSelDir || id == btSalvar || id == btClose || id == btAjuda;
}

}  // namespace

TMainForm::TMainForm(MainFormPlatform platform) : MainFormHandlers(std::move(platform)) {
  // The icon goes into the tray first, owned by a window of its own that costs
  // less to make than the form's: the form is only needed once the message
  // loop runs, and clicks on the icon wait for it.
  iconOwner_ = CreateIconOwner(this);
  if (!iconOwner_) throw Exception("Cannot create window");
  // The notification area shows small icons: the icon's own small picture,
  // not the large one scaled down.
  smallIcon_ = LoadAppIcon(::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON));
  if (!AddTrayIcon()) {
    DestroyWindowParts();
    throw Exception(kNoTrayIcon);
  }
  // Then an ordinary hidden window: when a killed process takes such a window
  // with it, Wine's taskbar drops its icon at once; a message-only window's it
  // finds gone only at its next look, a second or two later.
  ::SetParent(iconOwner_, nullptr);
  window_ = CreateEmptyDialog(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
                              FormDialogProc<TMainForm>, reinterpret_cast<LPARAM>(this));
  if (!window_) {
    RemoveTrayIcon();
    DestroyWindowParts();
    throw Exception("Cannot create window");
  }
  // Captures that wait their turn, and requests from outside, come through the message loop.
  RunLaterThrough(window_);
  SetWindowTextBytes(window_, VORN_TITLE);
  try {
    CreateParts();
  } catch (...) {
    RemoveTrayIcon();
    DestroyWindowParts();
    throw;
  }
  FormCreate();
}

void TMainForm::CreateParts() {
  const CommonControls& common = LoadCommonControls();
  CreateControls(window_, kControls, std::size(kControls));
  quality_ = std::make_unique<SpinEdit>(window_, edQualidade, edQualidadeButtons);
  common.setWindowSubclass(Control(edDestino), DestinationProc, 0, reinterpret_cast<DWORD_PTR>(this));
  ::SendMessageW(window_, DM_SETDEFID, btSalvar, 0);
  if (HICON icon = LoadAppIcon(::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)))
    ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  if (smallIcon_) ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  Layout(WindowDpi(window_));

  menu_ = ::CreatePopupMenu();
  ::AppendMenuW(menu_, MF_STRING, Capturar1, L"&Capturar");
  ::AppendMenuW(menu_, MF_STRING, Configurar1, L"Confi&gurar");
  ::AppendMenuW(menu_, MF_STRING, Ajuda1, L"&Ajuda");
  ::AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);  // N2
  ::AppendMenuW(menu_, MF_STRING, MenuMostrar, L"&Mostrar");
  ::AppendMenuW(menu_, MF_STRING | MF_GRAYED, MenuOcultar, L"&Ocultar");
  ::AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);  // N3
  ::AppendMenuW(menu_, MF_STRING, Sair1, L"Sai&r");
  taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");

  LoadOptions();
}

TMainForm::~TMainForm() {
  if (window_) ::ShowWindow(window_, SW_HIDE);
  FormDestroy();
  RemoveTrayIcon();
  DestroyWindowParts();
}

void TMainForm::DestroyWindowParts() {
  RunLaterThrough(nullptr);
  if (window_) ::DestroyWindow(window_);
  if (iconOwner_) ::DestroyWindow(iconOwner_);
  if (menu_) ::DestroyMenu(menu_);
  if (font_) ::DeleteObject(font_);
  window_ = nullptr;
  iconOwner_ = nullptr;
  menu_ = nullptr;
  font_ = nullptr;
}

void TMainForm::Layout(int dpi) {
  dpi = FittingDpi(window_, kClientWidth, kClientHeight, dpi);
  HFONT font = CreateUiFont("Tahoma", dpi);
  LayoutControls(window_, kControls, std::size(kControls), dpi, font);
  // Labels size themselves to their text, and the fields beside them make room.
  FitLabelToText(Control(Label1));
  FitLabelToText(Control(Label2));
  MakeRoomForLabel(Control(Label1), Control(edDestino), dpi);
  MakeRoomForLabel(Control(Label2), Control(edQualidade), dpi);
  quality_->Attach();
  if (font_) ::DeleteObject(font_);
  font_ = font;
  SetClientSize(window_, kClientWidth, kClientHeight, dpi);
}

bool TMainForm::AddTrayIcon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = iconOwner_;
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAYICON;
  data.hIcon = smallIcon_;
  std::wcsncpy(data.szTip, os::Wide(VORN_TITLE).c_str(), std::size(data.szTip) - 1);
  trayIconShown_ = ::Shell_NotifyIconW(NIM_ADD, &data);
  return trayIconShown_;
}

void TMainForm::RemoveTrayIcon() {
  if (!trayIconShown_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = iconOwner_;
  data.uID = kTrayIconId;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  trayIconShown_ = false;
}

bool TMainForm::PreTranslateMessage(MSG& msg) {
  const bool ours = msg.hwnd == window_ || ::IsChild(window_, msg.hwnd);
  // F1 is seen before the focused control, and acts when it is let go.
  if (ours && msg.wParam == VK_F1 && (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP)) {
    if (msg.message == WM_KEYUP) Guarded([this] { OpenHelp(); });
    return true;
  }
  return FilterDialogKeys(window_, msg);
}

LRESULT CALLBACK TMainForm::DestinationProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR form) {
  // A click or double click on the destination field opens the folder
  // chooser, once the field has had the mouse message.
  const CommonControls& common = LoadCommonControls();
  const LRESULT result = common.defSubclassProc(edit, message, wParam, lParam);
  if (message == WM_LBUTTONUP || message == WM_LBUTTONDBLCLK)
    ::PostMessageW(reinterpret_cast<TMainForm*>(form)->window_, WM_SELDIR, 0, 0);
  if (message == WM_NCDESTROY) common.removeWindowSubclass(edit, DestinationProc, 0);
  return result;
}

INT_PTR TMainForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (RunLaterMessage(message, lParam)) return TRUE;
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    // The shell's taskbar came back (Explorer restarted): the icon goes back in.
    if (trayIconShown_) {
      trayIconShown_ = false;
      AddTrayIcon();
    }
    return FALSE;
  }
  switch (message) {
    case WM_COMMAND: Command(LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_TRAYICON: TrayNotification(UINT(lParam)); return TRUE;
    case WM_TIMER:
      if (wParam != kMenuTimer) return FALSE;
      ::KillTimer(window_, kMenuTimer);
      ShowTrayMenu();
      return TRUE;
    case WM_SELDIR: SelDirDestino(); return TRUE;
    case WM_CLOSE: FormClose(); return TRUE;
    case WM_QUERYENDSESSION:
      HandleQueryEndSession();
      ::SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_ENDSESSION:
      // The session really ends: the process may be ended any moment now.
      if (wParam) {
        RemoveTrayIcon();
        ::PostQuitMessage(0);
      }
      return TRUE;
    case WM_SETCURSOR: return ShowHandCursor(window_, wParam, ShowsHandCursor);
    case WM_DPICHANGED:
      Layout(HIWORD(wParam));
      MoveToSuggestedPlace(window_, lParam);
      return TRUE;
    case WM_SHOWWINDOW:
      if (wParam) FormShow();
      return FALSE;
    default: return FALSE;
  }
}

void TMainForm::Command(int id, int code) {
  switch (id) {
    case btSelDir: SelDirDestino(); break;
    case btSalvar: btSalvarClick(); break;
    case btClose:
    case IDCANCEL:  // Esc
      btCloseClick();
      break;
    case btAjuda:
    case Ajuda1: btAjudaClick(); break;
    case edQualidade:
      if (code == EN_KILLFOCUS) quality_->Clamp();
      break;
    case Capturar1: Capturar1Click(); break;
    case Configurar1: Configurar1Click(); break;
    case MenuMostrar: MenuMostrarClick(); break;
    case MenuOcultar: MenuOcultarClick(); break;
    case Sair1: Sair1Click(); break;
    default: break;
  }
}

void TMainForm::TrayNotification(UINT mouseMessage) {
  switch (mouseMessage) {
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      // A right click followed by a second one is a double click, not a menu.
      ::KillTimer(window_, kMenuTimer);
      endingDoubleClick_ = mouseMessage == WM_RBUTTONDBLCLK;
      TrayIconDblClick();
      break;
    case WM_RBUTTONUP:
      if (std::exchange(endingDoubleClick_, false)) break;
      // The menu opens once no second click can follow: a menu opened at once
      // would take the second click of a double click, on whatever item lies
      // under the pointer.
      ::SetTimer(window_, kMenuTimer, ::GetDoubleClickTime(), nullptr);
      break;
    default: break;
  }
}

namespace {

// Where the shell does not say where the icon is (Wine's), the menu opens at
// the pointer moved off the taskbar under it, which holds the icon: to the
// taskbar's edge facing the middle of the screen, aligned away from it.
UINT OffTheTaskbar(POINT& at, UINT flags) {
  const HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
  RECT bar{};
  if (!taskbar || !::GetWindowRect(taskbar, &bar) || !::PtInRect(&bar, at)) return flags;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoW(::MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &monitor)) return flags;
  const RECT& screen = monitor.rcMonitor;
  if (bar.right - bar.left >= bar.bottom - bar.top) {  // along the top or the bottom
    const bool bottom = bar.top + bar.bottom > screen.top + screen.bottom;
    at.y = bottom ? bar.top : bar.bottom;
    return flags | (bottom ? TPM_BOTTOMALIGN : TPM_TOPALIGN);
  }
  const bool right = bar.left + bar.right > screen.left + screen.right;
  at.x = right ? bar.left : bar.right;
  return flags | (right ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
}

}  // namespace

void TMainForm::ShowTrayMenu() {
  // The menu must belong to the foreground window, or it stays open when the
  // user clicks elsewhere; what was queued until now runs first.
  ::SetForegroundWindow(window_);
  MSG pending;
  for (int i = 0; i < 100 && ::PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (pending.message == WM_QUIT) {
      ::PostQuitMessage(int(pending.wParam));
      return;
    }
    ::TranslateMessage(&pending);
    ::DispatchMessageW(&pending);
  }
  POINT at{};
  ::GetCursorPos(&at);
  // At the pointer, and never over the icon: a click on the icon while the
  // menu is open must not land on one of its items. Near the taskbar the
  // system opens it away from the edge.
  NOTIFYICONIDENTIFIER icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = iconOwner_;
  icon.uID = kTrayIconId;
  TPMPARAMS params{};
  params.cbSize = sizeof params;
  UINT flags = TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY | TPM_VERTICAL;
  const bool exclude = SUCCEEDED(::Shell_NotifyIconGetRect(&icon, &params.rcExclude));
  if (!exclude) flags = OffTheTaskbar(at, flags);
  const int id = ::TrackPopupMenuEx(menu_, flags, at.x, at.y, window_, exclude ? &params : nullptr);
  ::PostMessageW(window_, WM_NULL, 0, 0);
  if (id) Command(id, 0);
}

void TMainForm::ShowMainWindow() {
  if (::IsIconic(window_)) {
    ::ShowWindow(window_, SW_RESTORE);
    return;
  }
  if (::IsWindowVisible(window_)) return;
  // Only the first showing centres the window; later ones keep its place.
  if (!shownBefore_) CenterOnScreen(window_);
  shownBefore_ = true;
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
}

void TMainForm::HideMainWindow() {
  ::EnableMenuItem(menu_, MenuOcultar, MF_BYCOMMAND | MF_GRAYED);
  ::ShowWindow(window_, SW_HIDE);
  ::EnableMenuItem(menu_, MenuMostrar, MF_BYCOMMAND | MF_ENABLED);
}

void TMainForm::FormShow() {
  ::EnableMenuItem(menu_, MenuOcultar, MF_BYCOMMAND | MF_ENABLED);
  ::EnableMenuItem(menu_, MenuMostrar, MF_BYCOMMAND | MF_GRAYED);
}

// Every close asks here: quitting ends the message loop, anything else sends
// the window back to the tray.
void TMainForm::FormClose() {
  if (Quitting()) {
    ::ShowWindow(window_, SW_HIDE);
    ::PostQuitMessage(0);
    return;
  }
  HideMainWindow();
}

// The capture objects go with the window; ending the program is the entry's
// business (the message loop has already ended).

// Capture ----------------------------------------------------------------

void TMainForm::TrayIconDblClick() {
  PauseBeforeCapture(std::chrono::steady_clock::now(), std::chrono::milliseconds(20));
  CaptureScreen(true);
}

void TMainForm::Capturar1Click() {
  // The menu has closed; what was beneath it repaints before the grab.
  PauseBeforeCapture(std::chrono::steady_clock::now(), std::chrono::milliseconds(50));
  CaptureScreen(true);
}

// Folder chooser ---------------------------------------------------------

std::string TMainForm::ChooseFolder(const std::string& current) {
  return SelectFolder(current, Logic().Drives(), window_);
}

// Options ----------------------------------------------------------------

std::string TMainForm::Destination() const { return WindowText(Control(edDestino)); }
int TMainForm::Quality() const { return quality_->Value(); }

void TMainForm::Fill(const std::string& destination, int quality) {
  SetWindowTextBytes(Control(edDestino), destination);
  quality_->SetValue(quality);
}

// The message loop ---------------------------------------------------------

void RunMessageLoop(TMainForm& form) {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (form.PreTranslateMessage(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}
