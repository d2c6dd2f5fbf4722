#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Fakes.h"
#include "platform/null/Null.h"
#include "platform/posix/Posix.h"
#include "platform/x11/X11.h"
#include "ui/qt/Main.h"

// A capture signal that only tells the test it was given.
class CallbackSignal : public CaptureSignal {
public:
  explicit CallbackSignal(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {}
  void Signal() override { onSignal_(); }
  void Start() override { onSignal_(); }

private:
  std::function<void()> onSignal_;
};

// The main window's services in tests: the real screen, folders and drives of
// the test's own desktop; what would reach outside it (the viewer, the bell) as
// the test hands in.
inline MainFormPlatform TestPlatform(const std::string& executablePath,
                                     std::unique_ptr<DocumentOpener> opener = std::make_unique<RecordingOpener>(),
                                     std::unique_ptr<CaptureSignal> signal = null::CreateCaptureSignal()) {
  MainFormPlatform platform;
  platform.screen = x11::CreateScreenGrabber();
  platform.signal = std::move(signal);
  platform.opener = std::move(opener);
  platform.documents = posix::CreateDocumentsFolder();
  platform.drives = posix::CreateMountPoints();
  platform.executablePath = executablePath;
  return platform;
}
