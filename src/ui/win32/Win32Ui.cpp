#include "ui/win32/Win32Ui.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "os/Library.h"
#include "text/TextHelpers.h"
#include "ui/common/Guarded.h"

namespace win32ui {

// MulDiv rounds to the nearest pixel instead of cutting off: 11 pixels at 120 dpi are 13.75 and
// become 14.
int Scale(int pixels, int dpi) { return ::MulDiv(pixels, dpi, 96); }

int WindowDpi(HWND window) {
  // Windows 10 and later know each monitor's dpi; older systems and Wine one
  // dpi for all.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time because a direct import would keep the program from starting where
  // user32 lacks the function. The static keeps the answer, null included, for later calls.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow && window)
    if (const UINT dpi = getDpiForWindow(window)) return int(dpi);
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

void CreateControls(HWND parent, const ControlSpec* specs, std::size_t count) {
  const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  // Positions go in unscaled, so a LayoutControls pass has to follow. For a child window the menu
  // argument carries the control id, which GetDlgItem later searches for.
  for (std::size_t i = 0; i < count; ++i) {
    const ControlSpec& c = specs[i];
    ::CreateWindowExW(c.exStyle, os::Wide(c.className).c_str(), os::Wide(c.text).c_str(),
                      WS_CHILD | WS_VISIBLE | c.style, c.left, c.top, c.width, c.height, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
  }
}

// The controls only borrow font: the caller keeps it alive while they use it and deletes the old
// one only after the new one has been handed out.
void LayoutControls(HWND parent, const ControlSpec* specs, std::size_t count, int dpi, HFONT font) {
  for (std::size_t i = 0; i < count; ++i) {
    const ControlSpec& c = specs[i];
    HWND control = ::GetDlgItem(parent, c.id);
    if (!control) continue;
    ::SetWindowPos(control, nullptr, Scale(c.left, dpi), Scale(c.top, dpi), Scale(c.width, dpi), Scale(c.height, dpi),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
}

void FitLabelToText(HWND label) {
  HDC dc = ::GetDC(label);
  if (!dc) return;
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0));
  // A fresh DC holds the system's default font, so the label's own font must be selected or the
  // measured width would be wrong.
  HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  const std::wstring text = os::Wide(WindowText(label));
  RECT size = {0, 0, 0, 0};
  ::DrawTextW(dc, text.c_str(), int(text.size()), &size, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(label, dc);
  ::SetWindowPos(label, nullptr, 0, 0, size.right, size.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT CreateUiFont(const char* face, int dpi) {
  // A negative height asks for the height of the characters without the internal leading, so 144
  // dpi gives -17. The caller owns the font and must delete it.
  return ::CreateFontW(-Scale(11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, os::Wide(face).c_str());
}

void SetClientSize(HWND window, int width, int height, int dpi) {
  // AdjustWindowRectEx pushes left and top below zero, so the outer size is the difference of the
  // edges, not right and bottom alone.
  RECT rect = {0, 0, Scale(width, dpi), Scale(height, dpi)};
  ::AdjustWindowRectEx(&rect, DWORD(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       DWORD(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
  ::SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int FittingDpi(HWND window, int width, int height, int dpi) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return dpi;
  const int areaWidth = monitor.rcWork.right - monitor.rcWork.left;
  const int areaHeight = monitor.rcWork.bottom - monitor.rcWork.top;
  const auto style = DWORD(::GetWindowLongPtrW(window, GWL_STYLE));
  const auto exStyle = DWORD(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  // The frame does not grow with the client area: step down until it all fits.
  for (int fitting = dpi; fitting > 48; --fitting) {
    // For example, 444 pixels of client height at 192 dpi need 888. With a work area 728 high and
    // a frame adding 39, the loop stops at 149 dpi, where 689 + 39 is exactly 728.
    RECT frame = {0, 0, Scale(width, fitting), Scale(height, fitting)};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    if (frame.right - frame.left <= areaWidth && frame.bottom - frame.top <= areaHeight) return fitting;
  }
  // Half size is the floor, returned even when the window still does not fit.
  return 48;
}

void MakeRoomForLabel(HWND label, HWND field, int dpi) {
  HWND parent = ::GetParent(label);
  RECT text{}, box{};
  ::GetWindowRect(label, &text);
  ::GetWindowRect(field, &box);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&text), 2);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&box), 2);
  const int left = text.right + Scale(4, dpi);
  // With the label ending at 80 and the field spanning 70 to 200 at 96 dpi, the field moves to 84
  // and is 116 wide. It stays put when it is already clear of the label or would have no width
  // left.
  if (left <= box.left || left >= box.right) return;
  ::SetWindowPos(field, nullptr, left, box.top, box.right - left, box.bottom - box.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CenterOnScreen(HWND window) {
  RECT area{}, frame{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  ::GetWindowRect(window, &frame);
  const int width = int(frame.right - frame.left), height = int(frame.bottom - frame.top);
  // The lower bound of 0 keeps the left edge, and the title bar below, on screen when the window
  // is larger than the work area.
  const int left = area.left + std::max(0, int(area.right - area.left - width) / 2);
  const int top = area.top + std::max(0, int(area.bottom - area.top - height) / 2);
  ::SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

CommonControls ReadyCommonControls() {
  const os::Library library("comctl32.dll");
  CommonControls controls{};
  BOOL(WINAPI * init)(const INITCOMMONCONTROLSEX*) = nullptr;
  const INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
  if (!library.Find(init, "InitCommonControlsEx") || !library.Find(controls.setWindowSubclass, "SetWindowSubclass") ||
      !library.Find(controls.defSubclassProc, "DefSubclassProc") ||
      !library.Find(controls.removeWindowSubclass, "RemoveWindowSubclass") || !init(&classes))
    throw Exception("Cannot load the common controls");
  return controls;
}

}  // namespace

const CommonControls& LoadCommonControls() {
  static const CommonControls controls = ReadyCommonControls();
  return controls;
}

HWND CreateEmptyDialog(HWND owner, DWORD style, DLGPROC procedure, LPARAM param) {
  // DLGTEMPLATE, then no menu, the standard class and an empty title (WORDs),
  // kept DWORD-aligned.
  std::vector<DWORD> memory((sizeof(DLGTEMPLATE) + 3 * sizeof(WORD) + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
  // The zeroed memory already says no controls, no menu, standard class and empty title, so only
  // the styles are filled in. The template takes 18 + 6 bytes; 28 are reserved.
  auto* dialog = reinterpret_cast<DLGTEMPLATE*>(memory.data());
  dialog->style = style;
  dialog->dwExtendedStyle = WS_EX_CONTROLPARENT;
  return ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), dialog, owner, procedure, param);
}

bool ShowHandCursor(HWND dialog, WPARAM control, bool (*hand)(int id)) {
  if (!hand(::GetDlgCtrlID(reinterpret_cast<HWND>(control)))) return false;
  ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // IDC_HAND
  ::SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
  // TRUE alone only says the message was handled; the answer the system reads is the one stored in
  // DWLP_MSGRESULT, and without it the cursor would be set back.
  return true;
}

void MoveToSuggestedPlace(HWND window, LPARAM suggested) {
  const auto* place = reinterpret_cast<const RECT*>(suggested);
  ::SetWindowPos(window, nullptr, place->left, place->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool FilterDialogKeys(HWND window, MSG& msg) {
  if (!window || !(msg.hwnd == window || ::IsChild(window, msg.hwnd))) return false;
  const bool key = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN || msg.message == WM_CHAR ||
                   msg.message == WM_SYSCHAR || msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
  // The codes of Enter and Esc are the same as key and as character (13 and 27), so one comparison
  // covers both kinds of message.
  if (key && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
    const bool modified = (::GetKeyState(VK_SHIFT) | ::GetKeyState(VK_CONTROL) | ::GetKeyState(VK_MENU)) & 0x8000;
    if (modified) return true;
  }
  // When this returns true the message has already been processed, so dispatching it again would
  // handle it twice.
  return ::IsDialogMessageW(window, &msg);
}

void RunModal(HWND window, HWND owner, const bool& done) {
  // An owner that was already disabled, say by an outer modal window, must stay so afterwards.
  const bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
  if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
  ::ShowWindow(window, SW_SHOW);
  MSG msg;
  // done refers to the caller's variable, which the window's handlers change during dispatch; it
  // is read again after each message.
  while (!done) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // Zero means WM_QUIT, which this loop has now consumed; it is posted again so that the outer
    // loop ends too. done stays false, so the caller's preset result stands.
    if (got == 0) {
      ::PostQuitMessage(int(msg.wParam));
      break;
    }
    if (got < 0) break;
    if (FilterDialogKeys(window, msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // The owner comes back before the window goes, so that the focus returns to it.
  if (ownerWasEnabled) ::EnableWindow(owner, TRUE);
  ::ShowWindow(window, SW_HIDE);
}

std::string WindowText(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  // The extra character is for the terminating null, which the copied count leaves out.
  std::wstring text(std::size_t(std::max(length, 0)) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), int(text.size()));
  text.resize(std::size_t(std::max(copied, 0)));
  return os::Utf8(text);
}

void SetWindowTextBytes(HWND window, const std::string& text) { ::SetWindowTextW(window, os::Wide(text).c_str()); }

SpinEdit::SpinEdit(HWND parent, int editId, int buttonsId)
    : edit_(::GetDlgItem(parent, editId)), buttons_(::GetDlgItem(parent, buttonsId)) {
  ::SendMessageW(buttons_, UDM_SETRANGE32, kMin, kMax);
  // From 0 seconds on, each step is 5; a single entry means no speeding up while a button is held.
  UDACCEL step = {0, kIncrement};
  ::SendMessageW(buttons_, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
  Attach();
}

void SpinEdit::Attach() { ::SendMessageW(buttons_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit_), 0); }

int SpinEdit::Value() const {
  int value = 0;
  // The number is returned as typed, without a range check: 250 stays 250 until Clamp has run.
  if (TryStrToInt(WindowText(edit_), value)) return value;
  ::SetWindowTextW(edit_, L"0");
  return kMin;
}

void SpinEdit::SetValue(int value) { SetWindowTextBytes(edit_, std::to_string(std::clamp(value, kMin, kMax))); }

void SpinEdit::Clamp() {
  int value = 0;
  // Only a number out of range is rewritten, 250 to 100 for instance; text that is no number is
  // left for Value to deal with.
  if (TryStrToInt(WindowText(edit_), value) && (value < kMin || value > kMax)) SetValue(value);
}

namespace {

constexpr UINT WM_RUNLATER = WM_APP + 10;
// Atomic because RunLater may read it on another thread than the one that set it. Null means that
// actions run at once in the caller.
std::atomic<HWND> laterWindow{nullptr};

void RunAction(LPARAM posted) {
  const std::unique_ptr<std::function<void()>> action(reinterpret_cast<std::function<void()>*>(posted));
  Guarded(*action);
}

// An action that waited: the id of its timer.
void CALLBACK LaterTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(window, id);
  RunAction(LPARAM(id));
}

}  // namespace

// A window's messages, not the thread's: modal loops dispatch what is posted
// to a window, where a thread message would be lost.
void RunLaterThrough(HWND window) { laterWindow = window; }

bool RunLaterMessage(UINT message, LPARAM lParam) {
  if (message != WM_RUNLATER) return false;
  RunAction(lParam);
  return true;
}

}  // namespace win32ui

void RunLater(std::function<void()> action, int afterMs) {
  const HWND window = win32ui::laterWindow;
  // Without a message loop to hand it to, there is nothing to wait for.
  if (!window) return Guarded(action);
  auto* posted = new std::function<void()>(std::move(action));
  const bool handed =
      afterMs > 0 ? ::SetTimer(window, reinterpret_cast<UINT_PTR>(posted), UINT(afterMs), win32ui::LaterTimer) != 0
                  : ::PostMessageW(window, win32ui::WM_RUNLATER, 0, reinterpret_cast<LPARAM>(posted));
  if (!handed) delete posted;
}

// The error box of the Windows build.
// The shell's opener, the only one to call this, answers on the UI's thread.
void ShowExceptionLater(const std::string& message) { ShowException(message); }

void ShowException(const std::string& message) {
  // This finds only an active window of the calling thread. Without one, MB_TASKMODAL makes the
  // box block the thread's windows in the owner's place.
  HWND owner = ::GetActiveWindow();
  // Long paths are broken at their separators: one line would run off the screen.
  ::MessageBoxW(owner, os::Wide(WrapLongLines(ErrorBoxText(message), 80)).c_str(), L"Vorn",
                MB_OK | MB_ICONERROR | (owner ? 0 : MB_TASKMODAL));
}
