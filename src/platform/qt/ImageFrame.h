#pragma once

// What the back ends that receive their picture as a QImage (the desktop
// portal, KWin) share.
#include <QImage>
#include <string>

#include "core/Exception.h"
#include "core/Frame.h"

namespace qtimage {

// "Canvas does not allow drawing (<reason>)".
[[noreturn]] inline void CannotDraw(const std::string& reason) {
  throw Exception(std::string(kNoCanvas) + " (" + reason + ")");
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
