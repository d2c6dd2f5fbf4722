#include "ui/win32/uFrmSelDir.h"

#include <cctype>
#include <iterator>

#include "core/Exception.h"
#include "platform/MountPoints.h"
#include "text/TextHelpers.h"
#include "ui/common/AccessibleTexts.h"
#include "ui/common/MainFormLogic.h"
#include "ui/win32/Accessible.h"
#include "ui/win32/Win32Ui.h"

using namespace win32ui;

namespace {

constexpr int kClientWidth = 310, kClientHeight = 444;
constexpr int kItemHeight = 16;

// The layout, in tab order: the list first, so that it has the focus.
const ControlSpec kControls[] = {
    {lbDir, "LISTBOX", "", 14, 48, 281, 321,
     WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS, WS_EX_CLIENTEDGE},
    {edDir, "EDIT", "", 14, 16, 281, 21, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {btOK, "BUTTON", "&OK", 49, 409, 75, 25, WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {btCancel, "BUTTON", "&Cancelar", 185, 409, 75, 25, WS_TABSTOP | BS_PUSHBUTTON, 0},
    // A drop-down list's height includes its open list.
    {cbDrive, "COMBOBOX", "", 14, 375, 281, 200, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0},
};

// How the drive box names a drive: "c: [LABEL]", as the system's own boxes do.
std::string DriveText(const std::string& drive, const std::string& label) {
  std::string text = drive;
  if (text.size() >= 2 && text[1] == ':') {
    text = std::string(1, char(std::tolower(static_cast<unsigned char>(text[0])))) + ":";
  }
  return label.empty() ? text : text + " [" + label + "]";
}

}  // namespace

TFrmSelDir::TFrmSelDir(const MountPoints& drives, HWND owner) : owner_(owner) {
  window_ = CreateEmptyDialog(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME,
                              FormDialogProc<TFrmSelDir>, reinterpret_cast<LPARAM>(this));
  if (!window_) throw Exception("Cannot create window");
  ::SetWindowTextW(window_, L"Selecione a pasta");
  CreateControls(window_, kControls, std::size(kControls));
  ::SendMessageW(window_, DM_SETDEFID, btOK, 0);
  Layout(WindowDpi(window_));
  CenterOnScreen(window_);

  drives_ = drives.UserMountPoints();
  HWND box = ::GetDlgItem(window_, cbDrive);
  for (const auto& drive : drives_)
    ::SendMessageW(box, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(os::Wide(DriveText(drive, drives.Label(drive))).c_str()));
  FillList();
  FollowList();
  ::SetFocus(::GetDlgItem(window_, lbDir));

  using namespace accessible;
  const std::pair<int, std::pair<const char*, const char*>> described[] = {
      {edDir, {kPathName, kPathDescription}},     {lbDir, {kListName, kListDescription}},
      {cbDrive, {kDriveName, kDriveDescription}}, {btOK, {"", kOkDescription}},
      {btCancel, {"", kCancelDescription}},
  };
  for (const auto& [id, texts] : described) Describe(::GetDlgItem(window_, id), texts.first, texts.second, id == lbDir);
  // Enter presses OK, so the keyboard opens the highlighted folder with
  // Alt+Down (see the Qt build's folder list).
  LoadCommonControls().setWindowSubclass(::GetDlgItem(window_, lbDir), ListKeysProc, 0,
                                         reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK TFrmSelDir::ListKeysProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR form) {
  const CommonControls& common = LoadCommonControls();
  if (message == WM_SYSKEYDOWN && wParam == VK_DOWN) {
    reinterpret_cast<TFrmSelDir*>(form)->OpenHighlighted();
    return 0;
  }
  if (message == WM_NCDESTROY) common.removeWindowSubclass(list, ListKeysProc, 0);
  return common.defSubclassProc(list, message, wParam, lParam);
}

void TFrmSelDir::OpenHighlighted() {
  // A folder that cannot be entered is reported and the list stays.
  const auto row = ::SendMessageW(::GetDlgItem(window_, lbDir), LB_GETCURSEL, 0, 0);
  if (row >= 0 && std::size_t(row) < folders_.Rows().size()) SetDirectory(folders_.Rows()[row].path);
}

TFrmSelDir::~TFrmSelDir() {
  if (window_) ::DestroyWindow(window_);
  if (font_) ::DeleteObject(font_);
}

void TFrmSelDir::Layout(int dpi) {
  dpi = FittingDpi(window_, kClientWidth, kClientHeight, dpi);
  HFONT font = CreateUiFont("MS Sans Serif", dpi);
  LayoutControls(window_, kControls, std::size(kControls), dpi, font);
  ::SendMessageW(::GetDlgItem(window_, lbDir), LB_SETITEMHEIGHT, 0, Scale(kItemHeight, dpi));
  if (font_) ::DeleteObject(font_);
  font_ = font;
  SetClientSize(window_, kClientWidth, kClientHeight, dpi);
}

int TFrmSelDir::ShowModal() {
  done_ = false;
  result_ = IDCANCEL;
  RunModal(window_, owner_, done_);
  return result_;
}

INT_PTR TFrmSelDir::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == btOK) {
        btOKClick();
      } else if (id == btCancel) {
        result_ = id;
        done_ = true;
      } else if (id == edDir && code == EN_CHANGE && edDirAttached_) {
        edDirChange();
      } else if (id == lbDir && code == LBN_DBLCLK) {
        OpenHighlighted();  // a double click opens the entry
      } else if (id == cbDrive && code == CBN_SELCHANGE) {
        DriveChosen();
      }
      return TRUE;
    }
    case WM_CLOSE:
      result_ = btCancel;
      done_ = true;
      return TRUE;
    case WM_DPICHANGED:
      Layout(HIWORD(wParam));
      MoveToSuggestedPlace(window_, lParam);
      return TRUE;
    case WM_SETCURSOR: return ShowHandCursor(window_, wParam, [](int id) { return id == btOK || id == btCancel; });
    default: return FALSE;
  }
}

