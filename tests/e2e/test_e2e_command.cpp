// `vorn --capture` and the other options, with the real program on a virtual
// X desktop: through the running copy (with and without a session bus), on
// its own when none runs, against a stopped copy, and from another user.
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <xcb/xcb.h>
// xkb.h names a struct member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <csignal>
#include <cstring>
#include <filesystem>

#include "VirtualDesktop.h"
#include "VornRun.h"
#include "os/posix/UniqueFd.h"

namespace fs = std::filesystem;

namespace {

// How many times Scroll Lock (key code 78) was pressed or let go on the
// display, whichever window had the focus: the raw key events of XInput 2.
class KeyWatcher {
public:
  explicit KeyWatcher(VornRun& run) : log_(run.Dir() / "keys.txt") {
    const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    xinput_ = std::make_unique<Process>(std::vector<std::string>{"stdbuf", "-oL", "xinput", "test-xi2", "--root"},
                                        std::vector<std::string>{}, std::vector<std::pair<int, int>>{{out, 1}});
    ::close(out);
    // Listening once it sees a key of the test's own (Shift, code 50).
    EXPECT_TRUE(WaitUntil(
        10000,
        [&] {
          Xdotool({"key", "shift"});
          return ReadFile(log_).find("detail: 50") != std::string::npos;
        },
        200));
  }
  int ScrollLock() const {
    const std::string log = ReadFile(log_);
    int count = 0;
    for (const char* type : {"(RawKeyPress)\n", "(RawKeyRelease)\n"})
      for (std::size_t at = 0; (at = log.find(type, at)) != std::string::npos; ++at)
        count += log.compare(log.find("detail: ", at), 11, "detail: 78\n") == 0;
    return count;
  }

private:
  std::string log_;
  std::unique_ptr<Process> xinput_;
};

// The Scroll Lock light, as the test's own connection to the display sees
// it: its state, and its changes as XKB reports them.
class ScrollLockLight {
public:
  ScrollLockLight() : c_(xcb_connect(nullptr, nullptr)) {
    free(xcb_xkb_use_extension_reply(c_, xcb_xkb_use_extension(c_, 1, 0), nullptr));
    xkbEvents_ = xcb_get_extension_data(c_, &xcb_xkb_id)->first_event;
    xcb_xkb_select_events(c_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY, 0,
                          XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY, 0, 0, nullptr);
    auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 11, "Scroll Lock"), nullptr);
    indicator_ = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(atom);
    On();  // learns the light's index
  }
  ~ScrollLockLight() { xcb_disconnect(c_); }

  bool On() {
    auto* reply = xcb_xkb_get_named_indicator_reply(
        c_,
        xcb_xkb_get_named_indicator(c_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS, XCB_XKB_ID_DFLT_XI_ID,
                                    indicator_),
        nullptr);
    const bool on = reply && reply->on;
    if (reply) index_ = reply->ndx;
    free(reply);
    return on;
  }
  // Sets the light, and forgets the changes seen so far.
  void Set(bool on) {
    xcb_xkb_set_named_indicator(c_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS, XCB_XKB_ID_DFLT_XI_ID,
                                indicator_, 1, on, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    Drain();
    changes.clear();
  }
  // Waits (at most 5 s) for the changes seen to be these.
  bool WaitForChanges(const std::vector<int>& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (Drain(); changes != expected; Drain()) {
      if (changes.size() >= expected.size() || std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready = {xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&ready, 1, 50);
    }
    return true;
  }
  std::vector<int> changes;

private:
  void Drain() {
    while (auto* event = xcb_poll_for_event(c_)) {
      if ((event->response_type & 0x7f) == xkbEvents_ &&
          reinterpret_cast<uint8_t*>(event)[1] == XCB_XKB_INDICATOR_STATE_NOTIFY) {
        auto* notify = reinterpret_cast<xcb_xkb_indicator_state_notify_event_t*>(event);
        if (notify->stateChanged & (1u << index_)) changes.push_back((notify->state >> index_) & 1);
      }
      free(event);
    }
  }

  xcb_connection_t* c_;
  uint8_t xkbEvents_ = 0;
  xcb_atom_t indicator_ = XCB_ATOM_NONE;
  uint8_t index_ = 0;
};

// The box a failed capture puts up, once it is there.
std::string ErrorBox(pid_t pid) {
  std::string box;
  WaitUntil(10000, [&] {
    for (const auto& w : VisibleWindows(pid))
      if (WindowName(w) == "Vorn") box = w;
    return !box.empty();
  });
  return box;
}

// Connections to the socket, made without waiting, until its listener's
// queue takes no more.
std::vector<os::UniqueFd> FillQueue(const std::string& socket) {
  std::vector<os::UniqueFd> queued;
  for (int i = 0; i < 10000; ++i) {
    os::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    queued.push_back(std::move(fd));
  }
  return queued;
}

// A requester of its own (a process that asks for a capture as `vorn
// --capture` does) killed once the running copy has taken its request and
// while it waits for the outcome; whether it was taken before it died.
bool KilledOnceTaken(const std::string& socket) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
  int taken[2];
  if (::pipe2(taken, O_CLOEXEC) != 0) return false;
  // The child makes system calls only: the test runs other threads.
  const pid_t requester = ::fork();
  if (requester == 0) {
    ::close(taken[0]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    char answer[9];
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, "capture\n", 8, MSG_NOSIGNAL) != 8 || ::recv(fd, answer, sizeof answer, MSG_WAITALL) != 9 ||
        std::memcmp(answer, "accepted\n", 9) != 0)
      ::_exit(1);
    [[maybe_unused]] auto n = ::write(taken[1], "t", 1);
    // Waits for the outcome, as long as it lives.
    ::recv(fd, answer, 1, MSG_WAITALL);
    ::_exit(0);
  }
  ::close(taken[1]);
  char said = 0;
  pollfd waiting = {taken[0], POLLIN, 0};
  const bool wasTaken = ::poll(&waiting, 1, 10000) == 1 && ::read(taken[0], &said, 1) == 1;
  ::close(taken[0]);
  if (requester > 0) {
    ::kill(requester, SIGKILL);
    ::waitpid(requester, nullptr, 0);
  }
  return wasTaken;
}

}  // namespace

