#include "uFrmSelDir.h"

#include <functional>
#include <memory>

#include "core/FileSystem.h"
#include "text/TextHelpers.h"
#include "ui/ByteLineEdit.h"
#include "ui/DialogKeys.h"

TFrmSelDir::TFrmSelDir(QWidget* owner) : QDialog(owner) {
  setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  QFont sans = font();
  sans.setPixelSize(11);
  setFont(sans);
  btOK->setAutoDefault(true);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  cbDrive->SetDirList(lbDir);
  lbDirHandler_ = connect(lbDir, &DirectoryListBox::Change, this, &TFrmSelDir::lbDirChange);
  edDirHandler_ = connect(edDir, &QLineEdit::textChanged, this, &TFrmSelDir::edDirChange);
  lbDir->setFocus();
  IgnoreModifiedEnter(this);
}

// The two handlers keep list and edit box in step without running each other:
// each detaches the other's handler while it updates, and attaches it again
// whatever happens.
namespace {
template <typename Update>
void Detached(QMetaObject::Connection& handler, const std::function<QMetaObject::Connection()>& attach,
              Update&& update) {
  QObject::disconnect(handler);
  try {
    update();
  } catch (...) {
    // The user simply sees the other control stay where it was.
  }
  handler = attach();
}
}  // namespace

void TFrmSelDir::lbDirChange() {
  Detached(
      edDirHandler_, [this] { return connect(edDir, &QLineEdit::textChanged, this, &TFrmSelDir::edDirChange); },
      [this] { edDir->setText(DisplayName(lbDir->Directory())); });
}

void TFrmSelDir::edDirChange() {
  Detached(
      lbDirHandler_, [this] { return connect(lbDir, &DirectoryListBox::Change, this, &TFrmSelDir::lbDirChange); },
      [this] {
        const std::string text = edDir->text().toLocal8Bit().toStdString();
        if (vornfs::IsExistingFolder(text)) lbDir->SetDirectory(text);
      });
}

std::string SelectFolder(const std::string& current) {
  auto form = std::make_unique<TFrmSelDir>();
  const std::string start = TrimSpaces(current);
  if (!start.empty() && vornfs::IsExistingFolder(start)) form->lbDir->SetDirectory(start);
  if (form->exec() != QDialog::Accepted) return "";
  std::string folder = form->lbDir->Directory();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}
