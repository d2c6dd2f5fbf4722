// The capture's signal in a headless sway session: the sound theme's bell,
// played through the session's own sound server (PulseAudio, or PipeWire with
// its PulseAudio server and WirePlumber, whichever the system has) into a sink
// that plays to nowhere. The server's own account of its streams says who
// played what, where, and that it played to its end.
#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

#include "VornRun.h"
#include "WaylandSession.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSink = "vorn_test_sink";

bool OnPath(const std::string& name) {
  std::istringstream path(std::getenv("PATH"));
  for (std::string dir; std::getline(path, dir, ':');)
    if (::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// The freedesktop theme's bell, where the sound library looks for it.
std::string ThemeBell() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(list, dir, ':');)
    for (const char* name : {"bell.oga", "bell.ogg", "bell.wav"})
      if (fs::exists(dir + "/sounds/freedesktop/stereo/" + name)) return dir + "/sounds/freedesktop/stereo/" + name;
  return "";
}

// What the server says of one playback stream.
struct Stream {
  std::map<std::string, std::string> properties;
  uint32_t sink = PA_INVALID_INDEX;
  bool ended = false;
};

// A client of the sound server that keeps every playback stream it is told
// of, as the server describes it when the stream comes, and notes its end.
class SoundServerWatch {
  template <typename Action>
  auto Locked(Action action) -> decltype(action()) {
    std::lock_guard lock(*this);
    return action();
  }
  // Waits for an operation's end.
  bool Done(pa_operation* operation) {
    if (!operation) return false;
    const bool done = WaitUntil(
        10000, [&] { return Locked([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }); });
    Locked([&] { pa_operation_unref(operation); });
    return done;
  }

public:
  explicit SoundServerWatch(const std::string& socket) : loop_(pa_threaded_mainloop_new()) {
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vorn-test");
    pa_context_set_subscribe_callback(context_, &Told, this);
    pa_context_connect(context_, ("unix:" + socket).c_str(), PA_CONTEXT_NOFLAGS, nullptr);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_start(loop_);
  }
  ~SoundServerWatch() {
    pa_threaded_mainloop_stop(loop_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
  }

  bool Connected() {
    return WaitUntil(10000,
                     [&] {
                       std::lock_guard lock(*this);
                       const pa_context_state_t state = pa_context_get_state(context_);
                       return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                     }) &&
           Locked([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
  }

  // Loads a server module (on PipeWire's server: the sink).
  bool Load(const std::string& module, const std::string& arguments) {
    return Done(
        Locked([&] { return pa_context_load_module(context_, module.c_str(), arguments.c_str(), &Loaded, this); }));
  }
  // The index of the sink named name; PA_INVALID_INDEX when there is none.
  uint32_t SinkIndex(const std::string& name) {
    sinkIndex_ = PA_INVALID_INDEX;
    Done(Locked([&] { return pa_context_get_sink_info_by_name(context_, name.c_str(), &SinkFound, this); }));
    return sinkIndex_;
  }
  // The sink that new streams go to, as the server's policy sets it ("" while
  // it has none: PipeWire's session manager sets it once it runs).
  std::string DefaultSink() {
    defaultSink_.clear();
    Done(Locked([&] { return pa_context_get_server_info(context_, &ServerFound, this); }));
    return defaultSink_;
  }
  // From now on, every playback stream.
  bool Follow() {
    return Done(
        Locked([&] { return pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, &Answered, this); }));
  }

  std::vector<Stream> Streams() {
    std::lock_guard lock(*this);
    std::vector<Stream> all;
    for (const auto& [index, stream] : streams_) all.push_back(stream);
    return all;
  }

  void lock() { pa_threaded_mainloop_lock(loop_); }
  void unlock() { pa_threaded_mainloop_unlock(loop_); }

private:
  static void Loaded(pa_context*, uint32_t, void*) {}
  static void Answered(pa_context*, int, void*) {}
  static void ServerFound(pa_context*, const pa_server_info* info, void* self) {
    if (info && info->default_sink_name) static_cast<SoundServerWatch*>(self)->defaultSink_ = info->default_sink_name;
  }
  static void SinkFound(pa_context*, const pa_sink_info* info, int eol, void* self) {
    if (!eol && info) static_cast<SoundServerWatch*>(self)->sinkIndex_ = info->index;
  }
  static void Told(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self) {
    auto* watch = static_cast<SoundServerWatch*>(self);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
      case PA_SUBSCRIPTION_EVENT_NEW:
        watch->streams_[index];
        // Asked at once: the server answers before it handles the stream's end.
        if (pa_operation* asked = pa_context_get_sink_input_info(context, index, &Described, self))
          pa_operation_unref(asked);
        break;
      case PA_SUBSCRIPTION_EVENT_CHANGE:
        if (pa_operation* asked = pa_context_get_sink_input_info(context, index, &Described, self))
          pa_operation_unref(asked);
        break;
      case PA_SUBSCRIPTION_EVENT_REMOVE:
        if (watch->streams_.count(index)) watch->streams_[index].ended = true;
        break;
    }
  }
  static void Described(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    if (eol || !info) return;
    Stream& stream = static_cast<SoundServerWatch*>(self)->streams_[info->index];
    stream.sink = info->sink;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(info->proplist, &state))
      if (const char* value = pa_proplist_gets(info->proplist, key)) stream.properties[key] = value;
  }

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
  std::map<uint32_t, Stream> streams_;
  uint32_t sinkIndex_ = PA_INVALID_INDEX;
  std::string defaultSink_;
};

class BellTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(ThemeBell().empty()) << "no sound theme with a bell (Debian: sound-theme-freedesktop)";
    session_ = std::make_unique<WaylandSession>(WaylandSession::Options{.bar = true});
    ASSERT_TRUE(session_->Ready());
    StartSoundServer();
    watch_ = std::make_unique<SoundServerWatch>(socket_);
    ASSERT_TRUE(watch_->Connected()) << "the sound server does not answer on " << socket_;
    if (pipewire_) {
      ASSERT_TRUE(watch_->Load("module-null-sink", std::string("sink_name=") + kSink));
      ASSERT_TRUE(WaitUntil(10000, [&] { return watch_->SinkIndex(kSink) != PA_INVALID_INDEX; }));
    }
    sink_ = watch_->SinkIndex(kSink);
    ASSERT_NE(sink_, PA_INVALID_INDEX);
    // A stream that comes before PipeWire's session manager has its policy up
    // is never linked to a sink: the test waits, as a login would have, until
    // it has chosen the sink.
    ASSERT_TRUE(WaitUntil(30000, [&] { return watch_->DefaultSink() == kSink; }))
        << "the sound server chose no sink (default: \"" << watch_->DefaultSink() << "\")";
    ASSERT_TRUE(watch_->Follow());

    for (const auto& dir : {run_.Dir().Path(), run_.Dir().Path() / "app", run_.Dir().Path() / "home"})
      fs::permissions(dir, fs::perms::all);
    out_ = run_.Dir() / "out";
    fs::create_directory(out_);
    fs::permissions(out_, fs::perms::all);
    WriteFile(run_.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=" + out_ + "/\nQualidade=90\n");
  }

  // The session user's sound server, as a desktop starts it at login.
  void StartSoundServer() {
    const std::string run = session_->RuntimeFolder();
    socket_ = run + "/pulse/native";
    const std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + run, "HOME=" + session_->Folder(),
        std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS")};
    pipewire_ = OnPath("pipewire-pulse") && OnPath("wireplumber");
    if (pipewire_) {
      // The session manager and the PulseAudio server are PipeWire's clients:
      // one that starts before PipeWire listens gives up (WirePlumber ends,
      // and no sink is ever chosen), so they come once its socket is there.
      servers_.push_back(std::make_unique<Process>(session_->AsSessionUser({"pipewire"}), env));
      ASSERT_TRUE(WaitUntil(10000, [&] { return fs::exists(run + "/pipewire-0"); })) << "PipeWire did not start";
      for (const char* server : {"wireplumber", "pipewire-pulse"})
        servers_.push_back(std::make_unique<Process>(session_->AsSessionUser({server}), env));
    } else {
      ASSERT_TRUE(OnPath("pulseaudio")) << "no sound server (PulseAudio, or PipeWire's with WirePlumber)";
      // Only what the session needs: its socket (this test's client is another
      // user when run as root) and the sink.
      servers_.push_back(std::make_unique<Process>(
          session_->AsSessionUser({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                   "--load=module-native-protocol-unix auth-anonymous=1",
                                   std::string("--load=module-null-sink sink_name=") + kSink}),
          env));
    }
    ASSERT_TRUE(WaitUntil(10000, [&] { return fs::exists(socket_); })) << "no sound server socket";
  }

  std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = session_->AsSessionUser(
        {"env", "-u", "QT_QPA_PLATFORM", "HOME=" + run_.Home(),
         "PATH=" + run_.Dir() / "bin" + ":" + std::getenv("PATH"), "XDG_RUNTIME_DIR=" + session_->RuntimeFolder(),
         std::string("WAYLAND_DISPLAY=") + std::getenv("WAYLAND_DISPLAY"),
         std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"), "DISPLAY=", run_.App()});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // The bell streams played so far, once one of them has played to its end
  // (within timeoutMs).
  std::vector<Stream> PlayedBells(int timeoutMs = 20000) {
    std::vector<Stream> bells;
    WaitUntil(timeoutMs, [&] {
      bells.clear();
      bool ended = false;
      for (const Stream& stream : watch_->Streams())
        if (stream.properties.count("event.id") && stream.properties.at("event.id") == "bell") {
          bells.push_back(stream);
          ended = ended || stream.ended;
        }
      return ended;
    });
    return bells;
  }

  void ExpectOneBellFrom(const std::vector<Stream>& bells, const std::string& pid) {
    ASSERT_EQ(bells.size(), 1u) << "one bell for one capture";
    const Stream& bell = bells[0];
    EXPECT_TRUE(bell.ended) << "played to its end";
    EXPECT_EQ(bell.sink, sink_) << "played on the session's sink";
    auto property = [&](const char* name) {
      return bell.properties.count(name) ? bell.properties.at(name) : std::string("(none)");
    };
    EXPECT_EQ(property("application.name"), "Vorn");
    EXPECT_EQ(property("event.description"), "Captura");
    // The sound theme's file, through the sound library.
    EXPECT_NE(property("media.filename").find("/sounds/freedesktop/stereo/bell."), std::string::npos)
        << property("media.filename");
    if (!pid.empty()) {
      EXPECT_EQ(property("application.process.id"), pid);
    }
  }

  VornRun run_;
  std::string out_;
  std::unique_ptr<WaylandSession> session_;
  std::vector<std::unique_ptr<Process>> servers_;
  bool pipewire_ = false;
  std::string socket_;
  std::unique_ptr<SoundServerWatch> watch_;
  uint32_t sink_ = PA_INVALID_INDEX;
};

// `vorn --capture` with no copy running: the bell outlives the command, which
// ends as soon as its file is written.
TEST_F(BellTest, TheCommandOnItsOwnRingsTheBell) {
  auto alone = run_.StartCommandLine(Argv({"--capture"}));
  ASSERT_EQ(alone.process->Wait(20000), 0) << alone.Err();
  EXPECT_EQ(alone.Out(), out_ + "/00000000.jpg\n");
  ExpectOneBellFrom(PlayedBells(), "");
}

// The running copy captures for the command, and rings the bell itself.
TEST_F(BellTest, TheRunningCopyRingsTheBellForTheCommand) {
  auto vorn = std::make_unique<Process>(Argv({}));
  ASSERT_GT(session_->TrayIconX(), 0) << "no tray icon";
  auto one = run_.StartCommandLine(Argv({"--capture"}));
  ASSERT_EQ(one.process->Wait(20000), 0) << one.Err();
  EXPECT_EQ(one.Out(), out_ + "/00000000.jpg\n");
  ExpectOneBellFrom(PlayedBells(), std::to_string(vorn->Pid()));
  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(10000), 0);
}

}  // namespace
