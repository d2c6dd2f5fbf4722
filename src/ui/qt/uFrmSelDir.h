#pragma once

#include <QDialog>
#include <string>

#include "core/Folders.h"

#include <memory>

class MountPoints;
namespace Ui {
class FrmSelDir;
}

// The folder chooser: a folder tree, a drive box and a path that can be typed.
// Its controls are found by their names (lbDir, cbDrive, edDir, btOK, btCancel).
class TFrmSelDir : public QDialog {
  Q_OBJECT
public:
  explicit TFrmSelDir(const MountPoints& drives, QWidget* owner = nullptr);
  ~TFrmSelDir() override;

  void lbDirChange();
  void edDirChange();
  void btOKClick();
  // The folder the list shows, without a trailing "/" except at the root.
  const std::string& Directory() const;
  // Moves the list to path (see DirectoryListBox::SetDirectory).
  void SetDirectory(const std::string& path);

private:
  std::unique_ptr<Ui::FrmSelDir> ui_;
  QMetaObject::Connection lbDirHandler_;
  QMetaObject::Connection edDirHandler_;
  // The edit box holds a text the list did not move to.
  bool typedUnused_ = false;
  FolderTyping typing_;
};

// Runs the chooser, starting at current when that names a folder (spaces around
// it aside). Returns the chosen folder ending in "/", or "" when cancelled.
// Throws EInOutError, before the window shows, when the start folder cannot be
// entered.
// The drive box lists drives.
std::string SelectFolder(const std::string& current, const MountPoints& drives);
