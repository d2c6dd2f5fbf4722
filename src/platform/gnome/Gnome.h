#pragma once

// GNOME's own services on the session bus.
#include <functional>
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

// The monitors as they are now, as CurrentMonitors says them: Mutter is asked
// the first time, and again only once it has said that they changed (its
// MonitorsChanged signal, which comes with the toolkit's events, before any
// answer of the bus that followed the change), or where its last answer was
// none. Asked at each call where the signal cannot be followed.
std::function<std::optional<Monitors>()> FollowMonitors();

}  // namespace gnome
