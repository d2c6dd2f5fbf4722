// The X11 back end against a real X server (Xvfb) and a real tray host.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
// The header uses the C++ keyword "explicit" as a plain C name, so it is renamed for this one
// include. The #undef must follow at once, or later headers would lose the keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "Process.h"
#include "VirtualDesktop.h"
#include "core/Exception.h"
#include "platform/CaptureSignal.h"
#include "platform/ScreenGrabber.h"
#include "platform/TrayHost.h"
#include "platform/x11/X11.h"
#include "platform/x11/XcbConnection.h"

namespace {

using Clock = std::chrono::steady_clock;

// The test's own connection to the display, owned as the program owns its.
struct Connection {
  // The order of these members matters: c is borrowed from owner, and screen points into the setup
  // data held by that connection. Neither may outlive owner.
  XcbConnectionPtr owner = ConnectDisplay(nullptr);
  xcb_connection_t* c = owner.get();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  void Sync() { SyncConnection(c); }
};

struct Box {
  int x, y, w, h;
  uint32_t rgb;
};

// Override-redirect windows filled with a solid colour by the server itself.
xcb_window_t ShowBox(Connection& x, const Box& b) {
  const xcb_window_t w = xcb_generate_id(x.c);
  // The values must stand in the order of their mask bits, background pixel before
  // override-redirect. The colour goes to the server as a raw pixel value, so on a screen whose
  // pixels are not 0xRRGGBB the caller has to convert it first.
  const uint32_t values[] = {b.rgb, 1};
  xcb_create_window(x.c, XCB_COPY_FROM_PARENT, w, x.screen->root, int16_t(b.x), int16_t(b.y), uint16_t(b.w),
                    uint16_t(b.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(x.c, w);
  x.Sync();
  return w;
}

// Puts the blue, green, red byte order back into 0xRRGGBB: the bytes 56 34 12 give 0x123456. Rows
// are stepped by the stride, which need not be width times 4.
uint32_t PixelAt(const Frame& f, int x, int y) {
  const std::uint8_t* p = f.bgrx + std::size_t(y) * f.stride + std::size_t(x) * 4;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The ASSERTs leave only this helper, not the test that called it, but they keep the loops from
// reading outside a frame of the wrong size.
void ExpectScreen(const Frame& f, int width, int height, const std::vector<Box>& boxes) {
  f.WaitForRows(f.height);
  ASSERT_EQ(f.width, width);
  ASSERT_EQ(f.height, height);
  int mismatches = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t expected = 0;  // the black root
      // There is no break, so where boxes overlap the last in the list wins, as the window mapped
      // last lies on top.
      for (const auto& b : boxes)
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) expected = b.rgb;
      // The count rises only on a mismatch, and only the first four are printed; a wholly wrong
      // picture would otherwise give hundreds of thousands of messages.
      if (PixelAt(f, x, y) != expected && ++mismatches < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << PixelAt(f, x, y) << " != " << expected;
    }
  EXPECT_EQ(mismatches, 0);
}

// Defines a mode named after its size, attaches it to the output and switches to it. Only the
// switch has its exit code checked, so a mode that already exists does no harm; code starts at -1
// so that it cannot pass by default.
void SetScreenSize(int w, int h) {
  const std::string mode = "vorn" + std::to_string(w) + "x" + std::to_string(h);
  const std::string ws = std::to_string(w), hs = std::to_string(h);
  RunOutput({"xrandr", "--newmode", mode, "30", ws, ws, ws, ws, hs, hs, hs, hs});
  RunOutput({"xrandr", "--addmode", "screen", mode});
  int code = -1;
  RunOutput({"xrandr", "--output", "screen", "--mode", mode}, 10000, &code);
  ASSERT_EQ(code, 0);
}

}  // namespace

// A server of its own for each test: screen sizes and monitors that a test
// changes, and windows it leaves when it fails, go with it.
class X11Test : public ::testing::Test {
protected:
  void SetUp() override { desktop = new VirtualDesktop(false, 800, 600); }
  void TearDown() override {
    delete desktop;
    desktop = nullptr;
  }
  static inline VirtualDesktop* desktop = nullptr;
};

TEST_F(X11Test, TrayWaitEndsWhenAHostArrivesOrTimesOut) {
  auto start = Clock::now();
  EXPECT_EQ(x11::CreateTrayHost()->WaitForHost(300, {}), TrayWait::TimedOut);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));

