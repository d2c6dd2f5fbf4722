/*
 * Shows the current folder as a list: its ancestors from the root, then its subfolders, one level
 * deeper. The list starts in the process's current folder, and a double click goes through
 * SetDirectory, which changes that folder for the whole process, rebuilds the rows with Fill and
 * then emits Change. Listeners therefore find the new rows and directory_ in place.
 */
#include "ui/DirectoryListBox.h"

#include <QStyledItemDelegate>
#include <algorithm>

#include "core/Exception.h"
#include "os/FileSystem.h"
#include "text/TextHelpers.h"
#include "ui/ByteLineEdit.h"
#include "ui/ErrorGuard.h"

namespace {
constexpr int kPathRole = Qt::UserRole;
constexpr int kItemHeight = 16;

// Every row as high as the folder list's rows have always been, whatever the font.
class FixedHeightRows : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
  }
};
}  // namespace

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new FixedHeightRows(this));
  setUniformItemSizes(true);
  directory_ = os::CurrentFolder();
  Fill();
  // A double click opens an entry; Enter is left to the window's default button.
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    Guarded([&] { SetDirectory(item->data(kPathRole).toByteArray().toStdString()); });
  });
}

void DirectoryListBox::SetDirectory(const std::string& path) {
  if (path == directory_) return;
  if (const std::error_code error = os::ChangeCurrentFolder(path))
    throw EInOutError(
        FormatText("Cannot open folder \"%s\". %s", os::AbsolutePath(path).c_str(), os::ErrorText(error).c_str()));
  // Read back rather than taken from path: another spelling of the open folder, such as "/home/"
  // for "/home", then causes no refill and no Change.
  const std::string now = os::CurrentFolder();
  if (now == directory_) return;
  directory_ = now;
  Fill();
  emit Change();
}

void DirectoryListBox::Fill() {
  clear();
  // The chain from the root down to the current folder, indented by depth.
  std::vector<std::string> chain = {"/"};
  // For "/home/ana" the first slash found is at 5, giving "/home"; the next search finds none, so
  // substr takes the whole path and the loop ends. An empty or root folder leaves just "/".
  for (std::size_t slash = directory_.find('/', 1); !directory_.empty() && directory_ != "/";
       slash = directory_.find('/', slash + 1)) {
    chain.push_back(directory_.substr(0, slash));
    if (slash == std::string::npos) break;
  }
  auto add = [this](const std::string& path, const std::string& name, int depth) {
    auto* item = new QListWidgetItem(QString(depth * 2, ' ') + DisplayName(name), this);
    // The path travels as raw bytes, since the row's text is indented and has its line breaks
    // replaced.
    item->setData(kPathRole, QByteArray::fromStdString(path));
  };
  for (std::size_t i = 0; i < chain.size(); ++i)
    add(chain[i], i == 0 ? "/" : chain[i].substr(chain[i].rfind('/') + 1), int(i));
  setCurrentRow(int(chain.size()) - 1);

  std::vector<std::string> names;
  if (!directory_.empty() && os::ListSubfolders(directory_, names)) {
    // Hidden folders after the others.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      // "src", ".git", "bin" come out as "bin", "src", ".git".
      const bool ha = a[0] == '.', hb = b[0] == '.';
      return ha != hb ? hb : a < b;
    });
    // The root already ends in a slash; adding another would give "//name".
    const std::string prefix = directory_ == "/" ? "/" : directory_ + "/";
    for (const auto& name : names) add(prefix + name, name, int(chain.size()));
  }
}
