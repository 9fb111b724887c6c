#include "control/control_requests.h"

#include "control/trace_request.h"

namespace ostrel::control {

void ControlRequests::Handle(const Request& request, std::function<void(Answer)> answer) {
  if (request.verb == kStatusVerb) return answer(Answer::Result(ToJson(take_status_())));
  if (request.verb == kReloadVerb) return reload_(std::move(answer));
  answer(Answer::Failure(ErrorCode::kUnknownRequest, "this service does not know the request \"" + request.verb + "\""));
}

std::variant<std::unique_ptr<AnswerStream>, Error> ControlRequests::OpenStream(const Request& request) {
  if (request.verb == kScanVerb) return open_scan_(request);
  auto filter = ReadTraceFilter(request);
  if (auto* error = std::get_if<Error>(&filter)) return std::move(*error);
  return TraceStream(hub_->Open(std::get<tracing::TraceFilter>(std::move(filter))));
}

void ControlRequests::Threw(const std::exception& e) noexcept {
  try {
    failed_(e);
  } catch (...) {
    // Told as far as it could be.
  }
}

}  // namespace ostrel::control