  // Test children die with the thread that started them: this one stays until the end.
  std::promise<Clock::time_point> started;
  std::promise<void> done;
  std::thread later([&started, stop = done.get_future()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    desktop->StartTray();
    started.set_value(Clock::now());
    stop.wait();
    desktop->StopTray();
  });
  // The wait ends when the host comes, not at its bound: a minute, against the
  // few seconds a loaded machine may take to notice the host.
  EXPECT_EQ(x11::CreateTrayHost()->WaitForHost(60000, {}), TrayWait::Present);
  const auto ended = Clock::now();
  EXPECT_LT(ended - started.get_future().get(), std::chrono::seconds(10));
  EXPECT_EQ(x11::CreateTrayHost()->WaitForHost(0, {}), TrayWait::Present);
  done.set_value();
  later.join();
}

TEST_F(X11Test, GrabMatchesTheScreenPixelForPixelAndFollowsResizes) {
  Connection x;
  const std::vector<Box> boxes = {{0, 0, 40, 30, 0xff0000},
                                  {100, 50, 200, 120, 0x00ff00},
                                  {760, 570, 40, 30, 0x0000ff},
                                  {300, 300, 64, 64, 0x123456}};
  std::vector<xcb_window_t> windows;
  for (const auto& b : boxes) windows.push_back(ShowBox(x, b));

  auto grabber = x11::CreateScreenGrabber();
  ExpectScreen(grabber->Grab(), 800, 600, boxes);
  ExpectScreen(grabber->Grab(), 800, 600, boxes);  // again, with the same buffer

  SetScreenSize(640, 480);
  const std::vector<Box> visible = {boxes[0], boxes[1], boxes[3]};
  ExpectScreen(grabber->Grab(), 640, 480, visible);
  SetScreenSize(800, 600);
  ExpectScreen(grabber->Grab(), 800, 600, boxes);

  // Made ready after its memory went: for the size there (the screen as at
  // the grab, not as when made ready), and for a size that changes before
  // the grab.
  grabber->ReleaseBuffers();
  grabber->Prepare();
  std::vector<Box> later = boxes;
  later.push_back({500, 100, 80, 60, 0xff00ff});
  windows.push_back(ShowBox(x, later.back()));
  ExpectScreen(grabber->Grab(), 800, 600, later);
  xcb_destroy_window(x.c, windows.back());
  windows.pop_back();
  x.Sync();
  grabber->ReleaseBuffers();
  grabber->Prepare();
  SetScreenSize(640, 480);
  ExpectScreen(grabber->Grab(), 640, 480, visible);
  SetScreenSize(800, 600);
  for (auto w : windows) xcb_destroy_window(x.c, w);
  x.Sync();
}

