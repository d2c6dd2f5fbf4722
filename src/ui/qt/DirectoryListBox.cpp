#include "ui/qt/DirectoryListBox.h"

#include <QKeyEvent>
#include <QStyledItemDelegate>

#include "core/Exception.h"
#include "core/Folders.h"
#include "text/TextHelpers.h"
#include "ui/common/AccessibleTexts.h"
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
  connect(this, &QListWidget::itemDoubleClicked, this, &DirectoryListBox::Open);
}

void DirectoryListBox::Open(QListWidgetItem* item) {
  if (item) Guarded([&] { SetDirectory(item->data(kPathRole).toByteArray().toStdString()); });
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  // Enter presses OK, so the keyboard opens the highlighted folder with
  // Alt+Down: down into a folder as in GTK's file chooser, the way back up
  // being Alt+Up there and in the file dialogs of Windows and KDE (here the
  // parent's entry is a row of the list, opened the same way).
  if (event->key() == Qt::Key_Down && (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
    Open(currentItem());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void DirectoryListBox::SetDirectory(const std::string& path) {
  if (!folders_.SetDirectory(path)) return;
  Fill();
  emit Change();
}

void DirectoryListBox::Fill() {
  clear();
  for (const FolderEntry& row : folders_.Rows()) {
    // Indented to show the tree; a screen reader hears the name and the level.
    auto* item = new QListWidgetItem(QString(row.depth * 2, ' ') + DisplayName(row.name), this);
    item->setData(kPathRole, QByteArray::fromStdString(row.path));
    item->setData(Qt::AccessibleTextRole, DisplayName(row.name));
    item->setData(Qt::AccessibleDescriptionRole, QString::fromStdString(accessible::LevelDescription(int(row.depth))));
  }
  setCurrentRow(int(folders_.CurrentRow()));
}
