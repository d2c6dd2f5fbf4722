#pragma once

#include <QComboBox>
#include <map>
#include <string>
#include <vector>

class DirectoryListBox;

// The mounted file systems to pick from, tied both ways to a directory list:
// choosing one moves the list to the folder last open on it (its root at
// first); when the list moves onto another one, the box follows.
class DriveComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit DriveComboBox(QWidget* parent = nullptr);
  // The drives to offer: mount points, sorted, the root first.
  void SetDrives(const std::vector<std::string>& points);
  void SetDirList(DirectoryListBox* list);

private:
  void FollowList();

  DirectoryListBox* list_ = nullptr;
  std::map<std::string, std::string> lastFolder_;
};
