#include "platform/null/Null.h"

#include "core/Exception.h"
#include "platform/CaptureChannel.h"
#include "platform/CaptureSignal.h"
#include "platform/DesktopDisplay.h"
#include "platform/DocumentOpener.h"
#include "platform/DocumentsFolder.h"
#include "platform/InstanceLock.h"
#include "platform/MountPoints.h"
#include "platform/ScreenGrabber.h"
#include "platform/TerminationSignals.h"
#include "platform/TrayHost.h"

namespace {

class NoScreen : public ScreenGrabber {
public:
  Frame Grab() override { throw Exception(kNoCanvas); }
};

class NoSignal : public CaptureSignal {
public:
  void Signal() override {}
  void Start() override {}
};

class NoLock : public InstanceLock {
public:
  bool Acquire(const std::string&) override { return true; }
  bool AcquireWithin(const std::string&, int) override { return true; }
  std::string Problem() const override { return ""; }
  void Release() override {}
};

class NoOpener : public DocumentOpener {
public:
  // The function is destroyed uncalled, so a caller must not wait for it.
  void Open(const std::string&, const std::string&, const std::string&, std::function<void()>) override {}
};

class NoDocuments : public DocumentsFolder {
public:
  // A caller has to test for the empty string before appending to it: "" + "/x" would name a file
  // in the root folder.
  std::string PersonalFolder() const override { return ""; }
  std::string SettingsFolder() const override { return ""; }
};

class NoDrives : public MountPoints {
public:
  std::vector<std::string> UserMountPoints() const override { return {}; }
};

class NoTray : public TrayHost {
public:
  // Returns without sleeping or calling the function, whatever bound is given.
  TrayWait WaitForHost(int, const std::function<bool()>&) override { return TrayWait::TimedOut; }
};

class NoTermination : public TerminationSignals {
public:
  void Catch() override {}
  void EndAtOnce() override {}
  bool Requested() const override { return false; }
  void Watch(std::function<void()>) override {}
};

class NoChannel : public CaptureChannel {
public:
  std::string Serve(std::function<void(std::shared_ptr<CaptureRequest>)>) override { return ""; }
  CaptureAnswer Ask(Asked, int, int) override { return {}; }
};

class NoDisplay : public DesktopDisplay {
public:
  bool Available() override { return false; }
  void FollowToolkitConnection(void*, Connection) override {}
  bool Lost(int) const override { return false; }
  void EndProcessWhenLost() override {}
};

}  // namespace

namespace null {
std::unique_ptr<ScreenGrabber> CreateScreenGrabber() { return std::make_unique<NoScreen>(); }
std::unique_ptr<CaptureSignal> CreateCaptureSignal() { return std::make_unique<NoSignal>(); }
std::unique_ptr<InstanceLock> CreateInstanceLock() { return std::make_unique<NoLock>(); }
std::unique_ptr<DocumentOpener> CreateDocumentOpener() { return std::make_unique<NoOpener>(); }
std::unique_ptr<DocumentsFolder> CreateDocumentsFolder() { return std::make_unique<NoDocuments>(); }
std::unique_ptr<MountPoints> CreateMountPoints() { return std::make_unique<NoDrives>(); }
std::unique_ptr<TrayHost> CreateTrayHost() { return std::make_unique<NoTray>(); }
std::unique_ptr<TerminationSignals> CreateTerminationSignals() { return std::make_unique<NoTermination>(); }
std::unique_ptr<DesktopDisplay> CreateDisplay() { return std::make_unique<NoDisplay>(); }
std::unique_ptr<CaptureChannel> CreateCaptureChannel() { return std::make_unique<NoChannel>(); }
}  // namespace null
