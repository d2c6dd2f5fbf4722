#include "ui/qt/Main.h"

#include "Version.h"
#include "ui_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/CaptureFile.h"
#include "core/Exception.h"
#include "core/Options.h"
#include "platform/CaptureSignal.h"
#include "ui/qt/DialogKeys.h"
#include "ui/qt/ErrorGuard.h"
#include "ui/qt/NotifyIcon.h"
#include "ui/qt/uFrmSelDir.h"

// The icon lives in a static library, whose resources are not registered by themselves.
static void InitResources() { Q_INIT_RESOURCE(vorn); }

template <typename Sender, typename Signal>
void TMainForm::Bind(Sender* sender, Signal signal, void (TMainForm::*handler)()) {
  connect(sender, signal, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
}

TMainForm::TMainForm(MainFormPlatform platform, QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::MainForm>()), platform_(std::move(platform)) {
  InitResources();
  ui_->setupUi(this);
  setWindowTitle(VORN_TITLE);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(QIcon(":/vorn.png"));
  // Characters 11 pixels high at 96 dpi, whatever dpi the X server reports.
  QFont tahoma = font();
  tahoma.setPixelSize(11);
  setFont(tahoma);
  // Labels size themselves to their text, keeping their top-left corner.
  ui_->Label1->adjustSize();
  ui_->Label2->adjustSize();

  TrayIcon = new NotifyIcon(this, platform_.hostReportsDoubleClicks);
  TrayIcon->setObjectName("TrayIcon");
  TrayIcon->setIcon(QIcon(":/vorn.png"));
  TrayIcon->setToolTip(VORN_TITLE);
  Menu = new QMenu(this);
  Menu->setObjectName("Menu");
  N2 = new QAction(this);
  N2->setObjectName("N2");
  N2->setSeparator(true);
  N3 = new QAction(this);
  N3->setObjectName("N3");
  N3->setSeparator(true);
  Menu->addActions(
      {ui_->Capturar1, ui_->Configurar1, ui_->Ajuda1, N2, ui_->MenuMostrar, ui_->MenuOcultar, N3, ui_->Sair1});
  TrayIcon->setContextMenu(Menu);

  // Taken from the event loop: the host's call that reported the double click
  // (StatusNotifierItem's Activate over D-Bus) is answered at once, not after
  // the capture.
  connect(
      TrayIcon, &NotifyIcon::DblClick, this, [this] { Guarded([this] { TrayIconDblClick(); }); }, Qt::QueuedConnection);
  // With no window of ours to hang it from, the menu comes up as a window of its
  // own: of fixed size, so that tiling compositors float it instead of tiling it.
  connect(TrayIcon, &NotifyIcon::MenuRequested, this, [this] {
    Menu->setFixedSize(Menu->sizeHint());
    Menu->popup(QCursor::pos());
    Menu->activateWindow();
  });
  Bind(ui_->Capturar1, &QAction::triggered, &TMainForm::Capturar1Click);
  Bind(ui_->Configurar1, &QAction::triggered, &TMainForm::Configurar1Click);
  Bind(ui_->Ajuda1, &QAction::triggered, &TMainForm::btAjudaClick);
  Bind(ui_->MenuMostrar, &QAction::triggered, &TMainForm::MenuMostrarClick);
  Bind(ui_->MenuOcultar, &QAction::triggered, &TMainForm::MenuOcultarClick);
  Bind(ui_->Sair1, &QAction::triggered, &TMainForm::Sair1Click);
  Bind(ui_->btAjuda, &QPushButton::clicked, &TMainForm::btAjudaClick);
  Bind(ui_->btClose, &QPushButton::clicked, &TMainForm::btCloseClick);
  Bind(ui_->btSalvar, &QPushButton::clicked, &TMainForm::btSalvarClick);
  Bind(ui_->btSelDir, &QPushButton::clicked, &TMainForm::SelDirDestino);
  Bind(qApp, &QGuiApplication::commitDataRequest, &TMainForm::HandleQueryEndSession);
  // F1 is seen before the focused control gets it.
  qApp->installEventFilter(this);
  IgnoreModifiedEnter(this);

  NextIndex = 0;
  Quitting = false;
  ScreenCanvas = std::move(platform_.screen);
  Jpeg = std::make_unique<JpegEncoder>();
  LoadOptions();

  // Qt settles once per process whether there is a tray: the caller waits for a
  // host before building the window.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) throw Exception("Cannot create shell notification icon");
  TrayIcon->setVisible(true);

  FormCreate();
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  FormDestroy();
}

std::string TMainForm::ExecutableFolder() const {
  const auto slash = platform_.executablePath.rfind('/');
  return slash == std::string::npos ? std::string() : platform_.executablePath.substr(0, slash + 1);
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

void TMainForm::HideMainWindow() {
  ui_->MenuOcultar->setEnabled(false);
  hide();
  ui_->MenuMostrar->setEnabled(true);
}

// Where no viewer takes the compiled help, the same pages open in the browser.
void TMainForm::OpenHelp() { platform_.opener->Open("Vorn.chm", ExecutableFolder(), "help/index.html"); }

void TMainForm::HandleQueryEndSession() { Quitting = true; }

void TMainForm::EndSession() {
  HandleQueryEndSession();
  close();
}

void TMainForm::Configurar1Click() { ShowMainWindow(); }
void TMainForm::MenuMostrarClick() { ShowMainWindow(); }
void TMainForm::MenuOcultarClick() { HideMainWindow(); }
void TMainForm::btAjudaClick() { OpenHelp(); }

void TMainForm::btCloseClick() {
  LoadOptions();
  close();
}

void TMainForm::Sair1Click() {
  Quitting = true;
  close();
}

void TMainForm::FormShow() {
  ui_->MenuOcultar->setEnabled(true);
  ui_->MenuMostrar->setEnabled(false);
}

// The capture objects go with the window; ending the program is the entry's
// business (Sair and the session's end have already ended the event loop).
void TMainForm::FormDestroy() {
  ScreenCanvas.reset();
  CaptureImage = {};
  Jpeg.reset();
}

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
  if (Quitting) {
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
  // the screen is copied.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CaptureScreen(true);
}

void TMainForm::Capturar1Click() {
  // The menu must be off the screen before the grab: close it, let the event
  // loop hand that to the display, and give what was beneath 50 ms to repaint.
  Menu->hide();
  QTimer::singleShot(50, this, [this] { Guarded([this] { CaptureScreen(true); }); });
}

void TMainForm::CaptureScreen(bool signal) {
  // A capture asked for while one is under way (the desktop portal's wait lets
  // the tray and timers through) waits its turn, as a message would.
  if (capturing_) {
    waitingCaptures_.push_back(signal);
    return;
  }
  capturing_ = true;
  struct Finished {
    TMainForm* form;
    ~Finished() {
      form->capturing_ = false;
      form->RunWaitingCapture();
    }
  } finished{this};
  if (signal) platform_.signal->Start();
  CaptureImage = ScreenCanvas->Grab();
  jpegQuality_ = std::clamp(ui_->edQualidade->Value(), 0, 100);
  SaveCapture();
}

void TMainForm::RunWaitingCapture() {
  if (waitingCaptures_.empty()) return;
  QTimer::singleShot(0, this, [this] {
    // Not while an error box of the capture before is up: it would be in the picture.
    if (QApplication::activeModalWidget()) return QTimer::singleShot(100, this, [this] { RunWaitingCapture(); });
    if (waitingCaptures_.empty() || capturing_) return;
    const bool signal = waitingCaptures_.front();
    waitingCaptures_.pop_front();
    Guarded([&] { CaptureScreen(signal); });
  });
}

void TMainForm::SaveCapture() {
  SaveNumberedFile(ui_->edDestino->Bytes(), NextIndex, [this] { return Jpeg->Encode(CaptureImage, jpegQuality_); });
}

// Folder chooser ---------------------------------------------------------

void TMainForm::SelDirDestino() {
  const std::string folder = SelectFolder(ui_->edDestino->Bytes(), *platform_.drives);
  if (!folder.empty()) ui_->edDestino->SetBytes(folder);
  // Numbering starts again from 00000000.jpg, also after a cancel.
  NextIndex = 0;
}

// Options ----------------------------------------------------------------

void TMainForm::LoadOptions() {
  const StoredOptions options =
      ReadOptions(OptionsFilePath(platform_.executablePath), platform_.documents->PersonalFolder());
  if (!options.ignored.empty()) std::fprintf(stderr, "%s\n", options.ignored.c_str());
  ui_->edDestino->SetBytes(options.destination);
  ui_->edQualidade->SetValue(options.quality);
}

void TMainForm::SaveOptions() {
  WriteOptions(OptionsFilePath(platform_.executablePath), ui_->edDestino->Bytes(), ui_->edQualidade->Value());
}

void TMainForm::btSalvarClick() { SaveOptions(); }

// Until the options are first saved, every start opens the help.
void TMainForm::FormCreate() {
  if (!OptionsFileExists(platform_.executablePath)) OpenHelp();
}
