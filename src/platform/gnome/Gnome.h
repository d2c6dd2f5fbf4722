#pragma once

// GNOME's own services on the session bus.
#include <optional>
#include <string>

#include "platform/portal/Portal.h"

namespace gnome {

// The monitors as GNOME lays them out (Mutter's DisplayConfig): the primary
// one's connector name and where it lies within the whole desktop.
struct Monitors {
  std::string primaryName;
  portal::Layout layout;
};

// Asked anew at each call; empty where Mutter does not answer on the bus.
std::optional<Monitors> CurrentMonitors();

}  // namespace gnome
