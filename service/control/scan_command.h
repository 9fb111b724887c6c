// `ostrel /scan=DEVICE [/speeds=LIST] [/units=A-B]`: has the running service
// search a serial device no entry names for its Modbus slaves, and prints
// how far it got, each slave found and, at the end, what was found.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::control {

inline constexpr int kScanDone = 0;
inline constexpr int kScanRefused = 1;  // the device is an entry's, or failed
inline constexpr int kScanNotRunning = 3;
inline constexpr int kScanUnknown = 4;  // access denied, or the channel failed

struct ScanCommand {
  std::string device;
  std::vector<std::uint32_t> speeds;                            // empty: the common ones
  std::optional<std::pair<std::uint8_t, std::uint8_t>> units;  // empty: 1-247
};

// /speeds=9600,19200 and /units=A-B read, or nullopt with error saying why.
std::optional<ScanCommand> ReadScanCommand(std::string device, const std::vector<std::string>& speeds,
                                           const std::vector<std::string>& units, std::string& error);

// Runs until the search is over or interrupted (Ctrl+C).
int RunScanCommand(const ScanCommand& command, std::ostream& out, std::ostream& err);

}  // namespace ostrel::control
