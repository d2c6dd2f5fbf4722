// The Windows screen grab under Wine on its own X server: windows of known
// colours come back pixel for pixel.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/Exception.h"
#include "platform/ScreenGrabber.h"
#include "platform/win32/Win32.h"

namespace {

struct Box {
  int x, y, w, h;
  COLORREF colour;
};

// The background brush belongs to the window class, which all boxes share. UpdateWindow therefore
// paints each box before the next call puts another colour in the class.
HWND ShowBox(const Box& b) {
  // A static local, so that the class is registered on the first call only; registering the same
  // name again would fail.
  static const ATOM kind = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "VornTestBox";
    return ::RegisterClassA(&wc);
  }();
  (void)kind;
  HWND window = ::CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "VornTestBox", "", WS_POPUP, b.x, b.y, b.w, b.h,
                                  nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
  ::SetClassLongPtrA(window, GCLP_HBRBACKGROUND, LONG_PTR(::CreateSolidBrush(b.colour)));
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  ::UpdateWindow(window);
  return window;
}

// Runs the message loop until the screen shows every box in its colour (for
// ten seconds at most); whether it does.
bool PumpUntilPainted(const std::vector<Box>& boxes) {
  const HDC screen = ::GetDC(nullptr);
  bool painted = false;
  for (const DWORD start = ::GetTickCount(); !painted && ::GetTickCount() - start < 10000;) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
    painted = std::all_of(boxes.begin(), boxes.end(),
                          [&](const Box& b) { return ::GetPixel(screen, b.x + b.w / 2, b.y + b.h / 2) == b.colour; });
    if (!painted) ::Sleep(10);
  }
  ::ReleaseDC(nullptr, screen);
  return painted;
}

// Rows lie stride bytes apart and pixels hold blue first, so the bytes 56 34 12 give RGB(0x12,
// 0x34, 0x56).
COLORREF PixelAt(const Frame& f, int x, int y) {
  const std::uint8_t* p = f.bgrx + std::size_t(y) * f.stride + std::size_t(x) * 4;
  return RGB(p[2], p[1], p[0]);
}

}  // namespace

TEST(Win32Screen, GrabMatchesWindowsOfKnownColours) {
  const std::vector<Box> boxes = {{40, 30, 120, 80, RGB(255, 0, 0)},
                                  {300, 200, 64, 64, RGB(0x12, 0x34, 0x56)},
                                  {500, 100, 90, 40, RGB(0, 255, 128)}};
  for (const Box& b : boxes) ShowBox(b);
  ASSERT_TRUE(PumpUntilPainted(boxes)) << "the boxes were not painted";
  auto grabber = win32::CreateScreenGrabber();
  for (int round = 0; round < 2; ++round) {  // the second time into the same bitmap
    const Frame frame = grabber->Grab();
    ASSERT_EQ(frame.width, ::GetSystemMetrics(SM_CXSCREEN));
    ASSERT_EQ(frame.height, ::GetSystemMetrics(SM_CYSCREEN));
    for (const Box& b : boxes) {
      int wrong = 0;
      for (int y = b.y + 2; y < b.y + b.h - 2; ++y)
        for (int x = b.x + 2; x < b.x + b.w - 2; ++x) wrong += PixelAt(frame, x, y) != b.colour;
      EXPECT_EQ(wrong, 0) << "box at " << b.x << "," << b.y << ": " << std::hex << PixelAt(frame, b.x + 5, b.y + 5);
    }
  }
}
