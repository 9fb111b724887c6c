// The real ostrel binary, copied into a temporary folder with its own table
// file and started there, as an operator would install it.
#pragma once

#include "temp_dir.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace ostrel::test {

using namespace std::chrono_literals;

class OstrelProcess {
 public:
  // Copies the binary into dir; writes table as "cnf_port.cfg" unless nullopt.
  OstrelProcess(const TempDir& dir, std::optional<std::string> table);
  ~OstrelProcess();

  // Later starts run the service with these user and group ids (through
  // setpriv, with no supplementary groups), as a system service runs it.
  void RunAs(uid_t uid, gid_t gid) { run_as_ = {uid, gid}; }
  // Starts the copy, which dies with the test's process however that ends
  // (the death signal follows the thread that calls this: the test's own);
  // the working directory is cwd, or the test's own. Each
  // copy gets a control channel of its own in RuntimeFolder(), as the unit's
  // RuntimeDirectory= gives it; env adds variables, and an empty value
  // removes one.
  void Start(const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& env = {},
             const std::filesystem::path& cwd = {});
  // Waits for "ServiceExecute" in the activity log: every endpoint is open.
  bool WaitUntilRunning(std::chrono::milliseconds timeout = 10s);
  void Signal(int signal) const;
  // The exit status as waitpid gives it, or nullopt if still running at timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // SIGTERM, then the exit code; -1 when it had to be killed.
  int Stop();
  // Runs the binary with args (and env, as Start takes it) to completion;
  // returns the exit code.
  int RunToCompletion(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

  pid_t Pid() const { return pid_; }
  std::filesystem::path RuntimeFolder() const { return dir_.Path() / "run"; }
  std::string ActivityLog() const;
  std::vector<std::string> ActivityLogMessages() const;  // time stamps removed
  std::string ExceptionLog() const;
  std::string Stdout() const;
  std::string Stderr() const;
  // Lines of the activity log that contain text.
  int CountLogLines(const std::string& text) const;
  bool WaitForLogLine(const std::string& text, int count = 1, std::chrono::milliseconds timeout = 10s) const;

 private:
  const TempDir& dir_;
  std::filesystem::path binary_;
  std::optional<std::pair<uid_t, gid_t>> run_as_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The path of the ostrel binary under test.
std::filesystem::path OstrelBinary();

}  // namespace ostrel::test
