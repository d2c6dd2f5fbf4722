#include "ui/qt/Main.h"

#include "Version.h"
#include "ui_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/CaptureFile.h"
#include "core/Exception.h"
#include "core/Options.h"
#include "platform/CaptureSignal.h"
#include "ui/common/AccessibleTexts.h"
#include "ui/qt/DialogKeys.h"
#include "ui/qt/ErrorGuard.h"
#include "ui/qt/MenuWindow.h"
#include "ui/qt/NotifyIcon.h"
#include "ui/qt/Toolkit.h"
#include "ui/qt/uFrmSelDir.h"

template <typename Sender, typename Signal, typename Handler>
void TMainForm::Bind(Sender* sender, Signal signal, Handler handler) {
  connect(sender, signal, handlers_.get(), [handler] { Guarded(handler); });
}

TMainForm::TMainForm(MainFormPlatform platform, QWidget* owner)
    : QDialog(owner),
      MainFormHandlers(std::move(platform)),
      ui_(std::make_unique<Ui::MainForm>()),
      handlers_(std::make_unique<QObject>()) {
  InitResources();
  ui_->setupUi(this);
  setWindowTitle(VORN_TITLE);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(VornIcon());
  // Characters 11 pixels high at 96 dpi, whatever dpi the X server reports.
  QFont tahoma = font();
  tahoma.setPixelSize(11);
  setFont(tahoma);
  // Labels size themselves to their text, keeping their top-left corner.
  ui_->Label1->adjustSize();
  ui_->Label2->adjustSize();
  Describe();

  trayIcon_ = new NotifyIcon(this, Logic().HostReportsDoubleClicks(), Logic().HostAsksForMenu());
  trayIcon_->setObjectName("TrayIcon");
  trayIcon_->setIcon(VornIcon());
  trayIcon_->setToolTip(VORN_TITLE);
  menu_ = new QMenu(this);
  menu_->setObjectName("Menu");
  auto separator = [this](const char* name) {
    auto* action = new QAction(this);
    action->setObjectName(name);
    action->setSeparator(true);
    return action;
  };
  menu_->addActions({ui_->Capturar1, ui_->Configurar1, ui_->Ajuda1, separator("N2"), ui_->MenuMostrar, ui_->MenuOcultar,
                     separator("N3"), ui_->Sair1});
  trayIcon_->setContextMenu(menu_);

  // Taken from the event loop: the host's call that reported the double click
  // (StatusNotifierItem's Activate over D-Bus) is answered at once, not after
  // the capture.
  connect(
      trayIcon_, &NotifyIcon::DblClick, handlers_.get(), [this] { Guarded([this] { TrayIconDblClick(); }); },
      Qt::QueuedConnection);
  // Where the host asks for the menu, its items come up in a window of their
  // own: a pop-up would have no window of ours to hang from.
  menuWindow_ = std::make_unique<MenuWindow>();
  connect(trayIcon_, &NotifyIcon::MenuRequested, handlers_.get(), [this] {
    menuWindow_->setFont(menu_->font());
    menuWindow_->Open(menu_->actions());
  });
  Bind(ui_->Capturar1, &QAction::triggered, [this] { Capturar1Click(); });
  Bind(ui_->Configurar1, &QAction::triggered, [this] { Configurar1Click(); });
  Bind(ui_->Ajuda1, &QAction::triggered, [this] { btAjudaClick(); });
  Bind(ui_->MenuMostrar, &QAction::triggered, [this] { MenuMostrarClick(); });
  Bind(ui_->MenuOcultar, &QAction::triggered, [this] { MenuOcultarClick(); });
  Bind(ui_->Sair1, &QAction::triggered, [this] { Sair1Click(); });
  Bind(ui_->btAjuda, &QPushButton::clicked, [this] { btAjudaClick(); });
  Bind(ui_->btClose, &QPushButton::clicked, [this] { btCloseClick(); });
  Bind(ui_->btSalvar, &QPushButton::clicked, [this] { btSalvarClick(); });
  Bind(ui_->btSelDir, &QPushButton::clicked, [this] { SelDirDestino(); });
  Bind(qApp, &QGuiApplication::commitDataRequest, [this] { HandleQueryEndSession(); });
  // F1 is seen before the focused control gets it.
  qApp->installEventFilter(this);
  IgnoreModifiedEnter(this);

  LoadOptions();

  // Qt settles once per process whether there is a tray: the caller waits for a
  // host before building the window.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) throw Exception(kNoTrayIcon);
  trayIcon_->setVisible(true);

  FormCreate();
}

void TMainForm::UseThemedIcon() {
  if (const QIcon themed = ThemedVornIcon(); !themed.isNull()) {
    setWindowIcon(themed);
    trayIcon_->setIcon(themed);
  }
}

