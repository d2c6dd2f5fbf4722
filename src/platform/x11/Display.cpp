#include "platform/Display.h"

#include "platform/x11/XcbConnection.h"

bool DisplayAvailable() { return ConnectDisplay(nullptr) != nullptr; }
