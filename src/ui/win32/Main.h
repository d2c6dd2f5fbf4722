#pragma once

// The configuration window and the tray icon of the Windows build.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ui/common/MainFormHandlers.h"
#include "ui/win32/Win32Ui.h"

// The window's controls and menu items, by name.
enum MainFormControl : int {
  Label1 = 1001,
  edDestino,
  btSelDir,
  Label2,
  edQualidade,
  edQualidadeButtons,
  btSalvar,
  btClose,
  btAjuda,
  Capturar1 = 2001,
  Configurar1,
  Ajuda1,
  MenuMostrar,
  MenuOcultar,
  Sair1,
};

// The notifications of the tray icon reach the window as this message.
constexpr UINT WM_TRAYICON = WM_APP + 1;

class TMainForm : public MainFormHandlers {
public:
  // Builds the window hidden, loads the options and shows the tray icon;
  // throws Exception when the shell takes no icon.
  explicit TMainForm(MainFormPlatform platform);
  ~TMainForm() override;

  HWND Handle() const { return window_; }
  // Every message of the window but WM_INITDIALOG (see FormDialogProc).
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  HWND Control(int id) const { return ::GetDlgItem(window_, id); }
  HMENU Menu() const { return menu_; }
  // The window's part of the message loop: F1 and the dialog keys. True when
  // msg was taken and needs no dispatch.
  bool PreTranslateMessage(MSG& msg);

  void ShowMainWindow() override;
  void HideMainWindow() override;
  void BringToFront() override;
  void TrayIconDblClick() override;
  void Capturar1Click() override;
  void FormShow() override;
  void FormClose();

protected:
  void CloseWindow() override { FormClose(); }
  std::string Destination() const override;
  int Quality() const override;
  void Fill(const std::string& destination, int quality) override;
  std::string ChooseFolder(const std::string& current) override;

private:
  static LRESULT CALLBACK DestinationProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR form);
  void Command(int id, int code);
  void TrayNotification(UINT mouseMessage);
  void ShowTrayMenu();
  bool AddTrayIcon();
  void RemoveTrayIcon();
  void Layout(int dpi);
  // The controls, the menu and the options in them, behind the tray icon.
  void CreateParts();
  // Gives back what the window holds of the system (window, menu, font).
  void DestroyWindowParts();

  HWND window_ = nullptr;
  // The tray icon's window: hidden, it passes the icon's notifications on to window_.
  HWND iconOwner_ = nullptr;
  HMENU menu_ = nullptr;
  HICON smallIcon_ = nullptr;
  HFONT font_ = nullptr;
  std::unique_ptr<win32ui::SpinEdit> quality_;
  UINT taskbarCreated_ = 0;
  bool trayIconShown_ = false;
  // The button-up that ends a double click opens no menu.
  bool endingDoubleClick_ = false;
  bool shownBefore_ = false;
};

// Runs the message loop for form until the program is told to end.
void RunMessageLoop(TMainForm& form);
