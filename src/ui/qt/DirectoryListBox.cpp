#include "ui/qt/DirectoryListBox.h"

#include <QStyledItemDelegate>

#include "core/Exception.h"
#include "core/Folders.h"
#include "text/TextHelpers.h"
#include "ui/qt/ByteLineEdit.h"
#include "ui/qt/ErrorGuard.h"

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
  Fill();
  // A double click opens an entry; Enter is left to the window's default button.
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    Guarded([&] { SetDirectory(item->data(kPathRole).toByteArray().toStdString()); });
  });
}

void DirectoryListBox::SetDirectory(const std::string& path) {
  if (!folders_.SetDirectory(path)) return;
  Fill();
  emit Change();
}

void DirectoryListBox::Fill() {
  clear();
  for (const FolderEntry& row : folders_.Rows()) {
    auto* item = new QListWidgetItem(QString(row.depth * 2, ' ') + DisplayName(row.name), this);
    item->setData(kPathRole, QByteArray::fromStdString(row.path));
  }
  setCurrentRow(int(folders_.CurrentRow()));
}
