#include "control/control_requests.h"

namespace ostrel::control {

void ControlRequests::Handle(const Request& request, std::function<void(Answer)> answer) {
  if (request.verb == kStatusVerb) return answer(Answer::Result(ToJson(take_status_())));
  if (request.verb == kReloadVerb) return answer(reload_());
  answer(Answer::Failure(ErrorCode::kUnknownRequest, "this service does not know the request \"" + request.verb + "\""));
}

}  // namespace ostrel::control
