// The Wayland back end in a headless sway session of its own: the output as
// the compositor hands it out, and never the black root window of XWayland.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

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

// grim's picture of one output.
Ppm Grim(const WaylandSession& session, const std::string& output) {
  const std::string ppm = session.Folder() + "/grim.ppm";
  std::filesystem::remove(ppm);
  RunOutput(session.AsSessionUser({"grim", "-o", output, "-t", "ppm", ppm}));
  return ReadPpm(ppm);
}

// How many pixels of the frame differ from grim's picture; -1 when the sizes do.
int Differences(const Frame& frame, const Ppm& reference) {
  if (frame.width != reference.width || frame.height != reference.height) return -1;
  int differences = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const std::uint8_t* ours = frame.bgrx + frame.stride * y + std::size_t(x) * 4;
      const char* theirs = &reference.rgb[(std::size_t(y) * frame.width + x) * 3];
      differences += ours[2] != std::uint8_t(theirs[0]) || ours[1] != std::uint8_t(theirs[1]) ||
                     ours[0] != std::uint8_t(theirs[2]);
    }
  return differences;
}

auto Named(const std::string& name) {
  return [name] { return name; };
}

// sway's version, as major * 100 + minor.
int SwayVersion() {
  const std::string text = RunOutput({"sway", "--version"});
  const std::size_t at = text.find_first_of("0123456789");
  if (at == std::string::npos) return 0;
  const std::size_t dot = text.find('.', at);
  return std::stoi(text.substr(at)) * 100 + (dot == std::string::npos ? 0 : std::stoi(text.substr(dot + 1)));
}

// The protocols the screen copy is tried through: wlroots' own everywhere, and
// the standard one, which the program then prefers, where the compositor
// offers it (sway 1.11 and later, whose wlroots keeps its own for older
// clients).
std::vector<wayland::ScreenCopy> Protocols() {
  const bool standard = wayland::ImageCopyCaptureAvailable();
  EXPECT_EQ(standard, SwayVersion() >= 111) << "sway " << SwayVersion();
  if (standard) return {wayland::ScreenCopy::Preferred, wayland::ScreenCopy::Wlr};
  return {wayland::ScreenCopy::Wlr};
}

std::string Name(wayland::ScreenCopy protocol) {
  return protocol == wayland::ScreenCopy::Wlr ? "wlr-screencopy" : "ext-image-copy-capture";
}

}  // namespace

TEST(Wayland, ScreencopyGivesTheOutputAsTheCompositorHandsItOut) {
  // The bar across the top tells top from bottom; the background tells the channels apart.
  WaylandSession session({.bar = true, .xwayland = false, .background = "#336699"});
  ASSERT_TRUE(session.Ready());
  EXPECT_TRUE(wayland::SessionAvailable());
  EXPECT_TRUE(wayland::ScreencopyAvailable());
  for (const auto protocol : Protocols()) {
    SCOPED_TRACE(Name(protocol));
    auto grabber = wayland::CreateScreencopyGrabber(Named("HEADLESS-1"), protocol);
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
}

TEST(Wayland, NoCompositorNoPicture) {
  TempDir run;
  ::setenv("XDG_RUNTIME_DIR", run.Path().c_str(), 1);
  ::setenv("WAYLAND_DISPLAY", "vorn-no-such-compositor", 1);
  EXPECT_FALSE(wayland::SessionAvailable());
  EXPECT_FALSE(wayland::ScreencopyAvailable());
  EXPECT_FALSE(wayland::ImageCopyCaptureAvailable());
  EXPECT_EQ(ThrownMessage([] { wayland::CreateScreencopyGrabber()->Grab(); }), "Canvas does not allow drawing");
  const wayland::PixelSize none = wayland::OutputPixelSize("HEADLESS-1", 1000);
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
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
    return Same(connected, true, "connected to XWayland") &&
           Same(ThrownMessage([] { x11::CreateScreenGrabber()->Grab(); }), "Canvas does not allow drawing", "the grab");
  }));
}

