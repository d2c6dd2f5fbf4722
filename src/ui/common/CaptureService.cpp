#include "ui/common/CaptureService.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

#include "core/CaptureFile.h"
#include "os/FileSystem.h"
#include "os/Memory.h"
#include "ui/common/Guarded.h"

CaptureService::CaptureService(std::unique_ptr<ScreenGrabber> screen, std::unique_ptr<CaptureSignal> signal,
                               std::function<void(const std::string&)> showError)
    : screenCanvas_(std::move(screen)),
      signal_(std::move(signal)),
      jpeg_(std::make_unique<JpegEncoder>()),
      showError_(std::move(showError)) {}

CaptureService::~CaptureService() { *alive_ = false; }

void CaptureService::Close() {
  queue_.clear();
  screenCanvas_.reset();
  jpeg_.reset();
}

void CaptureService::Submit(Signal signal, std::optional<CaptureOptions> options, Done done, Wanted wanted) {
  queue_.push_back({signal, std::move(options), std::move(done), std::move(wanted)});
  if (!busy_ && queue_.size() == 1) RunNext();
}

void CaptureService::RunNext() {
  // Asked at the turn itself: a requester may have given up while those
  // before it ran (an error box left up for minutes, say).
  while (!busy_ && !queue_.empty() && queue_.front().wanted && !queue_.front().wanted()) queue_.pop_front();
  if (busy_ || queue_.empty()) return;
  const Request request = std::move(queue_.front());
  queue_.pop_front();
  // Busy until the user has closed the box of a failure: a capture taken
  // meanwhile would have the box in its picture.
  busy_ = true;
  const CaptureOutcome outcome = CaptureScreen(request);
  if (request.done) request.done(outcome);
  if (!outcome.written && showError_) showError_(outcome.error);
  busy_ = false;
  // The next one from the event loop: what came in meanwhile is seen first,
  // and a run of requests does not pile up on the stack.
  if (!queue_.empty())
    RunLater([this, alive = alive_] {
      if (*alive) RunNext();
    });
  // What a capture holds (the screen's copy, the encoder's buffers) serves the
  // next one of a burst; once none has come for a while it goes.
  RunLater(
      [this, alive = alive_, capture = ++captures_] {
        if (*alive && capture == captures_ && !Busy()) ReleaseBuffers();
      },
      kKeepBuffersMs);
}

void CaptureService::Prepare() {
  if (Busy()) return;
  if (signal_) signal_->Prepare();
  if (screenCanvas_) screenCanvas_->Prepare();
  if (jpeg_) jpeg_->Prepare();
}

void CaptureService::ReleaseBuffers() {
  if (screenCanvas_) screenCanvas_->ReleaseBuffers();
  if (jpeg_) jpeg_->ReleaseBuffers();
  os::ReturnFreeMemory();
}

CaptureOutcome CaptureService::CaptureScreen(const Request& request) {
  CaptureOutcome outcome;
  std::thread wholeSignal;
  Signal signal = request.signal;
  if (signal == Signal::Outliving && !signal_->Detach()) signal = Signal::Whole;
  if (signal == Signal::Start) signal_->Start();
  if (signal == Signal::Whole) {
    try {
      wholeSignal = std::thread([this] { signal_->Signal(); });
    } catch (const std::exception&) {
      // No thread: the capture goes on without its signal.
    }
  }
  try {
    const CaptureOptions options = request.options   ? *request.options
                                   : optionsInForce_ ? optionsInForce_()
                                                     : CaptureOptions{};
    if (!screenCanvas_ || !jpeg_) throw std::runtime_error("Vorn is ending");
    const Frame captureImage = screenCanvas_->Grab();
    outcome.path =
        os::AbsolutePath(SaveCapture(options.destination, captureImage, std::clamp(options.quality, 0, 100)));
    outcome.written = true;
  } catch (const std::exception& error) {
    outcome.error = error.what();
  } catch (...) {
  }
  if (wholeSignal.joinable()) wholeSignal.join();
  return outcome;
}

std::string CaptureService::SaveCapture(const std::string& destination, const Frame& captureImage, int jpegQuality) {
  return SaveNumberedFile(destination, nextIndex_, [&] { return jpeg_->Encode(captureImage, jpegQuality); });
}