void TFrmSelDir::FillList() {
  HWND list = ::GetDlgItem(window_, lbDir);
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  // Indented to show the tree; the item data holds the level screen readers hear.
  for (const FolderEntry& row : folders_.Rows()) {
    const LRESULT item = ::SendMessageW(
        list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(os::Wide(std::string(row.depth * 2, ' ') + row.name).c_str()));
    ::SendMessageW(list, LB_SETITEMDATA, WPARAM(item), LPARAM(row.depth));
  }
  ::SendMessageW(list, LB_SETCURSEL, folders_.CurrentRow(), 0);
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
}

void TFrmSelDir::SetDirectory(const std::string& path) {
  if (!folders_.SetDirectory(path)) return;
  FillList();
  ListChanged();
}

// The list's change event: the drive box follows, and lbDirChange runs while attached.
void TFrmSelDir::ListChanged() {
  FollowList();
  if (lbDirAttached_) lbDirChange();
}

// The two handlers keep list and edit box in step without running each other:
// each detaches the other's handler while it updates, and attaches it again
// whatever happens.
void TFrmSelDir::lbDirChange() {
  typedUnused_ = false;
  typing_.Ended();
  edDirAttached_ = false;
  try {
    SetWindowTextBytes(::GetDlgItem(window_, edDir), folders_.Directory());
  } catch (...) {
  }
  edDirAttached_ = true;
}

void TFrmSelDir::edDirChange() {
  lbDirAttached_ = false;
  try {
    const std::string text = WindowText(::GetDlgItem(window_, edDir));
    typedUnused_ = !TrimSpaces(text).empty();
    const std::string path = typing_.Path(text, folders_.Directory());
    if (IsExistingFolder(path)) {
      const std::string before = folders_.Directory();
      SetDirectory(path);
      if (folders_.Directory() != before) typing_.Moved(text);
      typedUnused_ = false;
    }
  } catch (...) {
    // The user simply sees the list stay where it was.
  }
  lbDirAttached_ = true;
}

void TFrmSelDir::btOKClick() {
  // A folder typed but never reached (missing, or not to be entered) is
  // tried once more, and said when it fails: OK never drops it silently.
  Guarded([this] {
    if (typedUnused_) SetDirectory(typing_.Path(WindowText(::GetDlgItem(window_, edDir)), folders_.Directory()));
    typedUnused_ = false;
    result_ = btOK;
    done_ = true;
  });
}

void TFrmSelDir::DriveChosen() {
  const auto index = ::SendMessageW(::GetDlgItem(window_, cbDrive), CB_GETCURSEL, 0, 0);
  if (index < 0 || std::size_t(index) >= drives_.size()) return;
  const std::string& drive = drives_[index];
  const auto last = lastFolder_.find(drive);
  // A drive that cannot be opened is reported; the window stays open.
  Guarded([&] { SetDirectory(last == lastFolder_.end() ? drive : last->second); });
  FollowList();
}

void TFrmSelDir::FollowList() {
  const std::string drive = DriveOf(drives_, folders_.Directory());
  if (drive.empty()) return;
  lastFolder_[drive] = folders_.Directory();
  for (std::size_t i = 0; i < drives_.size(); ++i)
    if (drives_[i] == drive) ::SendMessageW(::GetDlgItem(window_, cbDrive), CB_SETCURSEL, i, 0);
}

std::string SelectFolder(const std::string& current, const MountPoints& drives, HWND owner) {
  TFrmSelDir form(drives, owner);
  if (const std::string start = MainFormLogic::ChooserStart(current); !start.empty()) form.SetDirectory(start);
  if (form.ShowModal() != btOK) return "";
  return MainFormLogic::ChosenDestination(form.Directory());
}
