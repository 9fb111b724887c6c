/*
 * Checks the options of a trace request strictly, stopping at the first bad value with a
 * malformed-request error, and adapts a trace reader to the stream interface of a control
 * connection.
 */
#include "control/trace_request.h"

namespace ostrel::control {

namespace {

// Owns the reader, which therefore lives exactly as long as the stream; both calls pass straight
// through to it.
class ReaderStream final : public AnswerStream {
 public:
  explicit ReaderStream(std::unique_ptr<tracing::TraceReader> reader) : reader_(std::move(reader)) {}
  void WhenReady(std::function<void()> ready) override { reader_->WhenReady(std::move(ready)); }
  std::string Take() override { return reader_->Take(); }

 private:
  std::unique_ptr<tracing::TraceReader> reader_;
};

Error Malformed(std::string message) { return {ErrorCode::kMalformed, std::move(message)}; }

}  // namespace

std::variant<tracing::TraceFilter, Error> ReadTraceFilter(const Request& request) {
  tracing::TraceFilter filter;
  const auto& options = request.options;
  if (const auto ports = options.find("ports"); ports != options.end()) {
    if (!ports->is_array()) return Malformed("\"ports\" of a trace is not a list");
    for (const auto& port : *ports) {
      // The type is tested first because get would throw on a string and would cut 1.5 to 1. An
      // unsigned value too large for int64 turns negative and fails the lower bound.
      if (!port.is_number_integer() || port.get<std::int64_t>() < 1 || port.get<std::int64_t>() > 65535) {
        return Malformed("a port of a trace is not a number from 1 to 65535");
      }
      filter.ports.push_back(static_cast<std::uint16_t>(port.get<std::int64_t>()));
    }
  }
  // An absent key leaves the filter's default, but an explicit null is refused.
  if (const auto writes = options.find("writes"); writes != options.end()) {
    if (!writes->is_boolean()) return Malformed("\"writes\" of a trace is neither true nor false");
    filter.writes_only = writes->get<bool>();
  }
  return filter;
}

std::unique_ptr<AnswerStream> TraceStream(std::unique_ptr<tracing::TraceReader> reader) {
  return std::make_unique<ReaderStream>(std::move(reader));
}

}  // namespace ostrel::control
