// A screen through org.kde.KWin.ScreenShot2: KWin answers the call with the
// picture's geometry and then writes its pixels into the pipe it was given.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QVariantMap>
#include <cerrno>
#include <chrono>
#include <vector>

#include "core/Exception.h"
#include "os/posix/UniqueFd.h"
#include "platform/ScreenGrabber.h"
#include "platform/kwin/KWin.h"
#include "platform/qt/ImageFrame.h"

namespace {

const QString kService = "org.kde.KWin";
const QString kPath = "/org/kde/KWin/ScreenShot2";
const QString kInterface = "org.kde.KWin.ScreenShot2";
// KWin copies a screen in a few frames; one that has not answered by then will not.
constexpr int kTimeoutMs = 5000;

using qtimage::CannotDraw;

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  return int(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

// Reads exactly size bytes, or fails when the writer stops early or the time is up.
void ReadAll(int fd, unsigned char* data, std::size_t size, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    const int left = MsLeft(deadline);
    if (left <= 0) CannotDraw("KWin did not send the picture in time");
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) CannotDraw("KWin's picture ended early");
    done += std::size_t(got);
  }
}

class ScreenShot2Grabber : public ScreenGrabber {
public:
  ScreenShot2Grabber(std::function<std::string()> primary, std::unique_ptr<ScreenGrabber> otherwise)
      : primary_(std::move(primary)), otherwise_(std::move(otherwise)) {}

  Frame Grab() override {
    if (refused_ && otherwise_) return otherwise_->Grab();
    // Everything the capture asks of the desktop, which screen is primary
    // included, is inside the one bound.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) CannotDraw("no pipe for KWin's picture");
    os::UniqueFd reading(ends[0]);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CaptureScreen");
    call << QString::fromStdString(primary_ ? primary_() : std::string())
         << QVariantMap{{"include-cursor", false}, {"native-resolution", true}, {"include-decoration", false}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
    // The message holds its own copy of the writing end: once it is sent,
    // KWin's is the only one left, and its end is the picture's end.
    ::close(ends[1]);
    if (MsLeft(deadline) <= 0) CannotDraw("KWin did not answer in time");
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, MsLeft(deadline));
    call = QDBusMessage();
    if (reply.type() == QDBusMessage::ErrorMessage) {
      if (reply.errorName() == kInterface + ".Error.NoAuthorized" && otherwise_) {
        // This copy has no desktop file that KWin knows: the other way from now on.
        refused_ = true;
        return otherwise_->Grab();
      }
      CannotDraw(qtimage::BusFailure("KWin", QDBusError(reply), kTimeoutMs));
    }
    const QVariant answer = reply.arguments().value(0);
    const QVariantMap results =
        answer.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(answer.value<QDBusArgument>()) : answer.toMap();
    const int width = results.value("width").toInt(), height = results.value("height").toInt();
    const int stride = results.value("stride").toInt();
    const int format = results.value("format").toInt();
    if (results.value("type").toString() != "raw" || width <= 0 || height <= 0 || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats)
      CannotDraw("KWin's picture is of an unknown kind");
    const QImage::Format imageFormat = QImage::Format(format);
    if (stride < (width * QImage::toPixelFormat(imageFormat).bitsPerPixel() + 7) / 8)
      CannotDraw("KWin's picture is of an unknown kind");
    pixels_.resize(std::size_t(stride) * std::size_t(height));
    ReadAll(reading.Get(), pixels_.data(), pixels_.size(), deadline);

    const QImage picture(pixels_.data(), width, height, stride, imageFormat);
    return qtimage::ToFrame(picture, image_);
  }

  void ReleaseBuffers() override {
    pixels_ = decltype(pixels_)();  // assigning {} would keep the storage
    image_ = QImage();
    if (otherwise_) otherwise_->ReleaseBuffers();
  }

private:
  std::function<std::string()> primary_;
  std::unique_ptr<ScreenGrabber> otherwise_;
  bool refused_ = false;
  std::vector<unsigned char> pixels_;
  QImage image_;
};

}  // namespace

namespace kwin {

bool ScreenShotOffered() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kService)) return false;
  // KWin 5 has no version property: its description tells.
  const QDBusMessage reply =
      bus.call(QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Introspectable", "Introspect"),
               QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage &&
         reply.arguments().value(0).toString().contains("name=\"CaptureScreen\"");
}

std::unique_ptr<ScreenGrabber> CreateScreenShotGrabber(std::function<std::string()> primaryOutput,
                                                       std::unique_ptr<ScreenGrabber> otherwise) {
  return std::make_unique<ScreenShot2Grabber>(std::move(primaryOutput), std::move(otherwise));
}

}  // namespace kwin
