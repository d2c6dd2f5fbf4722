#pragma once

// Whether the session's D-Bus has a StatusNotifierItem host (the tray of many
// desktops): a StatusNotifierWatcher that reports a registered host.
bool StatusNotifierHostPresent();
