// Registering the service with systemd: a hardened unit named after the
// service, run as a system user of its own and enabled to start at boot.
// Each call returns nothing on success and the reason on failure.
#pragma once

#include "host/host.h"
#include "host/linux/program_folder.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::platform {

// The unit's user and the folder under /var/log that systemd gives it.
inline constexpr std::string_view kServiceUser = "ostrel";
inline constexpr std::string_view kLogsFolder = "ostrel";

// Both look for systemd's folders under root: "/" for the system, a folder of
// their own for tests, where the program folder's check stops at root and
// judges each path by rights. Every refusal comes before anything is changed.
// Installing refuses a unit of the same name anywhere systemd looks for units,
// and a program folder that others can write (see program_folder.h). It then
// creates the user, turns the logs beside the executable into links into the
// service's log folder, writes the unit and enables it; the unit is removed
// again if enabling fails.
std::optional<std::string> InstallSystemdUnit(const ServiceIdentity& identity,
                                              const std::filesystem::path& executable,
                                              const std::filesystem::path& root = "/",
                                              const RightsCheck& rights = OnlyRootMayChange);
// Refuses a unit that a package installed: the package removes its own.
// The user, the log folder and the links stay, as their contents may matter.
std::optional<std::string> UninstallSystemdUnit(const ServiceIdentity& identity, const std::filesystem::path& root = "/");

// The unit file's text; the executable path is quoted for systemd.
std::string SystemdUnitText(const ServiceIdentity& identity, const std::filesystem::path& executable);

}  // namespace ostrel::platform