TEST(CommandLine, HelpVersionAndUnknownOptions) {
  VornRun run;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, errStart;
  } cases[] = {
      {{"--help"}, 0, "Usage: vorn [--capture | --settings | --help | --version]\n", ""},
      {{"-h", "--capture"}, 0, "Usage: vorn [--capture | --settings | --help | --version]\n", ""},
      {{"--settings", "-h"}, 0, "Usage: vorn [--capture | --settings | --help | --version]\n", ""},
      {{"--version"}, 0, "Vorn 5.0\n", ""},
      // The window is only ever shown by a running copy.
      {{"--settings"}, 1, "", "Vorn: no Vorn runs in this session to show its window\n"},
      {{"-c", "--settings"}, 1, "", "Vorn: no Vorn runs in this session to show its window\n"},
      {{"-x"}, 2, "", "vorn: unknown option -x\n\nUsage: vorn"},
      {{"--capture", "--bogus"}, 2, "", "vorn: unknown option --bogus\n"},
      {{"-platform", "offscreen"}, 2, "", "vorn: unknown option -platform\n"},
  };
  for (const Case& c : cases) {
    const auto result = run.RunCommand(c.args);
    const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(result.code, c.code) << what;
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << what;
    if (c.out.empty()) {
      EXPECT_EQ(result.out, "") << what;
    }
    EXPECT_EQ(result.err.substr(0, c.errStart.size()), c.errStart) << what;
    if (c.errStart.empty()) {
      EXPECT_EQ(result.err, "") << what;
    }
  }
  EXPECT_FALSE(fs::exists(run.Home() + "/00000000.jpg"));

  // Nowhere to capture: one line, exit code 1.
  const auto noDisplay = run.RunCommand({"-c"}, {"DISPLAY=" + UnreachableDisplay()});
  EXPECT_EQ(noDisplay.code, 1);
  EXPECT_EQ(noDisplay.err, "Vorn: no display to run on (DISPLAY is not set or cannot be opened)\n");
  EXPECT_EQ(noDisplay.out, "");
}

