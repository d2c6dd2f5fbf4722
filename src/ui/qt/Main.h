#pragma once

#include <QDialog>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/Frame.h"
#include "core/JpegEncoder.h"
#include "ui/common/MainFormPlatform.h"

class QAction;
class QMenu;
class NotifyIcon;
namespace Ui {
class MainForm;
}

// The configuration window, hidden until asked for, and the tray icon with its
// menu. Its controls are found by their names (edDestino, btSalvar, ...).
class TMainForm : public QDialog {
  Q_OBJECT
public:
  explicit TMainForm(MainFormPlatform platform, QWidget* owner = nullptr);
  ~TMainForm() override;

  void ShowMainWindow();
  void HideMainWindow();
  void OpenHelp();
  // The session is ending (the session manager asked, or a termination signal).
  void HandleQueryEndSession();
  // Quitting from outside: as the session-end query, then close.
  void EndSession();

  void CaptureScreen(bool signal);
  void SaveCapture();
  void LoadOptions();
  void SaveOptions();

  // Handlers, named after the control and event they serve.
  void TrayIconDblClick();
  void Capturar1Click();
  void Configurar1Click();
  void MenuMostrarClick();
  void MenuOcultarClick();
  void btAjudaClick();
  void btCloseClick();
  void btSalvarClick();
  void Sair1Click();
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void SelDirDestino();

  NotifyIcon* TrayIcon = nullptr;
  QMenu* Menu = nullptr;
  QAction* N2 = nullptr;
  QAction* N3 = nullptr;

  bool Quitting = false;
  std::unique_ptr<ScreenGrabber> ScreenCanvas;
  Frame CaptureImage;
  std::unique_ptr<JpegEncoder> Jpeg;
  std::int32_t NextIndex = 0;

protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

private:
  std::string ExecutableFolder() const;
  // Runs the next capture that came while another was under way.
  void RunWaitingCapture();
  // Connects a signal to a handler that runs under the error guard.
  template <typename Sender, typename Signal>
  void Bind(Sender* sender, Signal signal, void (TMainForm::*handler)());

  std::unique_ptr<Ui::MainForm> ui_;
  MainFormPlatform platform_;
  int jpegQuality_ = 0;
  bool capturing_ = false;
  std::deque<bool> waitingCaptures_;  // whether each signals
};
