/*
 * Ties a box of drives to a directory list both ways. A pick moves the list, whose Change runs
 * FollowList, which selects the list's drive and records its folder for the next pick there.
 * FollowList matches against the box's items, so SetDrives comes before SetDirList.
 */
#include "ui/qt/DriveComboBox.h"

#include "core/Folders.h"
#include "ui/qt/ByteLineEdit.h"
#include "ui/qt/DirectoryListBox.h"
#include "ui/qt/ErrorGuard.h"

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (!list_) return;
    const std::string mount = itemData(index).toByteArray().toStdString();
    const auto last = lastFolder_.find(mount);
    // An error (a drive that cannot be opened) is shown; the window stays open.
    Guarded([&] { list_->SetDirectory(last == lastFolder_.end() ? mount : last->second); });
    // After a failed move this puts the box back on the drive the list is still on.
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

void DriveComboBox::FollowList() {
  std::vector<std::string> drives;
  for (int i = 0; i < count(); ++i) drives.push_back(itemData(i).toByteArray().toStdString());
  const std::string mount = DriveOf(drives, list_->Directory());
  lastFolder_[mount] = list_->Directory();
  const int index = findData(QByteArray::fromStdString(mount));
  // setCurrentIndex does not emit activated, so following the list never moves it again.
  if (index >= 0 && index != currentIndex()) setCurrentIndex(index);
}