void TMainForm::Describe() {
  using namespace accessible;
  setAccessibleDescription(QString::fromUtf8(kMainDescription));
  // Each label names the control beside it (label-for, labelled-by).
  ui_->Label1->setBuddy(ui_->edDestino);
  ui_->Label2->setBuddy(ui_->edQualidade);
  ui_->edDestino->setAccessibleName(QString::fromUtf8(kDestinationName));
  ui_->edDestino->setAccessibleDescription(QString::fromUtf8(kDestinationDescription));
  ui_->edQualidade->setAccessibleName(QString::fromUtf8(kQualityName));
  ui_->edQualidade->setAccessibleDescription(QString::fromUtf8(kQualityDescription));
  ui_->btSalvar->setAccessibleDescription(QString::fromUtf8(kSaveDescription));
  ui_->btClose->setAccessibleDescription(QString::fromUtf8(kCloseDescription));
  ui_->btAjuda->setAccessibleDescription(QString::fromUtf8(kHelpDescription));
  // The destination field is no tab stop: the "..." button, which is, says the folder.
  ui_->btSelDir->setAccessibleName(QString::fromUtf8(kChooseName));
  const auto describeFolder = [this] {
    ui_->btSelDir->setAccessibleDescription(
        QString::fromStdString(ChooseDescription(ui_->edDestino->text().toStdString())));
  };
  describeFolder();
  connect(ui_->edDestino, &QLineEdit::textChanged, this, describeFolder);
}

TMainForm::~TMainForm() {
  // No handler runs once the window is being taken apart.
  handlers_.reset();
  qApp->removeEventFilter(this);
  FormDestroy();
}

void TMainForm::ShowMainWindow() {
  // Some window managers minimize even a window without a minimize box; showing
  // it brings it back from there.
  if (isMinimized()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    return;
  }
  if (isVisible()) return;
  show();
  // Only the first showing centres the window; later ones keep the place the
  // user moved it to.
  setAttribute(Qt::WA_Moved);
}

void TMainForm::BringToFront() {
  raise();
  activateWindow();
}

void TMainForm::HideMainWindow() {
  ui_->MenuOcultar->setEnabled(false);
  hide();
  ui_->MenuMostrar->setEnabled(true);
}

void TMainForm::EndSession() {
  HandleQueryEndSession();
  close();
}

void TMainForm::FormShow() {
  ui_->MenuOcultar->setEnabled(true);
  ui_->MenuMostrar->setEnabled(false);
}

// The capture objects go with the window; ending the program is the entry's
// business (Sair and the session's end have already ended the event loop).

void TMainForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // While minimized, "&Mostrar" is the way back.
  if (event->type() == QEvent::WindowStateChange && isVisible()) ui_->MenuMostrar->setEnabled(isMinimized());
}

void TMainForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (Quitting()) {
    event->accept();
    QCoreApplication::quit();
    return;
  }
  event->ignore();
  Guarded([this] { HideMainWindow(); });
}

// Esc clicks "&Fechar", as a cancel button would.
void TMainForm::reject() { ui_->btClose->click(); }

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // A click or double click on the destination field opens the folder chooser.
  if (watched == ui_->edDestino &&
      (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)) {
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      Guarded([this] { SelDirDestino(); });
      return true;
    }
  }
  if (event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F1 && !key->isAutoRepeat()) {
      Guarded([this] { OpenHelp(); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Capture ----------------------------------------------------------------

void TMainForm::TrayIconDblClick() {
  // The second click has only just been let go: a moment for the panel to
  // draw the icon unpressed again (and for a tooltip it raised to go) before
  // the screen is copied. Counted from the click, so that the hop through the
  // event loop to this handler is part of it, and the capture is made ready
  // meanwhile.
  PauseBeforeCapture(trayIcon_->DblClickAt(), std::chrono::milliseconds(20));
  CaptureScreen(true);
}

void TMainForm::Capturar1Click() {
  // The menu must be off the screen before the grab: close it, let the event
  // loop hand that to the display, and give what was beneath 50 ms to repaint.
  menu_->hide();
  menuWindow_->hide();
  PrepareCapture();
  QTimer::singleShot(50, this, [this] { Guarded([this] { CaptureScreen(true); }); });
}

// Folder chooser ---------------------------------------------------------

std::string TMainForm::ChooseFolder(const std::string& current) { return SelectFolder(current, Logic().Drives()); }

// Options ----------------------------------------------------------------

std::string TMainForm::Destination() const { return ui_->edDestino->Bytes(); }
int TMainForm::Quality() const { return ui_->edQualidade->Value(); }

void TMainForm::Fill(const std::string& destination, int quality) {
  ui_->edDestino->SetBytes(destination);
  ui_->edQualidade->SetValue(quality);
}
