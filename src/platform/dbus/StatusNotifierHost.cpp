/*
 * Asks the session bus whether a StatusNotifierItem host can show tray icons, and whether that
 * host is GNOME Shell. The tray host keeps no state of its own: its wait repeats
 * StatusNotifierHostPresent until that succeeds, the caller interrupts or the time runs out, and
 * MissingHost makes the same check before it gives its hint. Without a session bus the checks
 * answer false and the hint stays empty.
 */
#include "platform/dbus/DBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include "platform/TrayHost.h"

namespace dbus {

bool StatusNotifierHostPresent() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered("org.kde.StatusNotifierWatcher")) return false;
  QDBusInterface watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                         bus);
  // A property that cannot be read comes back as an invalid QVariant, which counts as false.
  return watcher.property("IsStatusNotifierHostRegistered").toBool();
}

bool StatusNotifierHostReportsDoubleClicks() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // The watcher belongs to the panel that shows the icons: GNOME Shell's is
  // the shell itself.
  const QDBusReply<uint> pid = bus.interface()->servicePid("org.kde.StatusNotifierWatcher");
  if (!pid.isValid()) return false;
  QFile comm(QString("/proc/%1/comm").arg(pid.value()));
  if (!comm.open(QIODevice::ReadOnly)) return false;
  // The kernel ends comm with a newline, so it is trimmed before comparing.
  return comm.readLine().trimmed() == "gnome-shell";
}

namespace {

class StatusNotifierTrayHost : public TrayHost {
public:
  TrayWait WaitForHost(int timeoutMs, const std::function<bool()>& interrupted) override {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
      // Asked before the deadline is looked at, so a timeout of 0 still gets one check.
      if (StatusNotifierHostPresent()) return TrayWait::Present;
      if (interrupted && interrupted()) return TrayWait::Interrupted;
      if (deadline.hasExpired()) return TrayWait::TimedOut;
      // The last sleep is cut to the time left: 1200 ms gives sleeps of about 500, 500 and 200.
      QThread::msleep(std::min<qint64>(500, deadline.remainingTime()));
    }
  }
  std::string MissingHost() const override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered("org.gnome.Shell") || StatusNotifierHostPresent())
      return "";
    return "GNOME Shell shows tray icons only with the AppIndicator extension: install "
           "gnome-shell-extension-appindicator, turn it on in Extensions (or: gnome-extensions enable "
           "ubuntu-appindicators@ubuntu.com) and log in again";
  }
};

}  // namespace

std::unique_ptr<TrayHost> CreateTrayHost() { return std::make_unique<StatusNotifierTrayHost>(); }

}  // namespace dbus
