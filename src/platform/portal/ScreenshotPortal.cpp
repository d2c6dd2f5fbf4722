#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/Exception.h"
#include "os/FileSystem.h"
#include "platform/ScreenGrabber.h"
#include "platform/portal/PngPicture.h"
#include "platform/portal/Portal.h"
#include "platform/qt/ImageFrame.h"

namespace {

const QString kService = "org.freedesktop.portal.Desktop";
const QString kPath = "/org/freedesktop/portal/desktop";
const QString kScreenshot = "org.freedesktop.portal.Screenshot";

using qtimage::CannotDraw;

}  // namespace

// Receives the request's one Response signal.
class PortalResponse : public QObject {
  Q_OBJECT
public:
  bool answered = false;
  uint code = 2;
  QVariantMap results;

signals:
  void Done();

public slots:
  void Response(uint response, const QVariantMap& values) {
    answered = true;
    code = response;
    results = values;
    emit Done();
  }
};

// Waits on for the answer to a request whose wait is over: the picture the
// portal makes for it when the user answers late is removed, then this goes.
class LateAnswer : public QObject {
  Q_OBJECT
public:
  LateAnswer(const QDateTime& asked, QObject* parent) : QObject(parent), asked_(asked) {}

public slots:
  void Response(uint, const QVariantMap& values) {
    const QString file = QUrl(values.value("uri").toString()).toLocalFile();
    if (!file.isEmpty() && QFileInfo(file).lastModified() >= asked_) QFile::remove(file);
    deleteLater();
  }

private:
  QDateTime asked_;
};

namespace {

// What the desktop's portal keeps of the user's answer to "may programs take
// screenshots?" for programs outside a sandbox (whose application id is
// empty): nothing yet (the user will be asked), yes, no, or unknown.
enum class Permission { NotAsked, Yes, No, Unknown };

Permission StoredPermission(QDBusConnection& bus) {
  QDBusMessage lookup = QDBusMessage::createMethodCall("org.freedesktop.impl.portal.PermissionStore",
                                                       "/org/freedesktop/impl/portal/PermissionStore",
                                                       "org.freedesktop.impl.portal.PermissionStore", "Lookup");
  lookup << QString("screenshot") << QString("screenshot");
  const QDBusMessage reply = bus.call(lookup, QDBus::Block, 2000);
  if (reply.type() == QDBusMessage::ErrorMessage)
    return reply.errorName() == "org.freedesktop.portal.Error.NotFound" ? Permission::NotAsked : Permission::Unknown;
  const QVariant permissions = reply.arguments().value(0);
  if (!permissions.canConvert<QDBusArgument>()) return Permission::Unknown;
  QMap<QString, QStringList> table;
  permissions.value<QDBusArgument>() >> table;
  if (!table.contains(QString())) return Permission::NotAsked;
  const QStringList answer = table.value(QString());
  if (answer.contains("no")) return Permission::No;
  return answer.contains("yes") ? Permission::Yes : Permission::Unknown;
}

using qtimage::Seconds;

// How to be asked again once the desktop keeps a "no".
constexpr const char* kAskAgain =
    "To be asked again, run: gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore --object-path "
    "/org/freedesktop/impl/portal/PermissionStore --method "
    "org.freedesktop.impl.portal.PermissionStore.DeletePermission screenshot screenshot ''";

class ScreenshotGrabber : public ScreenGrabber {
public:
  ScreenshotGrabber(std::function<portal::Layout()> layout, int timeoutMs, int askTimeoutMs)
      : layout_(std::move(layout)), timeoutMs_(timeoutMs), askTimeoutMs_(askTimeoutMs) {}

  Frame Grab() override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) throw Exception(kNoCanvas);
    // The first time, a desktop whose portal asks (GNOME's) asks the user
    // whether Vorn may take pictures: the wait is then as long as a person
    // needs to read and answer. Elsewhere the portal answers by itself.
    const Permission permission = StoredPermission(bus);
    const bool userAsked = askTimeoutMs_ > 0 && permission == Permission::NotAsked;
    const int timeoutMs = userAsked ? std::max(askTimeoutMs_, timeoutMs_) : timeoutMs_;

