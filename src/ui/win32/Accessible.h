#pragma once

// What screen readers hear of the Win32 controls (through MSAA, and UI
// Automation's bridge to it): a name and a description of our own where the
// control's text says too little, the rest as the system's own proxy tells.
#include <windows.h>

#include <string>

namespace win32ui {

// From now on control answers screen readers with name (when not empty) and
// description; what else they ask goes to the system's own proxy. A list
// box's entries are named by their text after two spaces a level, the level
// being the entry's item data (from 0), and described by their level.
void Describe(HWND control, const std::string& name, const std::string& description, bool levelledEntries = false);
// The description, later (a control Describe has made answer).
void Redescribe(HWND control, const std::string& description);

}  // namespace win32ui