TEST(CommandLine, CapturesThroughTheRunningCopyWithAndWithoutASessionBus) {
  VirtualDesktop desktop(true, 1024, 768);
  for (const bool bus : {false, true}) {
    SCOPED_TRACE(bus ? "with a session bus" : "without a session bus");
    VornRun run;
    std::unique_ptr<Process> daemon;
    std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS"};
    if (bus) {
      const std::string address = "unix:path=" + run.Dir() / "bus";
      daemon = std::make_unique<Process>(
          std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + address});
      ASSERT_TRUE(WaitUntil(10000, [&] { return fs::exists(run.Dir() / "bus"); }));
      env = {"DBUS_SESSION_BUS_ADDRESS=" + address};
    }
    const std::string out = run.Dir() / "out/";
    fs::create_directory(out);
    WriteFile(run.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=" + out + "\nQualidade=90\n");
    auto vorn = run.Start({}, env);
    const std::string icon = WaitForTrayIcon(vorn->Pid());
    ASSERT_FALSE(icon.empty());

    // The same numbering as the tray's captures, and the same signal: Scroll
    // Lock pressed and let go twice.
    KeyWatcher keys(run);
    DoubleClick(icon);
    ASSERT_EQ(WaitForCapture(out + "00000000.jpg").width, 1024);
    ASSERT_TRUE(WaitUntil(5000, [&] { return keys.ScrollLock() == 4; })) << keys.ScrollLock();
    const auto one = run.RunCommand({"--capture"}, env);
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.out, out + "00000001.jpg\n");
    EXPECT_EQ(DecodeJpeg(ReadFile(out + "00000001.jpg")).height, 768);
    EXPECT_TRUE(WaitUntil(5000, [&] { return keys.ScrollLock() == 8; })) << keys.ScrollLock();

    // Ten at once: ten files, one after the other.
    EXPECT_EQ(ExpectWrittenAtOnce([&] { return run.StartCommand({"-c"}, env); }, 10, 1024, 768),
              NumberedFiles(out, 2, 10));

    // A failure: one line and exit code 1 here, the box there; a request made
    // while the box is up waits for its OK and then captures.
    fs::remove_all(out);
    const auto failed = run.RunCommand({"--capture"}, env);
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.err, "Vorn: Cannot create file \"" + out + "00000012.jpg\". No such file or directory\n");
    EXPECT_EQ(failed.out, "");
    const std::string box = ErrorBox(vorn->Pid());
    ASSERT_FALSE(box.empty()) << "no error box";
    auto waiting = run.StartCommand({"--capture"}, env);
    EXPECT_FALSE(waiting.process->Wait(500).has_value()) << "it did not wait for the box";
    fs::create_directory(out);
    Xdotool({"windowactivate", "--sync", box});
    Xdotool({"key", "--window", box, "Return"});
    EXPECT_EQ(waiting.process->Wait(10000), 0) << waiting.Err();
    EXPECT_EQ(waiting.Out(), out + "00000012.jpg\n");

    // A stopped copy: given up on within the bound, and the request it takes
    // later is dropped, not captured. Its queue of connections full, a
    // requester does not even connect: the bound covers that too.
    vorn->Signal(SIGSTOP);
    const auto stopped = run.RunCommand({"--capture"}, env);
    EXPECT_EQ(stopped.code, 1);
    EXPECT_NE(stopped.err.find("did not take the request within 5 s"), std::string::npos) << stopped.err;
    const auto queued = FillQueue(run.Dir() / "run/Vorn.socket");
    EXPECT_GT(queued.size(), 0u);
    const auto full = run.RunCommand({"--capture"}, env);
    EXPECT_EQ(full.code, 1) << "it hung";
    EXPECT_NE(full.err.find("did not take the request within 5 s"), std::string::npos) << full.err;
    vorn->Signal(SIGCONT);
    const auto after = run.RunCommand({"--capture"}, env);
    EXPECT_EQ(after.out, out + "00000013.jpg\n") << after.err;
    EXPECT_EQ(Captures(out), 2);

    // A box left up holds the requests behind it: each gives up after its two
    // minutes, here on a clock that runs ten times faster for the requester.
    fs::remove_all(out);
    EXPECT_EQ(run.RunCommand({"--capture"}, env).code, 1);
    const std::string leftUp = ErrorBox(vorn->Pid());
    ASSERT_FALSE(leftUp.empty()) << "no error box";
    std::vector<std::string> fast = env;
    fast.insert(fast.end(), {"LD_PRELOAD=" VORN_FAKETIME, "FAKETIME=+0 x10"});
    const auto late = run.RunCommand({"--capture"}, fast, 60000);
    EXPECT_EQ(late.code, 1);
    EXPECT_NE(late.err.find("took the request but did not finish the capture within 120 s"), std::string::npos)
        << late.err;
    EXPECT_EQ(late.out, "");
    // And one killed once its request was taken.
    EXPECT_TRUE(KilledOnceTaken(run.Dir() / "run/Vorn.socket"));
    // Once the box is closed, neither is carried out: the next request has
    // the number the failure left free, and its file is the only one.
    fs::create_directory(out);
    Xdotool({"windowactivate", "--sync", leftUp});
    Xdotool({"key", "--window", leftUp, "Return"});
    const auto next = run.RunCommand({"--capture"}, env);
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(next.out, out + "00000014.jpg\n");
    EXPECT_EQ(Captures(out), 1) << "a request nobody waited for any more was captured";

    vorn->Signal(SIGTERM);
    EXPECT_EQ(vorn->Wait(5000), 0);
    EXPECT_FALSE(fs::exists(run.Dir() / "run/Vorn.socket")) << "the socket stays behind";
  }
}