    // The request's object path is known before the call: subscribing first
    // means an answer that comes at once is not missed.
    // Request paths are the sender's and the token's: a token is never used
    // twice on a connection, whichever grabber asks.
    static int requests = 0;
    const QString token = QString("vorn%1").arg(++requests);
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    const QString request = kPath + "/request/" + sender + "/" + token;
    PortalResponse response;
    bus.connect(kService, request, "org.freedesktop.portal.Request", "Response", &response,
                SLOT(Response(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenshot, "Screenshot");
    call << QString() << QVariantMap{{"handle_token", token}, {"interactive", false}, {"modal", false}};
    const QDateTime asked = QDateTime::currentDateTime().addSecs(-1);
    QEventLoop loop;
    QObject::connect(&response, &PortalResponse::Done, &loop, &QEventLoop::quit);
    // Precise: a coarse timer may end the wait up to 5 % early.
    QTimer::singleShot(timeoutMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
    // A call that fails (no portal on the bus, say) ends the wait at once.
    QDBusPendingCallWatcher watcher(pending);
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
      if (pending.isError()) loop.quit();
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // An answer that comes after the wait still leaves no picture behind.
    if (!response.answered)
      bus.connect(kService, request, "org.freedesktop.portal.Request", "Response",
                  new LateAnswer(asked, QCoreApplication::instance()), SLOT(Response(uint, QVariantMap)));
    bus.disconnect(kService, request, "org.freedesktop.portal.Request", "Response", &response,
                   SLOT(Response(uint, QVariantMap)));

    // A call that timed out is a portal that did not answer: said below, as
    // the wait that ran out.
    const QDBusError::ErrorType failure =
        pending.isFinished() && pending.isError() ? pending.error().type() : QDBusError::NoError;
    const bool timedOut =
        failure == QDBusError::NoReply || failure == QDBusError::Timeout || failure == QDBusError::TimedOut;
    if (failure != QDBusError::NoError && !timedOut) {
      switch (failure) {
        case QDBusError::ServiceUnknown:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod: throw Exception(kNoCanvas);  // no such portal
        default: CannotDraw(qtimage::BusFailure("the desktop portal", pending.error(), timeoutMs));
      }
    }
    if (!response.answered && userAsked)
      CannotDraw("the desktop's question whether Vorn may take screenshots was not answered in " + Seconds(timeoutMs));
    if (!response.answered) CannotDraw("the desktop portal did not answer in " + Seconds(timeoutMs));
    if (response.code != 0) {
      // GNOME keeps a "Deny" at once: the way back is given with this first refusal.
      if (userAsked)
        CannotDraw(
            StoredPermission(bus) == Permission::No
                ? std::string("screenshots were not allowed when the desktop asked, and it keeps that answer. ") +
                      kAskAgain
                : std::string("screenshots were not allowed when the desktop asked"));
      if (permission == Permission::No)
        CannotDraw(std::string("screenshots are not allowed for Vorn: the desktop keeps that answer from an earlier "
                               "question. ") +
                   kAskAgain);
      CannotDraw("the desktop portal refused");
    }

    const QString file = QUrl(response.results.value("uri").toString()).toLocalFile();
    QImage picture = Read(file);
    // The portal's file was made for this call: it goes.
    if (!file.isEmpty() && QFileInfo(file).lastModified() >= asked) QFile::remove(file);
    if (picture.isNull()) CannotDraw("the desktop portal's picture cannot be read");

    const portal::Layout layout = layout_ ? layout_() : portal::Layout{};
    const portal::Crop& primary = layout.primary;
    if (primary.width > 0 && primary.height > 0) {
      // Units of the layout to pixels of the picture.
      const double scale = layout.desktop.width > 0 ? double(picture.width()) / layout.desktop.width : 1.0;
      auto pixels = [scale](int units) { return int(std::lround(units * scale)); };
      const QRect part(pixels(primary.x - layout.desktop.x), pixels(primary.y - layout.desktop.y),
                       pixels(primary.width), pixels(primary.height));
      // One screen's desktop is the whole picture: it is taken as it is.
      if (part != picture.rect()) picture = picture.copy(part);
      // Drawn at another screen's scale: back to the primary's own pixels.
      const QSize own(layout.primaryPixelWidth, layout.primaryPixelHeight);
      if (!own.isEmpty() && picture.size() != own)
        picture = picture.scaled(own, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return qtimage::ToFrame(picture, image_);
  }

  void ReleaseBuffers() override {
    image_ = QImage();
    png_ = portal::PngPicture();
    file_ = std::string();
  }

private:
  // The portal's file, read once: the kinds of PNG the desktops write are
  // decoded here, any other by the toolkit. The picture may point into png_.
  QImage Read(const QString& path) {
    image_ = QImage();
    if (path.isEmpty() || os::ReadWholeFile(path.toStdString(), file_, kLargestFile)) return QImage();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file_.data());
    if (portal::DecodePng(bytes, file_.size(), png_))
      return QImage(png_.bgrx.data(), png_.width, png_.height, qsizetype(png_.width) * 4, QImage::Format_RGB32);
    return QImage::fromData(QByteArray::fromRawData(file_.data(), qsizetype(file_.size())));
  }

  // No screen's picture comes near: a file this large is not read.
  static constexpr std::size_t kLargestFile = std::size_t(1) << 30;

  std::function<portal::Layout()> layout_;
  int timeoutMs_, askTimeoutMs_;
  QImage image_;
  std::string file_;
  portal::PngPicture png_;
};

}  // namespace

namespace portal {

bool ScreenshotOffered() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
  get << kScreenshot << QString("version");
  const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

std::unique_ptr<ScreenGrabber> CreateScreenshotGrabber(std::function<Layout()> layout, int timeoutMs,
                                                       int askTimeoutMs) {
  return std::make_unique<ScreenshotGrabber>(std::move(layout), timeoutMs, askTimeoutMs);
}

}  // namespace portal

#include "ScreenshotPortal.moc"
