/*
 * Turns the process's environment and user into the folder of the control socket, for the service,
 * and into a list of socket paths to try, for the client. Both apply the same precedence, so a
 * client started in the service's circumstances looks first where that service listens.
 */
#include "control/linux/control_place.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace ostrel::platform {

namespace {

// systemd lists one folder per RuntimeDirectory= name, separated by ":".
std::optional<std::filesystem::path> AbsoluteFolder(const char* value) {
  // Only the first folder counts: "/run/a:/run/b" gives /run/a. An empty or relative value is
  // treated as if the variable were unset.
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  text = text.substr(0, text.find(':'));
  if (text.empty() || text.front() != '/') return std::nullopt;
  return std::filesystem::path(text);
}

}  // namespace

ControlEnvironment ControlEnvironment::Current() {
  return {std::getenv("RUNTIME_DIRECTORY"), std::getenv("XDG_RUNTIME_DIR"), ::geteuid()};
}

std::variant<ControlPlace, std::string> ServiceControlPlace(const ControlEnvironment& env) {
  if (auto folder = AbsoluteFolder(env.runtime_directory)) return ControlPlace{*folder, false};
  if (env.euid == 0) return ControlPlace{kSystemRuntimeFolder, true};
  if (auto folder = AbsoluteFolder(env.xdg_runtime_dir)) return ControlPlace{*folder, false};
  return std::string("XDG_RUNTIME_DIR is not set, and only root may make ") + kSystemRuntimeFolder;
}

std::vector<std::filesystem::path> ClientControlSockets(const ControlEnvironment& env) {
  std::vector<std::filesystem::path> sockets;
  // Inside a unit this is the only candidate, so a reload cannot reach another service's socket.
  if (auto folder = AbsoluteFolder(env.runtime_directory)) {
    sockets.push_back(*folder / kControlSocketName);
    return sockets;
  }
  // User 1000 with XDG_RUNTIME_DIR=/run/user/1000 tries /run/user/1000/ostrel.sock, then
  // /run/ostrel/ostrel.sock. Root tries only the latter.
  if (env.euid != 0) {
    if (auto folder = AbsoluteFolder(env.xdg_runtime_dir)) sockets.push_back(*folder / kControlSocketName);
  }
  sockets.push_back(std::filesystem::path(kSystemRuntimeFolder) / kControlSocketName);
  return sockets;
}

}  // namespace ostrel::platform
