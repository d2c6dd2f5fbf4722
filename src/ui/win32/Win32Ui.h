#pragma once

// What both windows of the Windows build share: pixel layouts at 96 dpi scaled
// to the window's dpi, dialogs built in memory, the dialog keys, the error box.
// The windows are Unicode windows; texts go in and out as UTF-8.
#include <windows.h>
// windows.h first: the common controls' header builds on it.
#include <commctrl.h>

#include <cstddef>
#include <string>

#include "core/Exception.h"
#include "os/win32/Wide.h"
#include "ui/common/Guarded.h"

namespace win32ui {

// One control of a window's layout, in pixels at 96 dpi.
struct ControlSpec {
  int id;
  const char* className;
  const char* text;
  int left, top, width, height;
  DWORD style;
  DWORD exStyle;
};

int Scale(int pixels, int dpi);
// The dpi the window is shown at (its monitor's, where the system tells).
int WindowDpi(HWND window);

// Creates the controls in the order given, which is the tab order.
void CreateControls(HWND parent, const ControlSpec* specs, std::size_t count);
// The common controls (the spin buttons, the themed look) and the functions of
// theirs the windows use. Loaded when first asked for, once the tray icon is
// up, not at the start: loading them holds the icon back. Throws Exception
// when they cannot be had.
struct CommonControls {
  BOOL(WINAPI* setWindowSubclass)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
  LRESULT(WINAPI* defSubclassProc)(HWND, UINT, WPARAM, LPARAM);
  BOOL(WINAPI* removeWindowSubclass)(HWND, SUBCLASSPROC, UINT_PTR);
};
const CommonControls& LoadCommonControls();
// Places the controls at dpi and gives them font.
void LayoutControls(HWND parent, const ControlSpec* specs, std::size_t count, int dpi, HFONT font);
// Sizes a label to its text in its font, keeping its top-left corner.
void FitLabelToText(HWND label);
// face at 8 points (11 pixels high at 96 dpi).
HFONT CreateUiFont(const char* face, int dpi);
// Gives the window a client area of width x height pixels at 96 dpi, scaled.
void SetClientSize(HWND window, int width, int height, int dpi);
// The dpi to lay the window out at: dpi, or less where a client area of
// width x height pixels at 96 dpi would not fit the work area of the window's
// monitor at dpi (the whole window then shrinks alike, every control kept).
int FittingDpi(HWND window, int width, int height, int dpi);
// Moves field's left edge right of label (its right edge stays) where the
// label's text has grown into it.
void MakeRoomForLabel(HWND label, HWND field, int dpi);
// Centres the window on the primary screen's work area.
void CenterOnScreen(HWND window);

// A dialog with no controls of its own (they are created by the caller in
// WM_INITDIALOG), hidden until shown; param reaches WM_INITDIALOG.
HWND CreateEmptyDialog(HWND owner, DWORD style, DLGPROC procedure, LPARAM param);

// The dialog procedure of a window class Form: the form arrives with
// WM_INITDIALOG; every later message goes to its OnMessage, under Guarded.
template <typename Form>
INT_PTR CALLBACK FormDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(window, DWLP_USER, lParam);
    return FALSE;
  }
  auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrW(window, DWLP_USER));
  if (!form || !form->Handle()) return FALSE;
  INT_PTR result = FALSE;
  Guarded([&] { result = form->OnMessage(message, wParam, lParam); });
  return result;
}

// WM_SETCURSOR of a dialog: the hand over the control under the mouse when
// hand says so for its id. True when the cursor was set (the answer is given).
bool ShowHandCursor(HWND dialog, WPARAM control, bool (*hand)(int id));

// WM_DPICHANGED, once the window has been laid out for its new dpi: moves it
// to the place the system suggests.
void MoveToSuggestedPlace(HWND window, LPARAM suggested);

// The dialog keys of window: Tab, arrows, mnemonics, Enter for the default or
// focused button, Esc for cancel; Enter and Esc with Shift, Ctrl or Alt held
// do nothing. True when msg was taken and needs no dispatch.
bool FilterDialogKeys(HWND window, MSG& msg);

// Shows window modally over owner with the message loop's dialog keys until
// done becomes true. A quit message that comes meanwhile ends it and is
// passed on.
void RunModal(HWND window, HWND owner, const bool& done);

// From now on RunLater hands its actions to window, and so to the message
// loop of window's thread (and to any modal loop running on it); window's
// procedure passes them on to RunLaterMessage. Null: RunLater runs them at once.
void RunLaterThrough(HWND window);

// One of RunLater's actions, come to the window RunLaterThrough named: run it
// and answer true. False for any other message.
bool RunLaterMessage(UINT message, LPARAM lParam);

std::string WindowText(HWND window);
void SetWindowTextBytes(HWND window, const std::string& text);

// The quality box: an edit box with up and down buttons, 0 to 100 in steps of 5.
class SpinEdit {
public:
  SpinEdit(HWND parent, int editId, int buttonsId);
  // The text read as an integer; a text that is none gives 0, and shows "0".
  int Value() const;
  // Shows value brought into 0 to 100.
  void SetValue(int value);
  // Brings a typed number into range (when the focus leaves the box).
  void Clamp();
  // Keeps the buttons on the edit box's right edge after a layout.
  void Attach();
  HWND Edit() const { return edit_; }

  static constexpr int kMin = 0, kMax = 100, kIncrement = 5;

private:
  HWND edit_;
  HWND buttons_;
};

}  // namespace win32ui
