// The options of a listening port that a Target may carry after its line
// settings (a serial entry) or its port (a TCP entry):
//
//     bind=ADDR        the address it listens on: 10.1.2.3, [fd00::3], [::]
//     allow=LIST       who may connect: addresses and networks, joined by +
//     maxclients=N     at most N clients at once
//     exclusive        one client at a time, a new one replacing the old
//     idle=SECONDS     a client that sent nothing for that long is closed
//
// The last three are the client rules, which only a byte relay takes: a
// Modbus gateway serves one transaction at a time whoever asks. A TCP
// entry's server side takes the same options with the prefix "server-".
// Without any of them a listener is what it always was: every IPv4 address,
// every client, every byte to each.
#pragma once

#include "ip_address.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct ListenerOptions {
  std::optional<IpAddress> bind{};  // none: every IPv4 address
  std::vector<IpNetwork> allow{};  // none: everyone
  std::uint32_t max_clients = 0;  // 0: no limit
  bool exclusive = false;
  std::uint32_t idle_seconds = 0;  // 0: never closed for silence

  bool operator==(const ListenerOptions&) const = default;
};

inline constexpr std::uint32_t kMaxClientsLimit = 10000;
inline constexpr std::uint32_t kMaxIdleSeconds = 86400;
inline constexpr std::string_view kServerSidePrefix = "server-";

// An address list as allow= and writers= take it: addresses and networks
// joined by "+", none twice; nullopt when any part does not read.
std::optional<std::vector<IpNetwork>> ParseAddressList(std::string_view text);
std::string PrintAddressList(const std::vector<IpNetwork>& list);

// What one option text does to a listener's options. The name is matched in
// any case after the prefix ("" or kServerSidePrefix), which must be there.
enum class ListenerOptionRead {
  kNotOne,      // no listener option of that name: someone else's to read
  kRead,        // options changed
  kBadValue,    // the option, with a value it does not take
};
struct ListenerOptionPart {
  ListenerOptionRead result = ListenerOptionRead::kNotOne;
  // Which option, to tell one given twice; the canonical name without prefix.
  std::string_view name;
  bool client_rule = false;
};
ListenerOptionPart ReadListenerOption(std::string_view part, std::string_view prefix, ListenerOptions& options);

// The option part (a whole option text, "=value" and all) names under
// prefix, whatever its value: its canonical name without the prefix.
std::optional<std::string_view> ListenerOptionName(std::string_view part, std::string_view prefix);

// Each option given, as ",prefixname[=value]", in the order of the list at
// the top of this file.
void PrintListenerOptions(const ListenerOptions& options, std::string_view prefix, std::string& out);

// Two options that cannot hold at once, as "first,second" with the prefix
// (a limit of clients beside exclusive); nullopt when none.
std::optional<std::string> ListenerConflict(const ListenerOptions& options, std::string_view prefix);

}  // namespace ostrel
