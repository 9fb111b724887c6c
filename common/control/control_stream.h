// The client's side of a streaming answer, for `ostrel /trace`: one
// request, its answer within a time limit, then every line the service
// sends after it until the caller stops or the service closes. Blocking.
#pragma once

#include "control/control_client.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace ostrel::platform {

// The message of a stream that the service ended, which readers tell from
// a broken channel.
inline constexpr const char* kStreamClosed = "the service closed the trace";

// Asks for request; once its answer came and was no error, hands each line
// that follows, without its "\n", to on_line. stop is asked a few times a
// second and ends the stream when it says so. The result is the answer's
// (an error answer, access denied, no service, ...); a stream that the
// service ended gets kFailed with why.
CallResult StreamService(const control::Request& request, std::chrono::milliseconds timeout,
                         const std::function<void(std::string_view line)>& on_line,
                         const std::function<bool()>& stop);

}  // namespace ostrel::platform
