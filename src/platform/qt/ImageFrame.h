#pragma once

// What the back ends that receive their picture as a QImage (the desktop
// portal, KWin) share.
#include <QDBusError>
#include <QImage>
#include <QString>
#include <string>

#include "core/Exception.h"
#include "core/Frame.h"

namespace qtimage {

// "Canvas does not allow drawing (<reason>)".
[[noreturn]] inline void CannotDraw(const std::string& reason) {
  throw Exception(std::string(kNoCanvas) + " (" + reason + ")");
}

// A bound in milliseconds as the messages say it: "5 s", "1.5 s".
inline std::string Seconds(int ms) { return QString::number(ms / 1000.0, 'f', ms % 1000 ? 1 : 0).toStdString() + " s"; }

// A failed call to the desktop's service who, in the words of the other
// capture errors rather than the bus library's: it did not answer in time,
// is not running, or refused with the service's own error name.
inline std::string BusFailure(const std::string& who, const QDBusError& error, int timeoutMs) {
  switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut: return who + " did not answer in " + Seconds(timeoutMs);
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
    case QDBusError::NoServer: return who + " is not running";
    default: return who + " failed (" + error.name().toStdString() + ")";
  }
}

// The picture as a frame of four bytes a pixel, blue, green, red, unused, from
// the top down; kept holds the pixels, which the frame points into.
inline Frame ToFrame(const QImage& picture, QImage& kept) {
  kept = picture.convertToFormat(QImage::Format_RGB32);
  Frame frame;
  frame.width = kept.width();
  frame.height = kept.height();
  frame.stride = std::size_t(kept.bytesPerLine());
  frame.bgrx = kept.constBits();
  return frame;
}

}  // namespace qtimage
