#pragma once

// Captures, from whichever door they come in (the tray's double click,
// "&Capturar", `vorn --capture`): one at a time, in the order asked, each
// carried out and each with its own outcome; the numbering of the files they
// write. No toolkit here.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/JpegEncoder.h"
#include "platform/CaptureSignal.h"
#include "platform/ScreenGrabber.h"

struct CaptureOptions {
  std::string destination;
  int quality = 0;  // brought into 0..100 when used
};

struct CaptureOutcome {
  bool written = false;
  std::string path;   // the file written, as an absolute path
  std::string error;  // else what the user is told (may be empty)
};

class CaptureService {
public:
  // How a request gives the capture's signal: not at all; on a thread of its
  // own that nobody waits for (the window's captures); whole before the
  // request ends; or by a process of its own that finishes it whether this
  // one has ended or not (a process that ends as soon as its one capture is
  // written), whole before the request ends where there can be no such process.
  enum class Signal { None, Start, Whole, Outliving };
  using Done = std::function<void(const CaptureOutcome&)>;
  // Whether the request is still wanted when its turn comes.
  using Wanted = std::function<bool()>;

  // showError tells the user of a failed request (an error box that returns
  // when closed); without it only the outcome carries the error.
  CaptureService(std::unique_ptr<ScreenGrabber> screen, std::unique_ptr<CaptureSignal> signal,
                 std::function<void(const std::string&)> showError = {});
  ~CaptureService();
  CaptureService(const CaptureService&) = delete;
  CaptureService& operator=(const CaptureService&) = delete;

  // The options of requests that bring none, read when their turn comes (the
  // window's fields).
  void OptionsInForce(std::function<CaptureOptions()> options) { optionsInForce_ = std::move(options); }

  // Asks for a capture. It is carried out at once when no other is under way
  // or waiting; else it waits its turn and runs from the UI's event loop once
  // every request before it has ended, its error box closed included. done
  // gets the outcome before any box comes up. A request that is no longer
  // wanted at its turn (wanted says so: its requester has gone) is dropped
  // there without a capture, a signal or an outcome; the next one goes on.
  void Submit(Signal signal, std::optional<CaptureOptions> options, Done done = {}, Wanted wanted = {});

  // A capture is about to be asked for, after a pause of the user interface's
  // own: what a capture needs that was given back meanwhile (the copy of the
  // screen, the encoder's compressors) is made ready in it, and so is the signal.
  // Nothing when one is under way or waits.
  void Prepare();

  // Numbering starts again from 00000000.jpg.
  void RestartNumbering() { nextIndex_ = 0; }
  std::int32_t NextIndex() const { return nextIndex_; }
  // The capture objects go (the screen, the encoder); waiting requests are
  // dropped without an outcome, and later ones fail.
  void Close();
  // Whether a capture is under way or waits.
  bool Busy() const { return busy_ || !queue_.empty(); }

private:
  struct Request {
    Signal signal;
    std::optional<CaptureOptions> options;
    Done done;
    Wanted wanted;
  };
  void RunNext();
  void ReleaseBuffers();
  CaptureOutcome CaptureScreen(const Request& request);
  std::string SaveCapture(const std::string& destination, const Frame& captureImage, int jpegQuality);

  std::unique_ptr<ScreenGrabber> screenCanvas_;
  std::unique_ptr<CaptureSignal> signal_;
  std::unique_ptr<JpegEncoder> jpeg_;
  std::function<void(const std::string&)> showError_;
  std::function<CaptureOptions()> optionsInForce_;
  std::deque<Request> queue_;
  bool busy_ = false;
  std::int32_t nextIndex_ = 0;
  // Captures carried out so far: the buffers go kKeepBuffersMs after the last.
  std::uint64_t captures_ = 0;
  static constexpr int kKeepBuffersMs = 2000;
  // Turns handed to the event loop find out whether the service still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
