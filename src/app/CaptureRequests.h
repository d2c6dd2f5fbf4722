#pragma once

// The command line's captures as the program carries them out: requests from
// outside handed to the window's capture service, and the one capture a
// command makes itself when no copy runs.
#include <memory>
#include <string>

#include "platform/CaptureChannel.h"
#include "ui/common/MainFormHandlers.h"
#include "ui/common/MainFormPlatform.h"

// From now on `vorn --capture` and `vorn --settings` reach the window *form
// points to, through the UI's event loop; requests that come once *form is null (the window has
// gone) are dropped, which tells the requester Vorn ended. Returns "" when
// listening, else why not.
std::string ServeCaptureRequests(CaptureChannel& channel, const std::shared_ptr<MainFormHandlers*>& form);

// One capture in this process, without a window or a tray icon, with the
// options a start would read. Its signal goes on in a process of its own
// where the platform can make one (the requester may end at once), else it
// is over when this returns. Made once, in a process that ends after it:
// what the capture holds stays until that end.
CaptureAnswer CaptureOnce(MainFormPlatform platform);

// What a command says where there is no display at all.
inline constexpr const char* kNoDisplay = "no display to run on (DISPLAY is not set or cannot be opened)";
