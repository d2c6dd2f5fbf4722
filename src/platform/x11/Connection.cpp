// Apart from the display's other services, which bring Xlib: a capture
// without the toolkit asks this alone.
#include "platform/x11/X11.h"
#include "platform/x11/XcbConnection.h"

namespace x11 {
bool DisplayOpens() { return bool(ConnectDisplay(nullptr)); }
}  // namespace x11
