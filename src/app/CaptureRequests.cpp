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
  // No window: a failure is told on the terminal, not in a box.
  MainFormLogic logic(std::move(platform), nullptr);
  const StoredOptions options = logic.LoadOptions();
  CaptureAnswer answer{CaptureAnswer::Kind::Failed, ""};
  logic.Captures().Submit(CaptureService::Signal::Outliving, CaptureOptions{options.destination, options.quality},
                          [&](const CaptureOutcome& outcome) {
                            answer = {outcome.written ? CaptureAnswer::Kind::Written : CaptureAnswer::Kind::Failed,
                                      outcome.written ? outcome.path : outcome.error};
                          });
  return answer;
}
