#include "platform/CaptureSignal.h"

#include "platform/x11/X11.h"

#include "platform/InstanceLock.h"
#include "platform/posix/Posix.h"

#include <xcb/xcb.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
// xkb.h names a struct member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

#include "platform/x11/XcbConnection.h"

namespace {

constexpr xcb_keysym_t kScrollLockSym = 0xff14;

xcb_keycode_t ScrollLockKeycode(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  XcbReply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
  if (!map || map->keysyms_per_keycode == 0) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < map->keysyms_per_keycode; ++i)
      if (syms[k * map->keysyms_per_keycode + i] == kScrollLockSym)
        return static_cast<xcb_keycode_t>(setup->min_keycode + k);
  return 0;
}

// Whether pressing the key locks a real modifier, so that the server itself
// switches the Scroll Lock state and light.
bool IsModifierKey(xcb_connection_t* c, xcb_keycode_t key) {
  XcbReply<xcb_get_modifier_mapping_reply_t> map(
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
  if (!map) return false;
  const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map.get());
  const int length = xcb_get_modifier_mapping_keycodes_length(map.get());
  for (int i = 0; i < length; ++i)
    if (keys[i] == key) return true;
  return false;
}

// Where the keymap leaves Scroll Lock without a modifier, its light is switched
// directly. Overlapping signals share one blink: the first to start turns the
// light over, the last to end puts back what the first found.
class IndicatorBlink {
public:
  IndicatorBlink(xcb_connection_t* c, xcb_atom_t indicator) : c_(c), indicator_(indicator) {
    std::lock_guard lock(mutex);
    if (depth++ == 0) {
      saved = Get();
      Set(!saved);
    }
  }
  ~IndicatorBlink() {
    std::lock_guard lock(mutex);
    if (--depth == 0) Set(saved);
  }

private:
  bool Get() {
    XcbReply<xcb_xkb_get_named_indicator_reply_t> reply(xcb_xkb_get_named_indicator_reply(
        c_,
        xcb_xkb_get_named_indicator(c_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS, XCB_XKB_ID_DFLT_XI_ID,
                                    indicator_),
        nullptr));
    return reply && reply->on;
  }
  void Set(bool on) {
    xcb_xkb_set_named_indicator(c_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS, XCB_XKB_ID_DFLT_XI_ID,
                                indicator_, 1, on, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    SyncConnection(c_);
  }

  static inline std::mutex mutex;
  static inline int depth = 0;
  static inline bool saved = false;
  xcb_connection_t* c_;
  xcb_atom_t indicator_;
};

void PressAndRelease(xcb_connection_t* c, xcb_keycode_t key) {
  xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(c);
}

// What a signal needs from the server, found before it is given: a
// connection of its own, the Scroll Lock key, and whether its light must be
// switched directly.
struct SignalSetup {
  XcbConnectionPtr connection;
  xcb_keycode_t key = 0;
  xcb_atom_t indicator = XCB_ATOM_NONE;  // set where the light is switched directly
};

std::optional<SignalSetup> SetUpSignal() {
  SignalSetup setup{ConnectDisplay(nullptr)};
  if (!setup.connection) return std::nullopt;
  xcb_connection_t* c = setup.connection.get();
  setup.key = ScrollLockKeycode(c);
  if (setup.key == 0 || !IsModifierKey(c, setup.key)) {
    XcbReply<xcb_xkb_use_extension_reply_t> xkb(
        xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
    if (xkb && xkb->supported) setup.indicator = InternAtom(c, "Scroll Lock");
  }
  return setup;
}

void GiveSignal(const SignalSetup& setup) {
  xcb_connection_t* c = setup.connection.get();
  xcb_bell(c, 0);
  xcb_flush(c);
  std::unique_ptr<IndicatorBlink> blink;
  if (setup.indicator != XCB_ATOM_NONE) blink = std::make_unique<IndicatorBlink>(c, setup.indicator);
  if (setup.key) PressAndRelease(c, setup.key);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (setup.key) PressAndRelease(c, setup.key);
  blink.reset();
  // Make sure everything reached the server before the connection closes.
  SyncConnection(c);
}

void SignalOnce() {
  if (const auto setup = SetUpSignal()) GiveSignal(*setup);
}

// Signals given by processes of their own (captures without a running copy)
// come one after the other, each whole: a light switched directly by two at
// once could be left as the second found it. One that waited its bound in
// vain is given anyway.
constexpr int kSignalTurnMs = 5000;

void SignalInTurn() {
  const auto turn = posix::CreateInstanceLock();
  turn->AcquireWithin("Vorn.signal", kSignalTurnMs);
  SignalOnce();
}

// A signal thread made ready ahead of its Start: set up, it waits to be told
// to go, or to end without a signal.
struct ReadySignal {
  enum class Word { None, Go, End };
  std::mutex mutex;
  std::condition_variable told;
  Word word = Word::None;
  bool over = false;  // it has ended (or given up waiting): no longer to be told
};

// How long a signal made ready waits for its Start.
constexpr auto kReadySignalWaits = std::chrono::seconds(5);

void SignalWhenTold(const std::shared_ptr<ReadySignal>& ready) {
  const auto setup = SetUpSignal();
  std::unique_lock lock(ready->mutex);
  ready->told.wait_for(lock, kReadySignalWaits, [&] { return ready->word != ReadySignal::Word::None; });
  const bool go = ready->word == ReadySignal::Word::Go;
  ready->over = true;
  lock.unlock();
  if (go && setup) GiveSignal(*setup);
}

class X11CaptureSignal : public CaptureSignal {
public:
  ~X11CaptureSignal() override { Tell(ReadySignal::Word::End); }
  void Signal() override { SignalOnce(); }
  bool Detach() override { return posix::RunDetached(SignalInTurn); }
  void Prepare() override {
    if (ready_) {
      std::lock_guard lock(ready_->mutex);
      if (!ready_->over) return;
    }
    auto ready = std::make_shared<ReadySignal>();
    try {
      std::thread([ready] { SignalWhenTold(ready); }).detach();
      ready_ = std::move(ready);
    } catch (...) {
      // No thread: Start tries again.
      ready_.reset();
    }
  }
  void Start() override {
    if (Tell(ReadySignal::Word::Go)) return;
    try {
      std::thread(SignalOnce).detach();
    } catch (...) {
      // No thread: the capture goes on without its signal.
    }
  }

private:
  // Tells the thread made ready, if it still waits; false when there is none.
  bool Tell(ReadySignal::Word word) {
    const auto ready = std::exchange(ready_, nullptr);
    if (!ready) return false;
    std::lock_guard lock(ready->mutex);
    if (ready->over) return false;
    ready->word = word;
    ready->told.notify_one();
    return true;
  }

  std::shared_ptr<ReadySignal> ready_;
};

}  // namespace

namespace x11 {
std::unique_ptr<CaptureSignal> CreateCaptureSignal() { return std::make_unique<X11CaptureSignal>(); }
}  // namespace x11
