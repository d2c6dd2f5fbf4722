#include "app/CaptureRequests.h"

#include "ui/common/Guarded.h"
#include "ui/common/MainFormLogic.h"

std::string ServeCaptureRequests(CaptureChannel& channel, const std::shared_ptr<MainFormHandlers*>& form) {
  return channel.Serve([form](std::shared_ptr<CaptureRequest> request) {
    RunLater([form, request] {
      if (!*form) return;
      if (request->What() == Asked::Settings)
        (*form)->ShowForRequest(request);
      else
        (*form)->CaptureForRequest(request);
    });
  });
}

CaptureAnswer CaptureOnce(MainFormPlatform platform) {
  // No window: a failure is told on the terminal, not in a box. What the
  // capture holds (the screen's copy, the encoder) is not given back: the
  // process ends once the answer is out, and freeing it first would only put
  // the answer off.
  MainFormLogic& logic = *new MainFormLogic(std::move(platform), nullptr);
  const StoredOptions options = logic.LoadOptions();
  CaptureAnswer answer{CaptureAnswer::Kind::Failed, ""};
  logic.Captures().Submit(CaptureService::Signal::Outliving, CaptureOptions{options.destination, options.quality},
                          [&](const CaptureOutcome& outcome) {
                            answer = {outcome.written ? CaptureAnswer::Kind::Written : CaptureAnswer::Kind::Failed,
                                      outcome.written ? outcome.path : outcome.error};
                          });
  return answer;
}
