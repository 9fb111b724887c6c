// Stable names under serial/by-id come first, as they survive replugging;
// then USB adapters, USB modems and the built-in UARTs, each group in the
// order of its device numbers.
//
// The kernel makes a ttyS node for every UART slot it reserves, 4 to 32 of
// them, whether or not there is hardware behind it; sysfs gives such a slot
// the port type 0 (unknown). Only ttyS nodes are looked up that way: USB and
// modem nodes exist only while their device does.
#include "serial_ports.h"
#include "serial_ports_linux.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>
#include <tuple>

namespace ostrel::configurator {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> EntriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// The number after prefix when name is prefix followed by digits only.
std::optional<unsigned long> DeviceNumber(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() - prefix.size() > 9) return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stoul(std::string(digits));
}

// A slot without hardware; a port whose type cannot be read is offered.
bool EmptyUartSlot(const fs::path& tty_class_folder, const std::string& name) {
  std::ifstream type(tty_class_folder / name / "type");
  int value = -1;
  return type >> value && value == 0;
}

}  // namespace

std::vector<std::string> SerialDevicesIn(const fs::path& device_folder, const fs::path& tty_class_folder) {
  std::vector<std::string> devices;
  const fs::path by_id = device_folder / "serial" / "by-id";
  std::vector<std::string> stable = EntriesOf(by_id);
  std::sort(stable.begin(), stable.end());
  for (const auto& name : stable) devices.push_back((by_id / name).string());

  const std::vector<std::string> entries = EntriesOf(device_folder);
  for (const std::string_view prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    std::vector<std::tuple<unsigned long, std::string>> numbered;
    for (const auto& name : entries) {
      if (const auto n = DeviceNumber(name, prefix)) numbered.emplace_back(*n, name);
    }
    std::sort(numbered.begin(), numbered.end());
    for (const auto& [n, name] : numbered) {
      if (prefix == "ttyS" && EmptyUartSlot(tty_class_folder, name)) continue;
      devices.push_back((device_folder / name).string());
    }
  }
  return devices;
}

std::vector<std::string> SerialDevicesPresent() { return SerialDevicesIn("/dev", "/sys/class/tty"); }

}  // namespace ostrel::configurator
