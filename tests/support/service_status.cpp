#include "service_status.h"

#include "control/control_client.h"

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

ReloadOutcome ReloadOf(const OstrelProcess& service) {
  TempDir command_dir;
  OstrelProcess command(command_dir, std::nullopt);
  const int code =
      command.RunToCompletion({"/reload", "/json"}, {{"RUNTIME_DIRECTORY", service.RuntimeFolder().string()}});
  ReloadOutcome out{code, nullptr, command.Stderr()};
  if (!command.Stdout().empty()) out.result = nlohmann::json::parse(command.Stdout(), nullptr, false);
  return out;
}

nlohmann::json EntryShapes(const nlohmann::json& status) {
  nlohmann::json shape = nlohmann::json::array();
  for (const auto& e : status["entries"]) {
    nlohmann::json entry = {{"line", e["line"]}, {"listener", e["listener"]["state"]}};
    if (e["listener"]["state"] == "listening") entry["port"] = e["listener"]["port"];
    if (e["listener"]["state"] == "failed") entry["listener_reason"] = e["listener"]["reason"];
    if (e.contains("server_listener")) entry["server"] = e["server_listener"]["state"];
    if (e["serial"].is_object()) {
      entry["serial"] = e["serial"]["state"];
      if (e["serial"].contains("settings")) entry["settings"] = e["serial"]["settings"];
      if (e["serial"]["state"] == "failed") entry["serial_reason"] = e["serial"]["reason"];
    }
    if (e.contains("modbus") && e["modbus"].is_object()) entry["modbus"] = e["modbus"]["mode"];
    shape.push_back(std::move(entry));
  }
  return shape;
}

}  // namespace ostrel::test
