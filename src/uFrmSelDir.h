#pragma once

#include <QDialog>
#include <string>

#include "ui_uFrmSelDir.h"

// The folder chooser: a folder tree, a drive box and a path that can be typed.
class TFrmSelDir : public QDialog, public Ui::FrmSelDir {
  Q_OBJECT
public:
  explicit TFrmSelDir(QWidget* owner = nullptr);

  void lbDirChange();
  void edDirChange();

private:
  QMetaObject::Connection lbDirHandler_;
  QMetaObject::Connection edDirHandler_;
};

// Runs the chooser, starting at current when that names a folder (spaces around
// it aside). Returns the chosen folder ending in "/", or "" when cancelled.
// Throws EInOutError, before the window shows, when the start folder cannot be
// entered.
std::string SelectFolder(const std::string& current);
