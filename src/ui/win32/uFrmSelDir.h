#pragma once

// The folder chooser of the Windows build.
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Folders.h"

class MountPoints;

// The chooser's controls, by name; OK and cancel carry the dialog's own results.
enum FrmSelDirControl : int {
  btOK = IDOK,
  btCancel = IDCANCEL,
  edDir = 1101,
  lbDir,
  cbDrive,
};

// A folder tree, a drive box and a path that can be typed.
class TFrmSelDir {
public:
  TFrmSelDir(const MountPoints& drives, HWND owner);
  ~TFrmSelDir();
  TFrmSelDir(const TFrmSelDir&) = delete;
  TFrmSelDir& operator=(const TFrmSelDir&) = delete;

  HWND Handle() const { return window_; }
  // Every message of the window but WM_INITDIALOG (see FormDialogProc).
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Shows the window modally; 1 for OK, 2 for cancel.
  int ShowModal();

  void lbDirChange();
  void edDirChange();
  void btOKClick();
  // The folder the list shows, without a trailing backslash except at a root.
  const std::string& Directory() const { return folders_.Directory(); }
  // Moves the list to path: the list's change event runs after a real move.
  // Throws EInOutError when the folder cannot be entered.
  void SetDirectory(const std::string& path);

private:
  // Alt+Down in the list opens the highlighted folder.
  static LRESULT CALLBACK ListKeysProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR form);
  void OpenHighlighted();
  void FillList();
  void ListChanged();
  void DriveChosen();
  void FollowList();
  void Layout(int dpi);

  HWND owner_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  FolderList folders_;
  std::vector<std::string> drives_;
  std::map<std::string, std::string> lastFolder_;  // per drive
  bool lbDirAttached_ = true;
  bool edDirAttached_ = true;
  // The edit box holds a text the list did not move to.
  bool typedUnused_ = false;
  FolderTyping typing_;
  bool done_ = false;
  int result_ = IDCANCEL;
};

// Runs the chooser over owner, starting at current when that names a folder
// (spaces around it aside). Returns the chosen folder ending in a backslash,
// or "" when cancelled. Throws EInOutError, before the window shows, when the
// start folder cannot be entered.
std::string SelectFolder(const std::string& current, const MountPoints& drives, HWND owner = nullptr);
