#include "platform/linux/systemd_unit.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <vector>

extern char** environ;

namespace ostrel::platform {

namespace {

const std::filesystem::path kUnitDirectory = "/etc/systemd/system";

std::filesystem::path UnitPath(const ServiceIdentity& identity) {
  return kUnitDirectory / (std::string(identity.name) + ".service");
}

// Runs systemctl with fixed arguments (no shell); returns "" or the reason.
std::string Systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), "systemctl");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int err = posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ); err != 0) {
    return std::string("cannot run systemctl: ") + std::strerror(err);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return "systemctl " + args[1] + " failed with status " + std::to_string(WEXITSTATUS(status));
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

bool SystemdIsRunning() {
  std::error_code ec;
  return std::filesystem::is_directory("/run/systemd/system", ec);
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
  text += "Restart=on-failure\n";
  text += "RestartSec=5\n";
  text += "WatchdogSec=30\n\n";
  text += "[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

std::string InstallSystemdUnit(const ServiceIdentity& identity, const std::filesystem::path& executable) {
  if (!SystemdIsRunning()) return "systemd is not running on this system";
  if (executable.string().find_first_of("\n\r") != std::string::npos) {
    return "the executable's path holds a line break";
  }
  const auto unit = UnitPath(identity);
  {
    std::ofstream out(unit, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write " + unit.string() + ": " + std::strerror(errno);
    out << SystemdUnitText(identity, executable);
    if (!out.flush()) return "cannot write " + unit.string() + ": " + std::strerror(errno);
  }
  std::string reason = Systemctl({"daemon-reload"});
  if (reason.empty()) reason = Systemctl({"enable", unit.filename().string()});
  if (!reason.empty()) {
    std::error_code ec;
    std::filesystem::remove(unit, ec);
    Systemctl({"daemon-reload"});
  }
  return reason;
}

std::string UninstallSystemdUnit(const ServiceIdentity& identity) {
  if (!SystemdIsRunning()) return "systemd is not running on this system";
  const auto unit = UnitPath(identity);
  std::error_code ec;
  if (!std::filesystem::exists(unit, ec)) return "the service is not installed";
  if (auto reason = Systemctl({"disable", "--now", unit.filename().string()}); !reason.empty()) return reason;
  if (!std::filesystem::remove(unit, ec)) return "cannot remove " + unit.string() + ": " + ec.message();
  return Systemctl({"daemon-reload"});
}

}  // namespace ostrel::platform
