#pragma once

// The platform's services, as the entry hands them out: which back ends exist is
// known here alone (one file per platform, chosen by the build).
#include <memory>
#include <string>

#include "platform/CaptureChannel.h"
#include "platform/DesktopDisplay.h"
#include "platform/InstanceLock.h"
#include "platform/TerminationSignals.h"
#include "platform/TrayHost.h"
#include "ui/common/MainFormPlatform.h"

struct EntryServices {
  std::unique_ptr<TerminationSignals> termination;
  std::unique_ptr<DesktopDisplay> display;
  std::unique_ptr<InstanceLock> lock;
  std::unique_ptr<TrayHost> tray;
  // Where `vorn --capture` reaches the running copy.
  std::unique_ptr<CaptureChannel> channel;
  // The toolkit's platforms to try, in order, unless the user named one
  // (QT_QPA_PLATFORM); empty for the toolkit's own choice.
  std::string toolkitPlatforms;
};

EntryServices CreateEntryServices();

// executablePath: where the options file and the help are looked for.
MainFormPlatform CreateMainFormPlatform(const std::string& executablePath);
