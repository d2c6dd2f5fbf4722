// `vorn --capture` and the other options, with the real program on a virtual
// X desktop: the scenario every desktop runs (on its own, through the running
// copy, against a stopped copy), with and without a session bus; the signal
// a capture gives, the turn captures take without a running copy, and
// requests from another user.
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

#include "CommandScenario.h"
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
    // The log is read while xinput writes it: an event whose detail line
    // has not come yet is counted at the next look.
    for (const char* type : {"(RawKeyPress)\n", "(RawKeyRelease)\n"})
      for (std::size_t at = 0; (at = log.find(type, at)) != std::string::npos; ++at) {
        const std::size_t detail = log.find("detail: ", at);
        count += detail != std::string::npos && log.compare(detail, 11, "detail: 78\n") == 0;
      }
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

namespace {

// The scenario every desktop runs (CommandScenario.h), here on X11 with and
// without a session bus, after a killed copy has left its socket behind. What
// X11 checks besides: each capture's signal, Scroll Lock pressed and let go
// twice, whoever captures; a stopped copy whose queue of connections is full;
// a failure reported both here and in the box, which holds the requests behind
// it; no process left once the copy has ended, nor its socket.
class X11Desktop : public CommandDesktop {
public:
  X11Desktop(VornRun& run, const std::vector<std::string>& env) : run_(run), env_(env) {}

  VornRun::Command StartCapture() override {
    // Both spellings, in turn.
    return run_.StartCommand({++commands_ % 2 ? "--capture" : "-c"}, env_);
  }
  void StartCopy() override { copy_ = run_.Start({}, env_); }
  bool CopyInTheTray() override { return !(icon_ = WaitForTrayIcon(copy_->Pid())).empty(); }
  void CaptureFromTheTray() override { DoubleClick(icon_); }
  void SignalCopy(int sig) override { copy_->Signal(sig); }
  void EndCopy() override {
    copy_->Signal(SIGTERM);
    EXPECT_EQ(copy_->Wait(5000), 0);
  }
  std::string Printed(int n) const override { return File(n) + "\n"; }
  std::string File(int n) const override { return NumberedFiles(out_, n, 1)[0]; }
  int Width() const override { return 1024; }
  int Height() const override { return 768; }
  // The black desktop below the tray panel: no window of the program's in it.
  void ExpectContent(const DecodedJpeg& picture, const std::string& file) override {
    int lit = 0;
    for (int y = 40; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        lit += picture.At(x, y)[0] > 40 || picture.At(x, y)[1] > 40 || picture.At(x, y)[2] > 40;
    EXPECT_EQ(lit, 0) << file;
  }

  void Captured(int count) override {
    const auto signalled = [&] { return keys_.ScrollLock() == 4 * count; };
    EXPECT_TRUE(WaitUntil(20000, signalled))
        << keys_.ScrollLock() << " Scroll Lock events after " << count << " captures";
  }
  void WhileStopped() override {
    // Its queue of connections full, a requester does not even connect: the
    // bound covers that too.
    const auto queued = FillQueue(run_.Dir() / "run/Vorn.socket");
    EXPECT_GT(queued.size(), 0u);
    const auto full = run_.RunCommand({"--capture"}, env_);
    EXPECT_EQ(full.code, 1) << "it hung";
    EXPECT_NE(full.err.find("did not take the request within 5 s"), std::string::npos) << full.err;
  }
  void BeforeTheEnd(int next) override {
    // A failure: one line and exit code 1 here, the box there; a request made
    // while the box is up waits for its OK and then captures.
    fs::remove_all(out_);
    const auto failed = run_.RunCommand({"--capture"}, env_);
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.err, "Vorn: Cannot create file \"" + File(next) + "\". No such file or directory\n");
    EXPECT_EQ(failed.out, "");
    const std::string box = ErrorBox(copy_->Pid());
    ASSERT_FALSE(box.empty()) << "no error box";
    auto waiting = run_.StartCommand({"--capture"}, env_);
    EXPECT_FALSE(waiting.process->Wait(500).has_value()) << "it did not wait for the box";
    fs::create_directory(out_);
    Xdotool({"windowactivate", "--sync", box});
    Xdotool({"key", "--window", box, "Return"});
    EXPECT_EQ(waiting.process->Wait(10000), 0) << waiting.Err();
    EXPECT_EQ(waiting.Out(), Printed(next));

    // A box left up holds the requests behind it: each gives up after its two
    // minutes, here on a clock that runs ten times faster for the requester.
    fs::remove_all(out_);
    EXPECT_EQ(run_.RunCommand({"--capture"}, env_).code, 1);
    const std::string leftUp = ErrorBox(copy_->Pid());
    ASSERT_FALSE(leftUp.empty()) << "no error box";
    std::vector<std::string> fast = env_;
    fast.insert(fast.end(), {"LD_PRELOAD=" VORN_FAKETIME, "FAKETIME=+0 x10"});
    const auto late = run_.RunCommand({"--capture"}, fast, 60000);
    EXPECT_EQ(late.code, 1);
    EXPECT_NE(late.err.find("took the request but did not finish the capture within 120 s"), std::string::npos)
        << late.err;
    EXPECT_EQ(late.out, "");
    // And one killed once its request was taken.
    EXPECT_TRUE(KilledOnceTaken(run_.Dir() / "run/Vorn.socket"));
    // Once the box is closed, neither is carried out: the next request has
    // the number the failure left free, and its file is the only one.
    fs::create_directory(out_);
    Xdotool({"windowactivate", "--sync", leftUp});
    Xdotool({"key", "--window", leftUp, "Return"});
    const auto after = run_.RunCommand({"--capture"}, env_);
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(after.out, Printed(next + 1));
    EXPECT_EQ(Captures(out_), 1) << "a request nobody waited for any more was captured";
  }
  void AfterTheEnd() override {
    EXPECT_FALSE(fs::exists(run_.Dir() / "run/Vorn.socket")) << "the socket stays behind";
    // The signals, one after the other, end on their own.
    const auto noneLeft = [&] { return RunOutput({"pgrep", "-f", run_.App()}).empty(); };
    EXPECT_TRUE(WaitUntil(20000, noneLeft)) << "a process stayed";
  }

private:
  VornRun& run_;
  std::vector<std::string> env_;
  std::string out_ = run_.Dir() / "out/";
  KeyWatcher keys_{run_};
  std::unique_ptr<Process> copy_;
  std::string icon_;
  int commands_ = 0;
};

}  // namespace

TEST(CommandLine, CapturesOnItsOwnOrThroughTheRunningCopyWithAndWithoutASessionBus) {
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
    // What a copy that was killed leaves: its socket, with nobody listening.
    auto killed = run.Start({}, env);
    ASSERT_FALSE(WaitForTrayIcon(killed->Pid()).empty());
    // The socket comes just after the icon.
    const auto listening = [&] { return fs::is_socket(run.Dir() / "run/Vorn.socket"); };
    ASSERT_TRUE(WaitUntil(10000, listening));
    killed->Signal(SIGKILL);
    killed->Wait(5000);

    X11Desktop x11(run, env);
    RunCommandScenario(x11);
  }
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
