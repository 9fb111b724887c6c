#include "ostrel_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ostrel::test {

std::filesystem::path OstrelBinary() { return OSTREL_BINARY; }

OstrelProcess::OstrelProcess(const TempDir& dir, std::optional<std::string> table)
    : dir_(dir), binary_(dir.Path() / "ostrel") {
  std::filesystem::copy_file(OstrelBinary(), binary_, std::filesystem::copy_options::overwrite_existing);
  if (table) WriteFile(dir.Path() / "cnf_port.cfg", *table);
}

OstrelProcess::~OstrelProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void OstrelProcess::Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                          const std::filesystem::path& cwd) {
  // setpriv sets the death signal after it changes the user, which would
  // clear one set before.
  std::vector<std::string> argv_text = {"/usr/bin/setpriv", "--pdeathsig", "KILL"};
  if (run_as_) {
    argv_text.insert(argv_text.end(), {"--reuid=" + std::to_string(run_as_->first),
                                       "--regid=" + std::to_string(run_as_->second), "--clear-groups"});
  }
  argv_text.push_back("--");
  argv_text.push_back(binary_.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // The tests look at what a service started by a supervisor writes.
  merged.erase("NOTIFY_SOCKET");
  merged.erase("JOURNAL_STREAM");
  merged["LC_ALL"] = "C.UTF-8";
  const auto runtime = RuntimeFolder();
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms(0750));
  if (run_as_ && ::chown(runtime.c_str(), run_as_->first, run_as_->second) != 0) {
    throw std::runtime_error("cannot give " + runtime.string() + " to the service's user");
  }
  merged["RUNTIME_DIRECTORY"] = runtime.string();
  for (const auto& [k, v] : env) {
    if (v.empty()) {
      merged.erase(k);
    } else {
      merged[k] = v;
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (dir_.Path() / "stdout.txt").string();
  const std::string err = (dir_.Path() / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string cwd_text = cwd.string();
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd_text.c_str());
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
  reaped_ = false;
}

bool OstrelProcess::WaitUntilRunning(std::chrono::milliseconds timeout) {
  return WaitForLogLine("ServiceExecute", 1, timeout);
}

void OstrelProcess::Signal(int signal) const { ::kill(pid_, signal); }

std::optional<int> OstrelProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (reaped_) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + timeout;
  do {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return status;
    }
    std::this_thread::sleep_for(2ms);
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

int OstrelProcess::Stop() {
  if (pid_ <= 0 || reaped_) return -1;
  Signal(SIGTERM);
  if (const auto status = WaitForExit(10s)) return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  Signal(SIGKILL);
  WaitForExit(10s);
  return -1;
}

int OstrelProcess::RunToCompletion(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env) {
  Start(args, env);
  // Longer than any command's own bound on its answer (a reload's is 60 s),
  // so that a slow machine shows the command's result, not this wait's.
  const auto status = WaitForExit(90s);
  if (!status) return -1;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string OstrelProcess::ActivityLog() const { return ReadFile(dir_.Path() / "log_service.txt"); }
std::string OstrelProcess::ExceptionLog() const { return ReadFile(dir_.Path() / "error_s.log"); }
std::string OstrelProcess::Stdout() const { return ReadFile(dir_.Path() / "stdout.txt"); }
std::string OstrelProcess::Stderr() const { return ReadFile(dir_.Path() / "stderr.txt"); }

std::vector<std::string> OstrelProcess::ActivityLogMessages() const {
  // Lines read "<date> <time> <message>\r\n" under the C locale.
  std::vector<std::string> messages;
  std::istringstream in(ActivityLog());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    messages.push_back(second == std::string::npos ? line : line.substr(second + 1));
  }
  return messages;
}

int OstrelProcess::CountLogLines(const std::string& text) const {
  int n = 0;
  for (const auto& m : ActivityLogMessages()) n += m.find(text) != std::string::npos;
  return n;
}

bool OstrelProcess::WaitForLogLine(const std::string& text, int count, std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  do {
    if (CountLogLines(text) >= count) return true;
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

}  // namespace ostrel::test
