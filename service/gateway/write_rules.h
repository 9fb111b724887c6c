// Who may have a gateway entry pass a request that is not a read: nobody
// under readonly, only the masters on writers= when it is given, anyone
// otherwise. Reads (common/modbus/functions.h) always pass.
#pragma once

#include "io/allow_list.h"
#include "line_settings.h"

#include <cstdint>
#include <span>
#include <string>

namespace ostrel {

struct WriteRules {
  bool readonly = false;
  io::AllowList writers;  // empty: every master

  static WriteRules Of(const LineSettings& line);
  bool Any() const { return readonly || !writers.Empty(); }
};

enum class WriteVerdict { kRead, kPasses, kRefused };

// master is the client's address as its connection holds it.
WriteVerdict JudgeRequest(const WriteRules& rules, const std::string& master, std::span<const std::uint8_t> pdu);

}  // namespace ostrel
