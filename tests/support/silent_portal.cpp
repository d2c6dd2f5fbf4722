// A desktop portal that offers Screenshot and never answers a request: the
// hostile peer of the capture's bounded wait. Runs until ended.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <cstdio>

class SilentPortal : public QDBusVirtualObject {
public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "Get") {
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(2)))));
      return true;
    }
    if (message.member() == "Screenshot") {
      // The request exists; its Response never comes.
      connection.send(message.createReply(
          QVariant::fromValue(QDBusObjectPath("/org/freedesktop/portal/desktop/request/silent/1"))));
      return true;
    }
    return false;
  }
};

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  SilentPortal portal;
  if (!bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal) ||
      !bus.registerService("org.freedesktop.portal.Desktop")) {
    std::fputs("silent_portal: cannot take the portal's name\n", stderr);
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  return application.exec();
}
