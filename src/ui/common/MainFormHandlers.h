#pragma once

// The configuration window's handlers as the design names them, written once
// for both toolkits. Each toolkit's TMainForm derives from this, gives the
// few things only it can do (show and hide the window, close it, read and fill
// the destination field and the quality box, run the folder chooser) and the
// handlers whose timing is its own (the tray's double click, the menu's
// capture, the window being shown).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Exception.h"
#include "os/Clock.h"
#include "platform/CaptureChannel.h"
#include "ui/common/Guarded.h"
#include "ui/common/MainFormLogic.h"

class MainFormHandlers {
public:
  // Captures asked for from outside the window take its destination and quality.
  explicit MainFormHandlers(MainFormPlatform platform) : logic_(std::move(platform)) {
    logic_.Captures().OptionsInForce([this] { return CaptureOptions{Destination(), Quality()}; });
  }
  virtual ~MainFormHandlers() = default;
  MainFormHandlers(const MainFormHandlers&) = delete;
  MainFormHandlers& operator=(const MainFormHandlers&) = delete;

  virtual void ShowMainWindow() = 0;
  virtual void HideMainWindow() = 0;
  // Raises the shown window and gives it the keyboard.
  virtual void BringToFront() = 0;
  // When nothing could show the help, an error box says so.
  void OpenHelp() {
    logic_.OpenHelp([] { ShowExceptionLater(kHelpNotShown); });
  }
  // The session is ending (the session manager or the system asked).
  void HandleQueryEndSession() { logic_.Quit(); }

  // A capture follows the pause the trigger starts with (see CaptureService::Prepare).
  void PrepareCapture() { logic_.Captures().Prepare(); }
  // The trigger's pause, counted from since; the capture is made ready in it.
  void PauseBeforeCapture(std::chrono::steady_clock::time_point since, std::chrono::milliseconds pause) {
    PrepareCapture();
    os::SleepUntil(since + pause);
  }
  // A capture with the window's destination and quality (unsaved ones too).
  void CaptureScreen(bool signal) {
    logic_.Captures().Submit(signal ? CaptureService::Signal::Start : CaptureService::Signal::None,
                             CaptureOptions{Destination(), Quality()});
  }
  // A capture asked for from outside the window (`vorn --capture`): signalled
  // as "&Capturar" is, with the window's options in force when its turn comes.
  // The requester hears when it is taken and how it ended; one that has
  // gone by its turn (it gave up waiting, or was killed) has nothing captured.
  void CaptureForRequest(const std::shared_ptr<CaptureRequest>& request) {
    if (!request->Accepted()) return;
    const auto finished = [request](const CaptureOutcome& outcome) {
      request->Finished(outcome.written, outcome.written ? outcome.path : outcome.error);
    };
    const auto waiting = [request] { return request->Waiting(); };
    logic_.Captures().Submit(CaptureService::Signal::Start, std::nullopt, finished, waiting);
  }
  // `vorn --settings`: the window shown and brought to the front, where the
  // keyboard reaches it also when no tray icon can be; the requester hears
  // once it is.
  void ShowForRequest(const std::shared_ptr<CaptureRequest>& request) {
    Configurar1Click();
    BringToFront();
    request->Accepted();
  }
  void LoadOptions();
  void SaveOptions() { logic_.SaveOptions(Destination(), Quality()); }

  virtual void TrayIconDblClick() = 0;
  virtual void Capturar1Click() = 0;
  void Configurar1Click() { ShowMainWindow(); }
  void MenuMostrarClick() { ShowMainWindow(); }
  void MenuOcultarClick() { HideMainWindow(); }
  void btAjudaClick() { OpenHelp(); }
  // "&Fechar" forgets what was not saved.
  void btCloseClick();
  void btSalvarClick() { SaveOptions(); }
  void Sair1Click();
  void FormCreate() { logic_.FormCreate(); }
  virtual void FormShow() = 0;
  void FormDestroy() { logic_.FormDestroy(); }
  void SelDirDestino();

  bool Quitting() const { return logic_.Quitting(); }
  std::int32_t NextIndex() const { return logic_.NextIndex(); }

protected:
  // Every close of the window but by "Sai&r" and the session's end sends it
  // back to the tray; those end the message loop.
  virtual void CloseWindow() = 0;
  // The destination field and the quality box.
  virtual std::string Destination() const = 0;
  virtual int Quality() const = 0;
  virtual void Fill(const std::string& destination, int quality) = 0;
  // The folder chooser, started from current: the chosen destination, or ""
  // when the user cancels.
  virtual std::string ChooseFolder(const std::string& current) = 0;

  MainFormLogic& Logic() { return logic_; }

private:
  MainFormLogic logic_;
};