TEST(CommandLine, WithoutARunningCopyEachCapturesItselfInTurnAndTakesNoInstanceLock) {
  VirtualDesktop desktop(true, 800, 600);
  VornRun run;
  const std::string out = run.Dir() / "out/";
  fs::create_directory(out);
  WriteFile(run.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=" + out + "\nQualidade=90\n");
  // What a copy that was killed leaves: its socket, with nobody listening.
  auto killed = run.Start();
  ASSERT_FALSE(WaitForTrayIcon(killed->Pid()).empty());
  // The socket comes just after the icon.
  ASSERT_TRUE(WaitUntil(10000, [&] { return fs::is_socket(run.Dir() / "run/Vorn.socket"); }));
  killed->Signal(SIGKILL);
  killed->Wait(5000);

  KeyWatcher keys(run);
  const auto one = run.RunCommand({"--capture"});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(one.out, out + "00000000.jpg\n");
  // Its signal is given whole, by then or soon after.
  EXPECT_TRUE(WaitUntil(5000, [&] { return keys.ScrollLock() == 4; })) << keys.ScrollLock();

  // Ten at once, and a tray copy started meanwhile: every capture has a file
  // of its own, and the tray copy starts.
  std::unique_ptr<Process> tray;
  const auto paths = ExpectWrittenAtOnce(
      [&] {
        auto command = run.StartCommand({"-c"});
        if (!tray) tray = run.Start();
        return command;
      },
      10, 800, 600);
  EXPECT_EQ(paths, NumberedFiles(out, 1, 10));
  EXPECT_FALSE(WaitForTrayIcon(tray->Pid()).empty());
  tray->Signal(SIGTERM);
  EXPECT_EQ(tray->Wait(5000), 0);
  // The signals, one after the other, end on their own.
  EXPECT_TRUE(WaitUntil(20000, [&] { return RunOutput({"pgrep", "-f", run.App()}).empty(); })) << "a process stayed";
  EXPECT_TRUE(WaitUntil(5000, [&] { return keys.ScrollLock() == 44; })) << keys.ScrollLock();
}

// Without a running copy, the command ends once its file is written; the
// signal goes on without it, whole, and leaves the Scroll Lock light as it
// found it. Nothing of the toolkit's comes on standard error where there is
// no XDG_RUNTIME_DIR (cron, ssh).
TEST(CommandLine, WithoutARunningCopyTheSignalOutlivesTheCommandAndEndsAsItBegan) {
  VirtualDesktop desktop(false, 640, 480);
  VornRun run;
  const std::string out = run.Dir() / "out/";
  fs::create_directory(out);
  WriteFile(run.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=" + out + "\nQualidade=90\n");
  ScrollLockLight light;
  KeyWatcher keys(run);
  int number = 0;
  for (const bool initially : {false, true}) {
    SCOPED_TRACE(initially ? "light on" : "light off");
    light.Set(initially);
    const int pressed = keys.ScrollLock();
    const auto one = run.RunCommand({"--capture"}, {"XDG_RUNTIME_DIR"});
    EXPECT_EQ(one.code, 0);
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.out, NumberedFiles(out, number++, 1)[0] + "\n");
    EXPECT_EQ(DecodeJpeg(ReadFile(NumberedFiles(out, number - 1, 1)[0])).width, 640);
    // The light turns over and back once, after the command has ended too.
    EXPECT_TRUE(light.WaitForChanges({!initially, initially}))
        << "changes: " << ::testing::PrintToString(light.changes);
    EXPECT_EQ(light.On(), initially);
    EXPECT_TRUE(WaitUntil(5000, [&] { return keys.ScrollLock() == pressed + 4; })) << keys.ScrollLock();
  }
  light.Set(false);
}

// A capture without a running copy waits its turn behind one under way (here
// the turn held by the test), and captures once that has ended.
TEST(CommandLine, WithoutARunningCopyACaptureWaitsForTheTurn) {
  VirtualDesktop desktop(false, 640, 480);
  VornRun run;
  const std::string out = run.Dir() / "out/";
  fs::create_directory(out);
  WriteFile(run.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=" + out + "\nQualidade=90\n");
  const std::string turn = run.Dir() / "run/Vorn.capture.lock";
  const int held = ::open(turn.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto waiting = run.StartCommand({"--capture"});
  EXPECT_FALSE(waiting.process->Wait(1000).has_value()) << "it did not wait for its turn: " << waiting.Err();
  EXPECT_EQ(Captures(out), 0);
  ::close(held);
  EXPECT_EQ(waiting.process->Wait(20000), 0) << waiting.Err();
  EXPECT_EQ(waiting.Out(), out + "00000000.jpg\n");
}

TEST(CommandLine, RequestsFromAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
  VirtualDesktop desktop(true, 800, 600);
  VornRun run;
  auto vorn = run.Start();
  ASSERT_FALSE(WaitForTrayIcon(vorn->Pid()).empty());
  // The folder and the socket opened up, as a careless user might: the
  // running copy still checks who asks.
  const std::string socket = run.Dir() / "run/Vorn.socket";
  ASSERT_TRUE(WaitUntil(10000, [&] { return fs::is_socket(socket); })) << "the socket comes just after the icon";
  fs::permissions(run.Dir().Path(), fs::perms(0755));
  fs::permissions(run.Dir() / "run", fs::perms(0755));
  fs::permissions(socket, fs::perms(0777));
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    if (!Same(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0, "connect")) return false;
    [[maybe_unused]] auto n = ::send(fd, "capture\n", 8, MSG_NOSIGNAL);
    char answer[64];
    const timeval bound = {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    // Let go without a word (the connection ended or reset).
    return Same(::recv(fd, answer, sizeof answer, 0) <= 0, true, "let go without an answer");
  }));
  EXPECT_EQ(Captures(run.Home()), 0);
  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(5000), 0);
}
