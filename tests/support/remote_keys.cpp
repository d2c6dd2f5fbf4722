// Presses keys in a GNOME Shell session as its user would, through Mutter's
// remote desktop service (the session lives as long as this client's bus
// connection, so one process opens it, types and closes it).
// Usage: remote_keys KEYSYM... (hexadecimal X keysyms, e.g. ff0d for Return)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThread>
#include <cstdio>

namespace {

QDBusMessage Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", path, interface, method);
  call.setArguments(args);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

bool Failed(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ErrorMessage) return false;
  std::fprintf(stderr, "remote_keys: %s\n", qPrintable(reply.errorMessage()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QDBusMessage created =
      Call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession");
  if (Failed(created)) return 1;
  const QString session = created.arguments().value(0).value<QDBusObjectPath>().path();
  const QString interface = "org.gnome.Mutter.RemoteDesktop.Session";
  if (Failed(Call(session, interface, "Start"))) return 1;
  for (int i = 1; i < argc; ++i) {
    const uint keysym = QString(argv[i]).toUInt(nullptr, 16);
    for (bool pressed : {true, false}) {
      if (Failed(Call(session, interface, "NotifyKeyboardKeysym", {keysym, pressed}))) return 1;
      QThread::msleep(50);
    }
  }
  Call(session, interface, "Stop");
  return 0;
}