TEST_F(X11Test, OnlyThePrimaryMonitorIsCaptured) {
  Connection x;
  const std::vector<Box> boxes = {{100, 100, 50, 50, 0xff0000}, {600, 200, 80, 40, 0x00ff00}};
  std::vector<xcb_window_t> windows;
  for (const auto& b : boxes) windows.push_back(ShowBox(x, b));
  int code = -1;
  // The geometry is width/millimetres x height/millimetres + x + y, and "none" ties the monitor to
  // no output. The star in the next call makes that monitor the primary one.
  RunOutput({"xrandr", "--setmonitor", "Left", "500/130x600/160+0+0", "none"}, 10000, &code);
  ASSERT_EQ(code, 0);
  RunOutput({"xrandr", "--setmonitor", "*Right", "300/80x600/160+500+0", "none"}, 10000, &code);
  ASSERT_EQ(code, 0);

  // The right-hand monitor, with the green box 100 pixels in from its left edge.
  ExpectScreen(x11::CreateScreenGrabber()->Grab(), 300, 600, {{100, 200, 80, 40, 0x00ff00}});

  // With both monitors gone the whole screen is expected again, which also restores the shared
  // server for the next test.
  RunOutput({"xrandr", "--delmonitor", "Left"});
  RunOutput({"xrandr", "--delmonitor", "Right"});
  ExpectScreen(x11::CreateScreenGrabber()->Grab(), 800, 600, boxes);
  for (auto w : windows) xcb_destroy_window(x.c, w);
  x.Sync();
}

// A server without shared memory (a remote display, say) is read with plain requests.
TEST(X11WithoutSharedMemory, GrabMatchesTheScreen) {
  // The inner block ends before DISPLAY is put back, so the grabber and the connection go first,
  // then their server, and only then does the old value return.
  const std::string previous = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  {
    VirtualDesktop plain(false, 320, 200, {"-extension", "MIT-SHM"});
    Connection x;
    const std::vector<Box> boxes = {{10, 10, 100, 50, 0xabcdef}, {200, 150, 120, 50, 0x00ff80}};
    for (const auto& b : boxes) ShowBox(x, b);
    auto grabber = x11::CreateScreenGrabber();
    ExpectScreen(grabber->Grab(), 320, 200, boxes);
    ExpectScreen(grabber->Grab(), 320, 200, boxes);
  }
  ::setenv("DISPLAY", previous.c_str(), 1);
}

// Screens of other depths are converted from the layout their server describes;
// colours they can hold exactly come out exactly.
class X11Depths : public ::testing::TestWithParam<int> {};

TEST_P(X11Depths, GrabMatchesTheScreen) {
  const std::string previous = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  {
    VirtualDesktop deep(false, 320, 200, {}, GetParam());
    Connection x;
    // Without this check a server that came up at another depth would let the test pass without
    // testing the depth it is named for.
    ASSERT_EQ(x.screen->root_depth, GetParam());
    const std::vector<Box> boxes = {{10, 10, 100, 50, 0xff0000}, {200, 150, 120, 50, 0x00ff00},
                                    {0, 100, 40, 40, 0x0000ff},  {60, 120, 30, 30, 0xffffff},
                                    {280, 0, 40, 40, 0xff00ff},  {150, 20, 20, 20, 0xffff00}};
    for (const auto& b : boxes) {
      // The window's background is a pixel value of the screen's own kind.
      Box native = b;
      // Multiplying by 257 spreads 8 bits over the protocol's 16: 0xff becomes 65535 and 0 stays
      // 0. The server answers with the pixel value that stands for the colour on this screen.
      auto* colour =
          xcb_alloc_color_reply(x.c,
                                xcb_alloc_color(x.c, x.screen->default_colormap, uint16_t((b.rgb >> 16 & 0xff) * 257),
                                                uint16_t((b.rgb >> 8 & 0xff) * 257), uint16_t((b.rgb & 0xff) * 257)),
                                nullptr);
      ASSERT_NE(colour, nullptr);
      native.rgb = colour->pixel;
      free(colour);
      ShowBox(x, native);
    }
    auto grabber = x11::CreateScreenGrabber();
    // Compared with the RGB boxes, not the native pixel values, so the grabber's own conversion is
    // what is tested.
    ExpectScreen(grabber->Grab(), 320, 200, boxes);
    ExpectScreen(grabber->Grab(), 320, 200, boxes);
  }
  ::setenv("DISPLAY", previous.c_str(), 1);
}

