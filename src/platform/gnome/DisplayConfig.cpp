// The monitors through org.gnome.Mutter.DisplayConfig GetCurrentState:
//   (u serial,
//    a((ssss) a(siiddada{sv}) a{sv})          physical monitors and their modes
//    a(iiduba(ssss)a{sv})                      logical monitors
//    a{sv})                                    properties (layout-mode)
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QVariantMap>
#include <algorithm>
#include <memory>

#include "platform/gnome/Gnome.h"

namespace {

// Mutter's layout modes: logical monitors measured in logical pixels (the mode
// divided by the scale), or in the mode's own pixels.
constexpr uint kLayoutLogical = 1;

// One logical monitor as the reply describes it. The reply gives no size for it, so
// CurrentMonitors works that out from the current mode of connector, the transform and the scale.
struct Logical {
  int x = 0, y = 0;
  double scale = 1;
  uint transform = 0;
  bool primary = false;
  QString connector;  // its first monitor's
};

// Takes one (ssss) from the stream and keeps its first string, the key that joins logical monitors
// to their modes. Reading moves the argument's position even though it is passed as const.
QString ReadMonitorSpec(const QDBusArgument& in) {
  QString connector, vendor, product, serial;
  in.beginStructure();
  in >> connector >> vendor >> product >> serial;
  in.endStructure();
  return connector;
}

QVariantMap ReadProperties(const QDBusArgument& in) {
  QVariantMap properties;
  in >> properties;
  return properties;
}

// The current mode of each monitor, by connector.
QMap<QString, QSize> ReadMonitors(const QDBusArgument& in) {
  // A monitor without a current mode gets no entry.
  QMap<QString, QSize> current;
  in.beginArray();
  while (!in.atEnd()) {
    in.beginStructure();
    const QString connector = ReadMonitorSpec(in);
    in.beginArray();
    while (!in.atEnd()) {
      QString id;
      int width = 0, height = 0;
      double refresh = 0, preferredScale = 0;
      QList<double> scales;
      // The properties that hold is-current come last in a mode, so the fields before them are
      // read first, in the signature's order.
      in.beginStructure();
      in >> id >> width >> height >> refresh >> preferredScale >> scales;
      const QVariantMap properties = ReadProperties(in);
      in.endStructure();
      if (properties.value("is-current").toBool()) current[connector] = QSize(width, height);
    }
    in.endArray();
    ReadProperties(in);
    in.endStructure();
  }
  in.endArray();
  return current;
}

QList<Logical> ReadLogicalMonitors(const QDBusArgument& in) {
  QList<Logical> logical;
  in.beginArray();
  while (!in.atEnd()) {
    Logical l;
    in.beginStructure();
    in >> l.x >> l.y >> l.scale >> l.transform >> l.primary;
    in.beginArray();
    while (!in.atEnd()) {
      const QString connector = ReadMonitorSpec(in);
      // Mirrored monitors share one logical monitor; the first one listed stands for them all.
      if (l.connector.isEmpty()) l.connector = connector;
    }
    in.endArray();
    ReadProperties(in);
    in.endStructure();
    logical.append(l);
  }
  in.endArray();
  return logical;
}

// Qt may hand over a dictionary still packed as a QDBusArgument or already as a map; both end up
// as a map here.
QVariantMap AsProperties(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return ReadProperties(value.value<QDBusArgument>());
  return value.toMap();
}

const QString kPath = "/org/gnome/Mutter/DisplayConfig";
const QString kInterface = "org.gnome.Mutter.DisplayConfig";

}  // namespace

// Notes that Mutter said the monitors changed.
class MonitorsChange : public QObject {
  Q_OBJECT
public:
  bool changed = false;

public slots:
  void Changed() { changed = true; }
};

namespace gnome {

std::optional<Monitors> CurrentMonitors() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  const QDBusMessage call = QDBusMessage::createMethodCall(kInterface, kPath, kInterface, "GetCurrentState");
  const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage ||
      reply.signature() != "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}")
    return std::nullopt;
  const QList<QVariant> arguments = reply.arguments();
  const QMap<QString, QSize> modes = ReadMonitors(arguments.at(1).value<QDBusArgument>());
  const QList<Logical> logical = ReadLogicalMonitors(arguments.at(2).value<QDBusArgument>());
  const bool logicalLayout = AsProperties(arguments.at(3)).value("layout-mode").toUInt() == kLayoutLogical;

  Monitors monitors;
  QRect desktop;
  for (const Logical& l : logical) {
    QSize size = modes.value(l.connector);
    // Turned a quarter (the odd transforms, flipped or not): width and height trade places.
    if (l.transform % 2 == 1) size.transpose();
    const QSize pixels = size;
    if (logicalLayout && l.scale > 0) size = QSize(qRound(size.width() / l.scale), qRound(size.height() / l.scale));
    const QRect area(l.x, l.y, size.width(), size.height());
    desktop = desktop.united(area);
    if (l.primary) {
      monitors.primaryName = l.connector.toStdString();
      monitors.layout.primary = {area.x(), area.y(), area.width(), area.height()};
      monitors.layout.primaryPixelWidth = pixels.width();
      monitors.layout.primaryPixelHeight = pixels.height();
    }
  }
  if (monitors.primaryName.empty()) return std::nullopt;
  monitors.layout.desktop = {desktop.x(), desktop.y(), desktop.width(), desktop.height()};
  return monitors;
}

std::function<std::optional<Monitors>()> FollowMonitors() {
  const auto change = std::make_shared<MonitorsChange>();
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Followed before the first question, so that no change after its answer
  // is missed. From any sender: one named by its well-known name would first
  // be looked up, a call more on the bus.
  const bool followed =
      bus.isConnected() && bus.connect(QString(), kPath, kInterface, "MonitorsChanged", change.get(), SLOT(Changed()));
  return [change, followed, known = std::optional<Monitors>()]() mutable {
    if (!followed || !known || change->changed) {
      change->changed = false;
      known = CurrentMonitors();
    }
    return known;
  };
}

}  // namespace gnome

#include "DisplayConfig.moc"
