// Where the control socket lives on Linux:
// - under the systemd unit, in its RuntimeDirectory= (systemd names it in
//   RUNTIME_DIRECTORY, for ExecReload= too);
// - started by hand as root, in /run/ostrel, which the service makes 0750;
// - started by hand as another user, in that user's XDG_RUNTIME_DIR;
// - else nowhere, and the service runs without a channel.
// The client looks where a service of its own circumstances would be, then
// where the system's service is.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace ostrel::platform {

// The unit's RuntimeDirectory=, which systemd makes under /run.
inline constexpr const char* kRuntimeFolderName = "ostrel";
inline constexpr const char* kSystemRuntimeFolder = "/run/ostrel";
inline constexpr const char* kControlSocketName = "ostrel.sock";

// The environment that decides the place; nullptr when a variable is unset.
struct ControlEnvironment {
  const char* runtime_directory = nullptr;
  const char* xdg_runtime_dir = nullptr;
  uid_t euid = 0;

  static ControlEnvironment Current();
};

struct ControlPlace {
  std::filesystem::path folder;
  bool make_folder = false;  // the service makes it, and sets its mode
  std::filesystem::path Socket() const { return folder / kControlSocketName; }
};

// The service's place, or why it has none.
std::variant<ControlPlace, std::string> ServiceControlPlace(const ControlEnvironment& env);
// Where a client looks, in order.
std::vector<std::filesystem::path> ClientControlSockets(const ControlEnvironment& env);

}  // namespace ostrel::platform