// The generator names the cases by depth, such as depth8, instead of by position.
INSTANTIATE_TEST_SUITE_P(Depths, X11Depths, ::testing::Values(8, 16, 24, 30),
                         [](const auto& info) { return "depth" + std::to_string(info.param); });

TEST_F(X11Test, NoDisplayCannotDraw) {
  const std::string display = std::getenv("DISPLAY");
  ::setenv("DISPLAY", UnreachableDisplay().c_str(), 1);
  auto grabber = x11::CreateScreenGrabber();
  EXPECT_NO_THROW(grabber->Prepare());  // the grab is the one to say so
  try {
    grabber->Grab();
    ADD_FAILURE() << "grab without a display";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Canvas does not allow drawing");
  }
  ::setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(grabber->Grab().width, 800);  // and it recovers once the display is there
}

namespace {

// Watches what a capture signal does: key events on a focused window, bells and
// the Scroll Lock light.
struct SignalWatch {
  SignalWatch() {
    const uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
    window = xcb_generate_id(x.c);
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, window, x.screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      x.screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(x.c, window);
    // The window has to be mapped before it can take the focus; the server refuses focus for a
    // window that is not viewable.
    x.Sync();
    xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // The server expects this handshake before other XKB requests on the connection.
    free(xcb_xkb_use_extension_reply(x.c, xcb_xkb_use_extension(x.c, 1, 0), nullptr));
    xkbBase = xcb_get_extension_data(x.c, &xcb_xkb_id)->first_event;
    const uint16_t kinds = XCB_XKB_EVENT_TYPE_BELL_NOTIFY | XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY;
    // Passing the same mask as affected and as select-all asks for every detail of both event
    // kinds, so no detail list is needed.
    xcb_xkb_select_events(x.c, XCB_XKB_ID_USE_CORE_KBD, kinds, 0, kinds, 0, 0, nullptr);
    auto* atom = xcb_intern_atom_reply(x.c, xcb_intern_atom(x.c, 0, 11, "Scroll Lock"), nullptr);
    indicator = atom->atom;
    free(atom);
    Light();  // learns the light's index
    x.Sync();
  }
  ~SignalWatch() { xcb_destroy_window(x.c, window); }

