// The Wayland back end in a headless sway session of its own: the output as
// the compositor hands it out, and never the black root window of XWayland.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "ThrownMessage.h"
#include "WaylandSession.h"
#include "core/Exception.h"
#include "platform/ScreenGrabber.h"
#include "platform/wayland/Wayland.h"
#include "platform/x11/X11.h"

namespace {

// A binary PPM as grim writes it: "P6\nW H\n255\n" and RGB rows.
struct Ppm {
  int width = 0, height = 0;
  std::string rgb;
};

Ppm ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Ppm ppm;
  std::string magic;
  int maxValue = 0;
  in >> magic >> ppm.width >> ppm.height >> maxValue;
  in.get();
  ppm.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return ppm;
}

}  // namespace

TEST(Wayland, ScreencopyGivesTheOutputAsTheCompositorHandsItOut) {
  // The bar across the top tells top from bottom; the background tells the channels apart.
  WaylandSession session({.bar = true, .xwayland = false, .background = "#336699"});
  ASSERT_TRUE(session.Ready());
  EXPECT_TRUE(wayland::SessionAvailable());
  EXPECT_TRUE(wayland::ScreencopyAvailable());

  auto grabber = wayland::CreateScreencopyGrabber("HEADLESS-1");
  Frame frame = grabber->Grab();
  ASSERT_EQ(frame.width, 1920);
  ASSERT_EQ(frame.height, 1080);
  const std::uint8_t* middle = frame.bgrx + frame.stride * 540 + 960 * 4;
  EXPECT_EQ(middle[0], 0x99);
  EXPECT_EQ(middle[1], 0x66);
  EXPECT_EQ(middle[2], 0x33);

  // Every pixel equals what grim gets from the same compositor.
  const std::string ppm = session.Folder() + "/grim.ppm";
  RunOutput(session.AsSessionUser({"grim", "-t", "ppm", ppm}));
  const Ppm reference = ReadPpm(ppm);
  ASSERT_EQ(reference.width, 1920);
  ASSERT_EQ(reference.height, 1080);
  int differences = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const std::uint8_t* ours = frame.bgrx + frame.stride * y + std::size_t(x) * 4;
      const char* theirs = &reference.rgb[(std::size_t(y) * 1920 + x) * 3];
      differences += ours[2] != std::uint8_t(theirs[0]) || ours[1] != std::uint8_t(theirs[1]) ||
                     ours[0] != std::uint8_t(theirs[2]);
    }
  EXPECT_EQ(differences, 0);
  EXPECT_NE(frame.bgrx[frame.stride * 2 + 960 * 4], 0x99) << "the bar's row is at the top";

  // The buffer is reused, and a second grab sees the same output.
  const std::uint8_t* first = frame.bgrx;
  frame = grabber->Grab();
  EXPECT_EQ(frame.bgrx, first);
}

TEST(Wayland, NoCompositorNoPicture) {
  TempDir run;
  ::setenv("XDG_RUNTIME_DIR", run.Path().c_str(), 1);
  ::setenv("WAYLAND_DISPLAY", "vorn-no-such-compositor", 1);
  EXPECT_FALSE(wayland::SessionAvailable());
  EXPECT_FALSE(wayland::ScreencopyAvailable());
  EXPECT_EQ(ThrownMessage([] { wayland::CreateScreencopyGrabber()->Grab(); }), "Canvas does not allow drawing");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(Wayland, XWaylandsRootIsNeverGrabbed) {
  WaylandSession session({.bar = false, .xwayland = true});
  ASSERT_TRUE(session.Ready());
  ASSERT_FALSE(session.XDisplay().empty());
  // XWayland lets in the session's own user: the display is there, its picture is refused.
  EXPECT_TRUE(AsUnprivilegedUser([] {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool connected = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return connected && ThrownMessage([] { x11::CreateScreenGrabber()->Grab(); }) == "Canvas does not allow drawing";
  }));
}
