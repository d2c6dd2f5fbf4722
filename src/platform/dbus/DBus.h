#pragma once

#include <memory>

class TrayHost;

namespace dbus {

// Whether the session bus has a StatusNotifierItem host (the tray of many
// desktops): a StatusNotifierWatcher that reports a registered host.
bool StatusNotifierHostPresent();

// Waits for a StatusNotifierItem host alone, asking twice a second (Wayland
// sessions have no XEmbed trays).
std::unique_ptr<TrayHost> CreateTrayHost();

}  // namespace dbus
