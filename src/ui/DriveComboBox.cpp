/*
 * Keeps a drive box and a folder list in step, in both directions. Choosing a drive opens the
 * folder last seen on it, or its mount point the first time; each Change of the list records the
 * folder under its mount and selects that drive. Call SetDrives before SetDirList, whose first
 * FollowList looks the mount up among the items.
 */
#include "ui/DriveComboBox.h"

#include "ui/ByteLineEdit.h"
#include "ui/DirectoryListBox.h"
#include "ui/ErrorGuard.h"

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (!list_) return;
    const std::string mount = itemData(index).toByteArray().toStdString();
    const auto last = lastFolder_.find(mount);
    // An error (a drive that cannot be opened) is shown; the window stays open.
    Guarded([&] { list_->SetDirectory(last == lastFolder_.end() ? mount : last->second); });
    // After a failed change this puts the box back on the drive of the folder still open.
    FollowList();
  });
}

void DriveComboBox::SetDrives(const std::vector<std::string>& points) {
  clear();
  for (const auto& point : points) addItem(DisplayName(point), QByteArray::fromStdString(point));
}

void DriveComboBox::SetDirList(DirectoryListBox* list) {
  list_ = list;
  connect(list_, &DirectoryListBox::Change, this, &DriveComboBox::FollowList);
  FollowList();
}

std::string DriveComboBox::MountOf(const std::string& folder) const {
  std::string best = "/";
  for (int i = 0; i < count(); ++i) {
    const std::string point = itemData(i).toByteArray().toStdString();
    // The added slash keeps "/mnt/usb" from claiming "/mnt/usb2/x". The longest matching point
    // wins, so nested mounts resolve to the inner one.
    const bool inside = folder == point || (folder.rfind(point + "/", 0) == 0) || point == "/";
    if (inside && point.size() > best.size()) best = point;
  }
  return best;
}

void DriveComboBox::FollowList() {
  const std::string mount = MountOf(list_->Directory());
  lastFolder_[mount] = list_->Directory();
  const int index = findData(QByteArray::fromStdString(mount));
  // setCurrentIndex does not emit activated, so following the list never reopens a folder.
  if (index >= 0 && index != currentIndex()) setCurrentIndex(index);
}
