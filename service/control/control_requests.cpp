#include "control/control_requests.h"

namespace ostrel::control {

void ControlRequests::Handle(const Request& request, std::function<void(Answer)> answer) {
  if (request.verb == kStatusVerb) return answer(Answer::Result(ToJson(take_status_())));
  if (request.verb == kReloadVerb) return reload_(std::move(answer));
  answer(Answer::Failure(ErrorCode::kUnknownRequest, "this service does not know the request \"" + request.verb + "\""));
}

void ControlRequests::Threw(const std::exception& e) noexcept {
  try {
    failed_(e);
  } catch (...) {
    // Told as far as it could be.
  }
}

}  // namespace ostrel::control
