// The trace request of the control channel: its options read into a
// filter, and the hub's reader as the stream that follows its answer.
#pragma once

#include "control/control_server.h"
#include "tracing/trace_hub.h"

#include <memory>
#include <variant>

namespace ostrel::control {

// {"ports":[P, ...], "writes":true}, both optional; an error for anything else.
std::variant<tracing::TraceFilter, Error> ReadTraceFilter(const Request& request);

// A reader of hub, as the stream of a control connection.
std::unique_ptr<AnswerStream> TraceStream(std::unique_ptr<tracing::TraceReader> reader);

}  // namespace ostrel::control