// Turned and flipped outputs are saved as the user sees them, exactly as grim
// saves them. The bar's workspace button on the left and the bar along the top
// tell every turn and flip apart.
TEST(Wayland, TurnedAndFlippedOutputsAsTheUserSeesThem) {
  WaylandSession session({.bar = true, .xwayland = false, .background = "#336699"});
  ASSERT_TRUE(session.Ready());
  session.Swaymsg({"seat", "-", "cursor", "set", "100", "700"});
  std::vector<std::pair<wayland::ScreenCopy, std::unique_ptr<ScreenGrabber>>> grabbers;
  for (const auto protocol : Protocols())
    grabbers.emplace_back(protocol, wayland::CreateScreencopyGrabber(Named("HEADLESS-1"), protocol));
  for (const char* transform : {"90", "180", "270", "flipped", "flipped-90", "flipped-270", "normal"}) {
    SCOPED_TRACE(transform);
    session.Swaymsg({"output", "HEADLESS-1", "transform", transform});
    const bool turned = std::string(transform).find("90") != std::string::npos ||
                        std::string(transform).find("270") != std::string::npos;
    // Turned, and drawn again: the background back in the middle, the bar on top.
    ASSERT_TRUE(WaitUntil(5000, [&] {
      return Grim(session, "HEADLESS-1").width == (turned ? 1080 : 1920) && session.ColourAt(540, 540) == 0x336699 &&
             session.ColourAt(540, 2) != 0x336699;
    }));
    // The same picture as grim's, taken right after ours (again, should the
    // bar have been drawn anew in between).
    for (auto& [protocol, grabber] : grabbers) {
      int differences = -1;
      for (int attempt = 0; attempt < 3 && differences != 0; ++attempt)
        differences = Differences(grabber->Grab(), Grim(session, "HEADLESS-1"));
      EXPECT_EQ(differences, 0) << Name(protocol);
    }
  }
}

// An output's own pixels are its mode's, turned as it is, whatever its scale;
// a name no output has gives the first output's.
TEST(Wayland, OutputPixelsAreTheModesTurnedAsTheOutputIs) {
  WaylandSession session({.bar = false});
  ASSERT_TRUE(session.Ready());
  session.Swaymsg({"create_output"});
  session.Swaymsg({"output", "HEADLESS-2", "resolution", "1280x720", "position", "1920", "0"});
  const struct {
    const char* name;
    std::vector<std::string> command;  // for HEADLESS-1
    const char* asked;
    int width, height;
  } cases[] = {
      {"as it starts", {}, "HEADLESS-1", 1920, 1080},
      {"the other output", {}, "HEADLESS-2", 1280, 720},
      {"at a scale of 1.25", {"scale", "1.25"}, "HEADLESS-1", 1920, 1080},
      {"at a scale of 2", {"scale", "2"}, "HEADLESS-1", 1920, 1080},
      {"turned", {"transform", "90"}, "HEADLESS-1", 1080, 1920},
      {"flipped and turned", {"transform", "flipped-270"}, "HEADLESS-1", 1080, 1920},
      {"flipped", {"transform", "flipped"}, "HEADLESS-1", 1920, 1080},
      {"another mode", {"resolution", "1600x900", "transform", "normal", "scale", "1"}, "HEADLESS-1", 1600, 900},
      {"a name no output has", {}, "HDMI-A-7", 1600, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.command.empty()) {
      std::vector<std::string> command = {"output", "HEADLESS-1"};
      command.insert(command.end(), c.command.begin(), c.command.end());
      session.Swaymsg(command);
    }
    wayland::PixelSize size;
    const auto settled = [&] {
      size = wayland::OutputPixelSize(c.asked, 5000);
      return size.width == c.width && size.height == c.height;
    };
    EXPECT_TRUE(WaitUntil(5000, settled)) << size.width << "x" << size.height;
  }
}

// A screen of ten bits a colour gives the same picture as grim takes of it.
TEST(Wayland, DeepColourOutputs) {
  WaylandSession session(
      {.bar = true, .xwayland = false, .background = "#336699", .config = "output HEADLESS-1 render_bit_depth 10\n"});
  ASSERT_TRUE(session.Ready());
  for (const auto protocol : Protocols()) {
    auto grabber = wayland::CreateScreencopyGrabber({}, protocol);
    EXPECT_EQ(Differences(grabber->Grab(), Grim(session, "HEADLESS-1")), 0) << Name(protocol);
  }
}

