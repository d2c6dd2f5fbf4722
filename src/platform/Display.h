#pragma once

// Whether the desktop's display can be reached at all.
bool DisplayAvailable();
