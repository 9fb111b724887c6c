// Registering the service with systemd: a unit file named after the service,
// enabled to start at boot. Each call returns an empty string on success and
// the system's reason on failure, leaving nothing half-done.
#pragma once

#include "platform/host.h"

#include <filesystem>
#include <string>

namespace ostrel::platform {

std::string InstallSystemdUnit(const ServiceIdentity& identity, const std::filesystem::path& executable);
std::string UninstallSystemdUnit(const ServiceIdentity& identity);

// The unit file's text; the executable path is quoted for systemd.
std::string SystemdUnitText(const ServiceIdentity& identity, const std::filesystem::path& executable);

}  // namespace ostrel::platform
