#include "privileged_start.h"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ostrel::configurator {

bool IsAllowedInPrivilegedStart(std::string_view name, std::string_view value) {
  static constexpr std::array<std::string_view, 5> kKept = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY",
                                                            "XDG_RUNTIME_DIR", "LANG"};
  static constexpr std::array<std::string_view, 3> kPlatforms = {"xcb", "wayland", "offscreen"};
  for (const auto kept : kKept) {
    if (name == kept) return true;
  }
  if (name.starts_with("LC_")) return true;
  if (name == "QT_QPA_PLATFORM") {
    for (const auto platform : kPlatforms) {
      if (value == platform) return true;
    }
  }
  return false;
}

bool RunsPrivileged() { return ::geteuid() == 0 || ::getuid() == 0 || std::getenv("PKEXEC_UID") != nullptr; }

void KeepOnlyAllowedEnvironment() {
  // Collected first, then set anew on an empty environment: no entry of an
  // odd shape survives by not being found.
  std::vector<std::pair<std::string, std::string>> kept;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);
    if (IsAllowedInPrivilegedStart(name, value)) kept.emplace_back(name, value);
  }
  ::clearenv();
  for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace ostrel::configurator
