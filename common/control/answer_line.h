// The service answers a control request with one line. What a client does
// with the bytes it reads, whichever channel brought them.
#pragma once

#include "control/control_client.h"

#include <string>
#include <string_view>

namespace ostrel::platform {

class AnswerLine {
 public:
  enum class State { kPartial, kWhole, kTooLong };

  // Bytes read from the channel, in order.
  State Add(std::string_view bytes);
  // What the whole line says: the answer, or access denied when the service
  // refused this caller.
  CallResult Result() const;

 private:
  std::string text_;
};

}  // namespace ostrel::platform
