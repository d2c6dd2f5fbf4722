#pragma once

// How `vorn --capture` and `vorn --settings` reach the Vorn that runs for this
// user's session: one small local channel, open only to the same user.
#include <functional>
#include <memory>
#include <string>

// What a requester asks the running copy for: a capture, or the
// configuration window shown.
enum class Asked { Capture, Settings };

// One request, as the running copy holds it: it says when the request has
// been taken (queued) and then how it ended. Dropping it unanswered tells the
// requester that Vorn ended first.
class CaptureRequest {
public:
  virtual ~CaptureRequest() = default;
  virtual Asked What() const = 0;
  // Says the request is taken; false when the requester has gone meanwhile
  // (it gave up waiting): the request is then dropped.
  virtual bool Accepted() = 0;
  // Whether the requester still waits for the outcome: false once its end of
  // the connection has closed, which it does when it gives up at its bound
  // and which the system does when it is killed. A request nobody waits for
  // any more is dropped at its turn, not captured.
  virtual bool Waiting() const = 0;
  // written: text is the new file's path; else why nothing was written.
  virtual void Finished(bool written, const std::string& text) = 0;
};

struct CaptureAnswer {
  enum class Kind {
    NoneRunning,  // no Vorn takes requests for this user
    Written,      // text: the file's path
    Failed,       // text: why (the capture's error, or the running copy's silence)
    Shown,        // the configuration window is shown
  };
  Kind kind = Kind::NoneRunning;
  std::string text;
};

class CaptureChannel {
public:
  virtual ~CaptureChannel() = default;
  // The running copy: takes requests until the object ends, each from a
  // process of this user only. onRequest runs on a thread of the channel's
  // own. Returns "" when it listens, else why it cannot.
  virtual std::string Serve(std::function<void(std::shared_ptr<CaptureRequest>)> onRequest) = 0;
  // The requester: asks the running copy for a capture and waits for its
  // outcome, or for the configuration window to be shown. A copy that does
  // not take the request within acceptMs, or does not finish a capture within
  // finishMs after that, is given up on (Failed).
  virtual CaptureAnswer Ask(Asked asked, int acceptMs, int finishMs) = 0;
};
