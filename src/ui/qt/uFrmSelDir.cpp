#include "ui/qt/uFrmSelDir.h"

#include "platform/MountPoints.h"
#include "ui_uFrmSelDir.h"

#include <QLabel>
#include <functional>
#include <memory>

#include "core/Folders.h"
#include "text/TextHelpers.h"
#include "ui/common/AccessibleTexts.h"
#include "ui/common/MainFormLogic.h"
#include "ui/qt/ByteLineEdit.h"
#include "ui/qt/DialogKeys.h"
#include "ui/qt/ErrorGuard.h"

TFrmSelDir::TFrmSelDir(const MountPoints& drives, QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::FrmSelDir>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  QFont sans = font();
  sans.setPixelSize(11);
  setFont(sans);
  ui_->btOK->setAutoDefault(true);
  connect(ui_->btOK, &QPushButton::clicked, this, &TFrmSelDir::btOKClick);
  connect(ui_->btCancel, &QPushButton::clicked, this, &QDialog::reject);
  ui_->cbDrive->SetDrives(drives.UserMountPoints());
  ui_->cbDrive->SetDirList(ui_->lbDir);
  lbDirHandler_ = connect(ui_->lbDir, &DirectoryListBox::Change, this, &TFrmSelDir::lbDirChange);
  edDirHandler_ = connect(ui_->edDir, &QLineEdit::textChanged, this, &TFrmSelDir::edDirChange);
  ui_->lbDir->setFocus();
  IgnoreModifiedEnter(this);

  using namespace accessible;
  const std::pair<QWidget*, std::pair<const char*, const char*>> described[] = {
      {ui_->edDir, {kPathName, kPathDescription}},     {ui_->lbDir, {kListName, kListDescription}},
      {ui_->cbDrive, {kDriveName, kDriveDescription}}, {ui_->btOK, {nullptr, kOkDescription}},
      {ui_->btCancel, {nullptr, kCancelDescription}},
  };
  for (const auto& [control, texts] : described) {
    if (texts.first) control->setAccessibleName(QString::fromUtf8(texts.first));
    control->setAccessibleDescription(QString::fromUtf8(texts.second));
  }
  // Qt names a drop-down list by its value on Linux and by its label through
  // a relation: a label that is never shown names the drive box.
  auto* driveLabel = new QLabel(QString::fromUtf8(kDriveName), this);
  driveLabel->setObjectName("lbDriveName");
  driveLabel->hide();
  driveLabel->setBuddy(ui_->cbDrive);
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

TFrmSelDir::~TFrmSelDir() = default;

const std::string& TFrmSelDir::Directory() const { return ui_->lbDir->Directory(); }

void TFrmSelDir::SetDirectory(const std::string& path) { ui_->lbDir->SetDirectory(path); }

void TFrmSelDir::lbDirChange() {
  typedUnused_ = false;
  typing_.Ended();
  Detached(
      edDirHandler_, [this] { return connect(ui_->edDir, &QLineEdit::textChanged, this, &TFrmSelDir::edDirChange); },
      [this] { ui_->edDir->setText(DisplayName(ui_->lbDir->Directory())); });
}

void TFrmSelDir::edDirChange() {
  const std::string text = ui_->edDir->text().toLocal8Bit().toStdString();
  typedUnused_ = !TrimSpaces(text).empty();
  Detached(
      lbDirHandler_, [this] { return connect(ui_->lbDir, &DirectoryListBox::Change, this, &TFrmSelDir::lbDirChange); },
      [this, &text] {
        const std::string path = typing_.Path(text, Directory());
        if (!IsExistingFolder(path)) return;
        const std::string before = Directory();
        ui_->lbDir->SetDirectory(path);
        if (Directory() != before) typing_.Moved(text);
        typedUnused_ = false;
      });
}

void TFrmSelDir::btOKClick() {
  // A folder typed but never reached (missing, or not to be entered) is
  // tried once more, and said when it fails: OK never drops it silently.
  Guarded([this] {
    if (typedUnused_)
      ui_->lbDir->SetDirectory(typing_.Path(ui_->edDir->text().toLocal8Bit().toStdString(), Directory()));
    typedUnused_ = false;
    accept();
  });
}

std::string SelectFolder(const std::string& current, const MountPoints& drives) {
  auto form = std::make_unique<TFrmSelDir>(drives);
  if (const std::string start = MainFormLogic::ChooserStart(current); !start.empty()) form->SetDirectory(start);
  if (form->exec() != QDialog::Accepted) return "";
  return MainFormLogic::ChosenDestination(form->Directory());
}
