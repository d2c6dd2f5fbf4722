#pragma once

#include <QListWidget>
#include <string>

#include "core/Folders.h"

// A folder tree in a list: the folders from "/" down to the current folder,
// then the current folder's subfolders. The current folder is the process's
// current folder, which it follows and moves.
class DirectoryListBox : public QListWidget {
  Q_OBJECT
public:
  explicit DirectoryListBox(QWidget* parent = nullptr);

  // The current folder, without a trailing "/" except at "/".
  const std::string& Directory() const { return folders_.Directory(); }

  // Moves to path (absolute, or relative to the current folder). Emits Change
  // after a real move and never otherwise; the text of the current folder
  // itself does nothing. Throws EInOutError when the folder cannot be entered.
  void SetDirectory(const std::string& path);

signals:
  void Change();

protected:
  // Alt+Down opens the highlighted entry.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void Open(QListWidgetItem* item);
  void Fill();
  FolderList folders_;
};
