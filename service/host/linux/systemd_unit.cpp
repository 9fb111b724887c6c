#include "host/linux/systemd_unit.h"

#include "io/send_limits.h"
#include "control/linux/control_place.h"
#include "host/linux/program_folder.h"
#include "log/audit_log.h"
#include "log/service_log.h"
#include "sysusers_text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <vector>

extern char** environ;

namespace ostrel::platform {

namespace {

// Where /install writes: the administrator's folder.
constexpr const char* kAdminUnits = "etc/systemd/system";
// Every folder of systemd's unit search path for system services.
constexpr std::array<const char*, 13> kUnitSearchPath = {
    "etc/systemd/system.control",  "run/systemd/system.control",  "run/systemd/transient",
    "run/systemd/generator.early", "etc/systemd/system",          "etc/systemd/system.attached",
    "run/systemd/system",          "run/systemd/system.attached", "run/systemd/generator",
    "usr/local/lib/systemd/system", "usr/lib/systemd/system",     "lib/systemd/system",
    "run/systemd/generator.late"};
// Where packages put their units.
constexpr std::array<const char*, 2> kPackageUnits = {"usr/lib/systemd/system", "lib/systemd/system"};

std::string UnitFileName(const ServiceIdentity& identity) { return std::string(identity.name) + ".service"; }

// Runs a program with fixed arguments (no shell); returns the reason it failed.
std::optional<std::string> Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); err != 0) {
    return "cannot run " + args[0] + ": " + std::strerror(err);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  return args[0] + " " + args[1] + " failed with status " + std::to_string(WEXITSTATUS(status));
}

std::optional<std::string> Systemctl(const std::string& verb, const std::string& unit = {}) {
  std::vector<std::string> args{"systemctl", verb};
  if (!unit.empty()) args.push_back(unit);
  return Run(args);
}

// The user comes from the same text that the package installs; each of its
// lines is one argument.
std::optional<std::string> CreateServiceUser() {
  std::vector<std::string> args{"systemd-sysusers", "--inline"};
  std::string_view text = kSysusersText;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty() && line.front() != '#') args.emplace_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return Run(args);
}

// systemd splits ExecStart= at blanks and expands "%" and "$": quote the path.
std::string QuoteForExecStart(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    if (c == '$') quoted += '$';
    quoted += c;
  }
  return quoted + "\"";
}

// Nothing when nothing beside the executable is in the way of a link to the log
// folder: no entry, or a link there already.
std::optional<std::string> LogLinkProblem(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(link, ec);
  if (!std::filesystem::exists(status)) return std::nullopt;
  if (std::filesystem::is_symlink(status) && std::filesystem::read_symlink(link, ec) == target) return std::nullopt;
  return link.string() + " is in the way of a link to " + target.string() + "; move it away first";
}

std::optional<std::string> LinkLog(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, ec))) return std::nullopt;
  std::filesystem::create_symlink(target, link, ec);
  if (ec) return "cannot link " + link.string() + " to " + target.string() + ": " + ec.message();
  return std::nullopt;
}

}  // namespace

