#include "service_status.h"

#include "platform/control_client.h"

#include <cstdlib>
#include <thread>

namespace ostrel::test {

namespace {

// The client finds the channel where the unit would put it.
class RuntimeDirectoryOf {
 public:
  explicit RuntimeDirectoryOf(const OstrelProcess& service) {
    if (const char* old = std::getenv("RUNTIME_DIRECTORY")) old_ = old;
    ::setenv("RUNTIME_DIRECTORY", service.RuntimeFolder().c_str(), 1);
  }
  ~RuntimeDirectoryOf() {
    if (old_) {
      ::setenv("RUNTIME_DIRECTORY", old_->c_str(), 1);
    } else {
      ::unsetenv("RUNTIME_DIRECTORY");
    }
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace

std::optional<nlohmann::json> StatusOf(const OstrelProcess& service) {
  const RuntimeDirectoryOf place(service);
  const auto call = platform::CallService({"status"}, std::chrono::seconds(5));
  if (call.outcome != platform::CallOutcome::kAnswered || !call.answer.Ok()) return std::nullopt;
  return call.answer.Result();
}

nlohmann::json WaitForStatus(const OstrelProcess& service, const std::function<bool(const nlohmann::json&)>& condition,
                             std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  nlohmann::json last;
  do {
    if (auto status = StatusOf(service)) {
      last = std::move(*status);
      if (condition(last)) return last;
    }
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < until);
  return last;
}

nlohmann::json EntryWithLine(const nlohmann::json& status, const std::string& line) {
  if (!status.contains("entries")) return nullptr;
  for (const auto& entry : status["entries"]) {
    if (entry["line"] == line) return entry;
  }
  return nullptr;
}

}  // namespace ostrel::test