// Outputs that come and go while the program runs (a laptop docked and
// undocked): every capture takes the primary output of the moment, else the
// first. Outputs are really unplugged here: a nested sway, whose outputs are
// windows of the session's compositor, loses one when its window is closed.
TEST(Wayland, OutputsComeAndGo) {
  // The nested outputs' windows float: one closing does not resize the other.
  WaylandSession session({.bar = false,
                          .xwayland = false,
                          .background = "#336699",
                          .config = "for_window [app_id=\"wlroots\"] floating enable\n"});
  ASSERT_TRUE(session.Ready());
  const std::string run = session.RuntimeFolder();
  const std::string parentSocket = std::getenv("WAYLAND_DISPLAY");
  WriteFile(session.Folder() + "/nested.config",
            "output WL-1 bg #112233 solid_color\noutput WL-2 bg #445566 solid_color\n"
            "output WL-3 bg #778899 solid_color\nxwayland disable\n");
  auto existing = [&](const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(run)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos) names.push_back(name);
    }
    return names;
  };
  const auto socketsBefore = existing("wayland-"), ipcBefore = existing("sway-ipc.");
  Process nested(session.AsSessionUser({"sway", "-c", session.Folder() + "/nested.config"}),
                 {"XDG_RUNTIME_DIR=" + run, "HOME=" + session.Folder(), "WAYLAND_DISPLAY=" + parentSocket,
                  "WLR_BACKENDS=wayland", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "DISPLAY="});
  std::string socket, ipc;
  ASSERT_TRUE(WaitUntil(10000, [&] {
    for (const auto& name : existing("wayland-"))
      if (std::find(socketsBefore.begin(), socketsBefore.end(), name) == socketsBefore.end()) socket = name;
    for (const auto& name : existing("sway-ipc."))
      if (std::find(ipcBefore.begin(), ipcBefore.end(), name) == ipcBefore.end()) ipc = run + "/" + name;
    return !socket.empty() && !ipc.empty();
  }));
  auto nestedMsg = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"env", "SWAYSOCK=" + ipc, "swaymsg"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunOutput(session.AsSessionUser(argv));
  };
  ::setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
  std::string primary = "WL-1";
  // One grabber a protocol, each asked at every step.
  std::vector<std::pair<wayland::ScreenCopy, std::unique_ptr<ScreenGrabber>>> grabbers;
  for (const auto protocol : Protocols())
    grabbers.emplace_back(protocol, wayland::CreateScreencopyGrabber([&] { return primary; }, protocol));
  // The colour in the middle of each one's picture tells the outputs apart.
  auto middles = [&](long colour) {
    for (auto& [protocol, grabber] : grabbers) {
      const Frame frame = grabber->Grab();
      const std::uint8_t* p = frame.bgrx + frame.stride * (frame.height / 2) + std::size_t(frame.width / 2) * 4;
      if ((long(p[2]) << 16 | long(p[1]) << 8 | p[0]) != colour) return false;
    }
    return true;
  };
  ASSERT_TRUE(WaitUntil(5000, [&] { return middles(0x112233); }));

  nestedMsg({"create_output"});
  primary = "WL-2";
  EXPECT_TRUE(WaitUntil(5000, [&] { return middles(0x445566); }));

  // The primary output is unplugged: the first one left, and every later capture works.
  session.Swaymsg({"[title=\"wlroots - WL-2\"]", "kill"});
  EXPECT_TRUE(WaitUntil(5000, [&] { return middles(0x112233); }));
  EXPECT_TRUE(middles(0x112233));

  nestedMsg({"create_output"});
  primary = "WL-3";
  EXPECT_TRUE(WaitUntil(5000, [&] { return middles(0x778899); }));
  grabbers.clear();
  ::setenv("WAYLAND_DISPLAY", parentSocket.c_str(), 1);
}
