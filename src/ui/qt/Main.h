#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/common/MainFormHandlers.h"

class QAction;
class QMenu;
class MenuWindow;
class NotifyIcon;
namespace Ui {
class MainForm;
}

// The configuration window, hidden until asked for, and the tray icon with its
// menu, on Qt. Its controls, the tray icon and the menu are found by their
// names (edDestino, btSalvar, TrayIcon, Menu, ...); what it does is MainFormLogic's.
class TMainForm : public QDialog, public MainFormHandlers {
  Q_OBJECT
public:
  explicit TMainForm(MainFormPlatform platform, QWidget* owner = nullptr);
  ~TMainForm() override;

  void ShowMainWindow() override;
  void HideMainWindow() override;
  void BringToFront() override;
  // Quitting from outside: as the session-end query, then close.
  void EndSession();
  // The icon theme's icon, where the desktop has one, in place of the
  // program's own pictures, on the window and in the tray.
  void UseThemedIcon();

  void TrayIconDblClick() override;
  void Capturar1Click() override;
  void FormShow() override;

protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

  void CloseWindow() override { close(); }
  std::string Destination() const override;
  int Quality() const override;
  void Fill(const std::string& destination, int quality) override;
  std::string ChooseFolder(const std::string& current) override;

private:
  // Names and describes the controls for screen readers.
  void Describe();
  // Connects a signal to a handler that runs under the error guard.
  template <typename Sender, typename Signal, typename Handler>
  void Bind(Sender* sender, Signal signal, Handler handler);

  std::unique_ptr<Ui::MainForm> ui_;
  std::unique_ptr<QObject> handlers_;  // the handlers' connections end with it
  NotifyIcon* trayIcon_ = nullptr;
  QMenu* menu_ = nullptr;
  std::unique_ptr<MenuWindow> menuWindow_;  // goes before the actions it shows
};