std::string SystemdUnitText(const ServiceIdentity& identity, const std::filesystem::path& executable) {
  std::string text;
  text += "[Unit]\n";
  text += "Description=" + std::string(identity.display_name) + "\n";
  text += "After=network.target\n\n";
  text += "[Service]\n";
  text += "Type=notify\n";
  text += "ExecStart=" + QuoteForExecStart(executable.string()) + "\n";
  // `systemctl reload` fails when the table does: the command waits for the
  // service's answer and exits with it.
  text += "ExecReload=" + QuoteForExecStart(executable.string()) + " /reload\n";
  text += "Restart=on-failure\n";
  text += "RestartSec=5\n";
  // A table that cannot be read stays so until someone mends it.
  text += "RestartPreventExitStatus=" + std::to_string(kExitConfigurationError) + "\n";
  text += "WatchdogSec=30\n";
  // A user of its own; serial devices belong to the dialout group.
  text += "User=" + std::string(kServiceUser) + "\n";
  text += "SupplementaryGroups=dialout\n";
  // The only place it may write; the logs beside the executable link here.
  text += "LogsDirectory=" + std::string(kLogsFolder) + "\n";
  // The control channel's socket; only the service's user reaches into it.
  text += "RuntimeDirectory=" + std::string(kRuntimeFolderName) + "\n";
  text += "RuntimeDirectoryMode=0750\n";
  text += "UMask=0077\n";
  // Room for every client the service takes (it refuses those beyond its
  // cap) and for its listeners, serial ports and logs; the soft limit is
  // raised to this at start.
  text += "LimitNOFILE=" + std::to_string(io::send_limits::kMaxClients + io::send_limits::kDescriptorsBesideClients) + "\n";
  // Modbus/TCP's usual port, 502, is below 1024.
  text += "AmbientCapabilities=CAP_NET_BIND_SERVICE\n";
  text += "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n";
  text += "NoNewPrivileges=yes\n";
  text += "PrivateTmp=yes\n";
  text += "PrivateMounts=yes\n";
  text += "ProtectSystem=strict\n";
  text += "ProtectHome=yes\n";
  text += "ProtectKernelTunables=yes\n";
  text += "ProtectKernelModules=yes\n";
  text += "ProtectKernelLogs=yes\n";
  text += "ProtectControlGroups=yes\n";
  text += "ProtectHostname=yes\n";
  text += "ProtectProc=invisible\n";
  text += "ProcSubset=pid\n";
  // Not ProtectClock=, PrivateDevices= or DeviceAllow=: each closes the
  // devices to a list, and a serial adapter plugged in later would be refused.
  // Not PrivateUsers=: it takes away the right to bind low ports.
  // AF_UNIX carries the notifications to systemd and the syslog.
  text += "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n";
  text += "RestrictNamespaces=yes\n";
  text += "RestrictRealtime=yes\n";
  text += "RestrictSUIDSGID=yes\n";
  text += "LockPersonality=yes\n";
  text += "MemoryDenyWriteExecute=yes\n";
  text += "RemoveIPC=yes\n";
  // The service raises its open-file limit at start: @resources stays allowed.
  text += "SystemCallArchitectures=native\n";
  text += "SystemCallFilter=@system-service\n";
  text += "SystemCallFilter=~@privileged\n";
  text += "SystemCallErrorNumber=EPERM\n\n";
  text += "[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

std::optional<std::string> InstallSystemdUnit(const ServiceIdentity& identity,
                                              const std::filesystem::path& executable,
                                              const std::filesystem::path& root, const RightsCheck& rights) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root / "run/systemd/system", ec)) return "systemd is not running on this system";
  if (executable.string().find_first_of("\n\r") != std::string::npos) {
    return "the executable's path holds a line break";
  }
  const std::string unit_name = UnitFileName(identity);
  for (const char* folder : kUnitSearchPath) {
    const auto existing = root / folder / unit_name;
    if (std::filesystem::exists(std::filesystem::symlink_status(existing, ec))) {
      return "the service already exists: " + existing.string();
    }
  }
  if (auto problem = ProgramFolderProblem(executable, {root, rights})) return problem;
  const auto logs = root / "var/log" / std::string(kLogsFolder);
  const auto folder = executable.parent_path();
  for (const auto name : {kActivityLog, kExceptionLog, audit::kAuditLog}) {
    if (auto problem = LogLinkProblem(folder / name, logs / name)) return problem;
  }

  if (auto reason = CreateServiceUser()) return reason;
  // systemd gives the folder to the service's user when the service starts.
  std::filesystem::create_directories(logs, ec);
  for (const auto name : {kActivityLog, kExceptionLog, audit::kAuditLog}) {
    if (auto reason = LinkLog(folder / name, logs / name)) return reason;
  }
  const auto unit = root / kAdminUnits / unit_name;
  {
    std::ofstream out(unit, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write " + unit.string() + ": " + std::strerror(errno);
    out << SystemdUnitText(identity, executable);
    if (!out.flush()) return "cannot write " + unit.string() + ": " + std::strerror(errno);
  }
  auto reason = Systemctl("daemon-reload");
  if (!reason) reason = Systemctl("enable", unit_name);
  if (reason) {
    std::filesystem::remove(unit, ec);
    Systemctl("daemon-reload");
  }
  return reason;
}

std::optional<std::string> UninstallSystemdUnit(const ServiceIdentity& identity, const std::filesystem::path& root) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root / "run/systemd/system", ec)) return "systemd is not running on this system";
  const std::string unit_name = UnitFileName(identity);
  for (const char* folder : kPackageUnits) {
    const auto packaged = root / folder / unit_name;
    if (std::filesystem::exists(std::filesystem::symlink_status(packaged, ec))) {
      return "the service was installed by a package (" + packaged.string() + "); remove the package instead";
    }
  }
  const auto unit = root / kAdminUnits / unit_name;
  if (!std::filesystem::exists(unit, ec)) return "the service is not installed";
  if (auto reason = Run({"systemctl", "disable", "--now", unit_name})) return reason;
  if (!std::filesystem::remove(unit, ec)) return "cannot remove " + unit.string() + ": " + ec.message();
  return Systemctl("daemon-reload");
}

}  // namespace ostrel::platform
