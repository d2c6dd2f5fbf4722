#pragma once

#include <memory>

class TrayHost;

namespace dbus {

// Whether the session bus has a StatusNotifierItem host (the tray of many
// desktops): a StatusNotifierWatcher that reports a registered host.
bool StatusNotifierHostPresent();

// Whether the StatusNotifierItem host reports a double click on an icon as one
// activation: GNOME Shell's AppIndicator extension opens the menu on a single
// click and activates the item once for a double click, where other hosts
// (KDE's panel, swaybar, waybar) activate it once a press.
bool StatusNotifierHostReportsDoubleClicks();

// Waits for a StatusNotifierItem host alone, asking twice a second (Wayland
// sessions have no XEmbed trays).
std::unique_ptr<TrayHost> CreateTrayHost();

}  // namespace dbus
