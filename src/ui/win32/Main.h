#pragma once

// The configuration window and the tray icon of the Windows build.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/Frame.h"
#include "core/JpegEncoder.h"
#include "ui/common/MainFormPlatform.h"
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

class TMainForm {
public:
  // Builds the window hidden, loads the options and shows the tray icon;
  // throws Exception when the shell takes no icon.
  explicit TMainForm(MainFormPlatform platform);
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  HWND Handle() const { return window_; }
  // Every message of the window but WM_INITDIALOG (see FormDialogProc).
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  HWND Control(int id) const { return ::GetDlgItem(window_, id); }
  HMENU Menu() const { return menu_; }
  // The window's part of the message loop: F1 and the dialog keys. True when
  // msg was taken and needs no dispatch.
  bool PreTranslateMessage(MSG& msg);

  void ShowMainWindow();
  void HideMainWindow();
  void OpenHelp();
  void HandleQueryEndSession();

  void CaptureScreen(bool signal);
  void SaveCapture();
  void LoadOptions();
  void SaveOptions();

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
  void FormClose();
  void FormDestroy();
  void SelDirDestino();

  bool Quitting = false;
  std::unique_ptr<ScreenGrabber> ScreenCanvas;
  Frame CaptureImage;
  std::unique_ptr<JpegEncoder> Jpeg;
  std::int32_t NextIndex = 0;

private:
  static LRESULT CALLBACK DestinationProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR form);
  void Command(int id, int code);
  void TrayNotification(UINT mouseMessage);
  void ShowTrayMenu();
  bool AddTrayIcon();
  void RemoveTrayIcon();
  void Layout(int dpi);
  std::string ExecutableFolder() const;

  MainFormPlatform platform_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  HFONT font_ = nullptr;
  std::unique_ptr<win32ui::SpinEdit> quality_;
  UINT taskbarCreated_ = 0;
  bool trayIconShown_ = false;
  bool shownBefore_ = false;
  int jpegQuality_ = 0;
};

// Runs the message loop for form until the program is told to end.
void RunMessageLoop(TMainForm& form);

// The full path of the running executable, as the system names it.
std::string ExecutablePath();
