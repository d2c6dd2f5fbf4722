#include "platform/ScreenGrabber.h"

#include <windows.h>

#include "core/Exception.h"
#include "platform/win32/Win32.h"

namespace {

[[noreturn]] void CannotDraw() { throw Exception(kNoCanvas); }

// The primary screen copied with BitBlt into a 32-bit top-down DIB section,
// which is kept while the screen's size stays. Its rows are blue, green, red,
// unused: what the encoder takes.
class GdiGrabber : public ScreenGrabber {
public:
  ~GdiGrabber() override { Release(); }

  Frame Grab() override {
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    if (width <= 0 || height <= 0) CannotDraw();
    HDC screen = ::GetDC(nullptr);
    if (!screen) CannotDraw();
    // A failed Allocate leaves both sizes at 0, so the next Grab tries to allocate again.
    if ((width != width_ || height != height_) && !Allocate(screen, width, height)) {
      ::ReleaseDC(nullptr, screen);
      CannotDraw();
    }
    const bool copied = ::BitBlt(memory_, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    ::ReleaseDC(nullptr, screen);
    if (!copied) CannotDraw();
    ::GdiFlush();
    // 32-bit rows need no padding: a width of 1920 gives 7680 bytes a row.
    return {width, height, std::size_t(width) * 4, static_cast<const std::uint8_t*>(bits_), {}};
  }

  void ReleaseBuffers() override { Release(); }

private:
  bool Allocate(HDC screen, int width, int height) {
    Release();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    memory_ = ::CreateCompatibleDC(screen);
    if (!bitmap_ || !memory_ || !bits_) {
      Release();
      return false;
    }
    previous_ = ::SelectObject(memory_, bitmap_);
    width_ = width;
    height_ = height;
    return true;
  }

  void Release() {
    if (memory_) {
      // GDI does not delete a bitmap that is still selected into a device context, so the context
      // gets its first one back.
      if (previous_) ::SelectObject(memory_, previous_);
      ::DeleteDC(memory_);
    }
    if (bitmap_) ::DeleteObject(bitmap_);
    memory_ = nullptr;
    bitmap_ = nullptr;
    previous_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
  }

  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace

namespace win32 {
std::unique_ptr<ScreenGrabber> CreateScreenGrabber() { return std::make_unique<GdiGrabber>(); }
}  // namespace win32