  // Besides returning the state, this stores the light's index, which Drain needs to pick out its
  // changes. Without a reply it reports off and index 0.
  bool Light() {
    auto* r = xcb_xkb_get_named_indicator_reply(
        x.c,
        xcb_xkb_get_named_indicator(x.c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                    XCB_XKB_ID_DFLT_XI_ID, indicator),
        nullptr);
    const bool on = r && r->on;
    index = r ? r->ndx : 0;
    free(r);
    return on;
  }
  // Sets the state only and leaves the indicator's map alone. The change itself is recorded by
  // Drain, so call Reset before counting anything.
  void SetLight(bool on) {
    xcb_xkb_set_named_indicator(x.c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS, XCB_XKB_ID_DFLT_XI_ID,
                                indicator, 1, on, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    x.Sync();
    Drain();
  }
  void Drain() {
    // The sync comes first so that events caused by earlier requests are in the queue before it is
    // emptied.
    x.Sync();
    while (auto* e = xcb_poll_for_event(x.c)) {
      // The top bit only marks events sent by another client.
      const int type = e->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) ++presses;
      if (type == XCB_KEY_RELEASE) ++releases;
      if (type == xkbBase) {
        // All XKB events share one event code; the second byte tells which kind it is.
        const int xkbType = reinterpret_cast<uint8_t*>(e)[1];
        if (xkbType == XCB_XKB_BELL_NOTIFY) ++bells;
        if (xkbType == XCB_XKB_INDICATOR_STATE_NOTIFY) {
          auto* n = reinterpret_cast<xcb_xkb_indicator_state_notify_event_t*>(e);
          // Both fields are bit masks over all lights. With index 2, the mask is 4 and a state of
          // 4 records 1, a state of 0 records 0; changes of other lights are skipped.
          if (n->stateChanged & (1u << index)) lightChanges.push_back((n->state >> index) & 1);
        }
      }
      free(e);
    }
  }
  void Reset() {
    // Pending events are taken in before the counters are cleared, or they would count towards the
    // next signal.
    Drain();
    presses = releases = bells = 0;
    lightChanges.clear();
  }
  // Waits (at most 5 s) until that many key releases have come.
  bool WaitForReleases(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Drains before each poll, because events already read into the library's queue would not wake
    // it. The short poll timeout lets the deadline be checked even when nothing arrives.
    for (Drain(); releases < count; Drain()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p = {xcb_get_file_descriptor(x.c), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
    return true;
  }

  Connection x;
  xcb_window_t window;
  uint8_t xkbBase = 0;
  xcb_atom_t indicator;
  uint8_t index = 0;
  int presses = 0, releases = 0, bells = 0;
  std::vector<int> lightChanges;
};

}  // namespace

TEST_F(X11Test, SignalBeepsPressesScrollLockTwiceAndBlinksOnce) {
  SignalWatch watch;
  for (bool initially : {false, true}) {
    SCOPED_TRACE(initially ? "light on" : "light off");
    watch.SetLight(initially);
    ASSERT_EQ(watch.Light(), initially);
    watch.Reset();
    x11::CreateCaptureSignal()->Signal();
    watch.Drain();
    EXPECT_EQ(watch.bells, 1);
    EXPECT_EQ(watch.presses, 2);
    EXPECT_EQ(watch.releases, 2);
    // Two presses toggle the light and toggle it back: starting off gives {1, 0}, starting on
    // gives {0, 1}.
    EXPECT_EQ(watch.lightChanges, (std::vector<int>{!initially, initially}));
    EXPECT_EQ(watch.Light(), initially);
  }
  watch.SetLight(false);
}

// A signal made ready ahead (once or twice) is given once, at its Start; one
// made ready and never started is not given at all.
TEST_F(X11Test, SignalMadeReadyIsGivenOnceAtItsStart) {
  SignalWatch watch;
  watch.Reset();
  {
    auto signal = x11::CreateCaptureSignal();
    signal->Prepare();
    signal->Prepare();
    signal->Start();
    ASSERT_TRUE(watch.WaitForReleases(2));
    // Made ready again and left: the copy ends without it.
    signal->Prepare();
  }
  x11::CreateCaptureSignal()->Signal();
  watch.Drain();
  EXPECT_EQ(watch.bells, 2);
  EXPECT_EQ(watch.presses, 4);
  EXPECT_EQ(watch.releases, 4);
  EXPECT_FALSE(watch.Light());
}

TEST_F(X11Test, OverlappingSignalsEndAsTheyBegan) {
  SignalWatch watch;
  watch.Reset();
  std::thread first([] { x11::CreateCaptureSignal()->Signal(); });
  // The first signal has pressed Scroll Lock once and waits before its second press.
  EXPECT_TRUE(watch.WaitForReleases(1));
  // Starts while the first signal is between its presses. The wait above is an EXPECT so that a
  // timeout still reaches the joins.
  std::thread second([] { x11::CreateCaptureSignal()->Signal(); });
  first.join();
  second.join();
  watch.Drain();
  EXPECT_EQ(watch.bells, 2);
  EXPECT_EQ(watch.presses, 4);
  EXPECT_EQ(watch.releases, 4);
  EXPECT_FALSE(watch.Light());
  // front() and back() need a non-empty list. Only the ends are checked, since the order of the
  // presses in between depends on how the two threads interleave; four toggles in all end with the
  // light off.
  ASSERT_FALSE(watch.lightChanges.empty());
  EXPECT_EQ(watch.lightChanges.front(), 1);
  EXPECT_EQ(watch.lightChanges.back(), 0);
}
