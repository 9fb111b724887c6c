#include "gateway/write_rules.h"

#include "modbus/functions.h"

#include <asio/ip/address.hpp>

#include <system_error>

namespace ostrel {

WriteRules WriteRules::Of(const LineSettings& line) {
  return WriteRules{line.modbus_readonly, io::AllowList(line.modbus_writers)};
}

WriteVerdict JudgeRequest(const WriteRules& rules, const std::string& master, std::span<const std::uint8_t> pdu) {
  // An empty PDU reads nothing and writes nothing: the line answers it as before.
  if (pdu.empty() || modbus::IsRead(pdu)) return WriteVerdict::kRead;
  if (rules.readonly) return WriteVerdict::kRefused;
  if (rules.writers.Empty()) return WriteVerdict::kPasses;
  std::error_code ec;
  const asio::ip::address address = asio::ip::make_address(master, ec);
  return !ec && rules.writers.Admits(address) ? WriteVerdict::kPasses : WriteVerdict::kRefused;
}

}  // namespace ostrel
