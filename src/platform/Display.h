#pragma once

// Whether the desktop's display can be reached at all.
bool DisplayAvailable();

// Has onLost called, once, when the connection to the display breaks, and then
// ends the process with exit code 0 instead of the display library's own words
// and exit code.
void WhenDisplayLost(void (*onLost)());
