// The real program with a StatusNotifierItem tray instead of an XEmbed one: a
// private session bus and a watcher of the test's own that reports a host,
// registers items and activates them as such trays do, once per press.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QTest>
#include <filesystem>

#include "VirtualDesktop.h"
#include "VornRun.h"

class FakeWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)

public:
  bool IsStatusNotifierHostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }
  QStringList RegisteredStatusNotifierItems() const { return items; }
  QStringList items;

public slots:
  void RegisterStatusNotifierItem(const QString& service) { items << service; }
  void RegisterStatusNotifierHost(const QString&) {}

signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();
};

class TestSni : public QObject {
  Q_OBJECT

  void Activate(const QString& service) {
    QDBusInterface item(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", QDBusConnection::sessionBus());
    item.call(QDBus::NoBlock, "Activate", 0, 0);
  }

private slots:
  void docksLateAndTwoActivationsMakeOneCapture() {
    VornRun run;
    auto vorn = run.Start();
    QVERIFY(WaitsForATray());
    QVERIFY(vorn->Running());

    FakeWatcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerObject(
        "/StatusNotifierWatcher", &watcher,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals));
    QVERIFY(bus.registerService("org.kde.StatusNotifierWatcher"));
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.items.isEmpty(), 10000);
    const QString item = watcher.items.first();
    QVERIFY(VisibleWindows(vorn->Pid()).empty());  // no window: the tray shows the item

    const std::string home = run.Home();
    // One activation is a single click: nothing.
    Activate(item);
    QTest::qWait(1000);
    QCOMPARE(Captures(home), 0);

    // Two within the double-click interval: one capture.
    Activate(item);
    QTest::qWait(60);
    Activate(item);
    QTRY_COMPARE_WITH_TIMEOUT(Captures(home), 1, 10000);

    // Three (hosts that add one for the double press): still one capture.
    QTest::qWait(700);
    Activate(item);
    QTest::qWait(60);
    Activate(item);
    QTest::qWait(40);
    Activate(item);
    QTRY_COMPARE_WITH_TIMEOUT(Captures(home), 2, 10000);
    QTest::qWait(700);
    QCOMPARE(Captures(home), 2);

    // Double clicks in quick succession, presses 80 ms apart: each one captures.
    for (int i = 0; i < 8; ++i) {
      Activate(item);
      QTest::qWait(80);
      Activate(item);
      QTest::qWait(120);
    }
    QTRY_COMPARE_WITH_TIMEOUT(Captures(home), 10, 10000);
    QTest::qWait(700);
    QCOMPARE(Captures(home), 10);

    vorn->Signal(SIGTERM);
    QCOMPARE(vorn->Wait(5000), std::optional<int>(0));
    bus.unregisterService("org.kde.StatusNotifierWatcher");
  }
};

int main(int argc, char** argv) {
  VirtualDesktop desktop(false);
  TempDir busDir;
  const std::string address = "unix:path=" + busDir / "bus";
  Process bus({"dbus-daemon", "--session", "--nofork", "--address=" + address});
  if (!WaitUntil(10000, [&] { return std::filesystem::exists(busDir / "bus"); })) return 1;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  QCoreApplication app(argc, argv);
  TestSni test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_e2e_sni.moc"
