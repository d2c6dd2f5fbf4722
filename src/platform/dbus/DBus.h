#pragma once

namespace dbus {

// Whether the session bus has a StatusNotifierItem host (the tray of many
// desktops): a StatusNotifierWatcher that reports a registered host.
bool StatusNotifierHostPresent();

}  // namespace dbus
