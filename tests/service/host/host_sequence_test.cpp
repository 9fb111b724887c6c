/*
 * Drives HostSequence through start, execute, stop and reload without a real service.
 * ScriptedModule stands for the service's module and does what a test assigns to its functions,
 * while RecordingHost supplies the requests and keeps the messages and states the sequence
 * reports. A test queues a request, and ProcessRequests then takes it and calls the module. Most
 * tests compare the outcome, the recorded lists or the call counts afterwards.
 */
#include "host/host_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::platform {
namespace {

// A module whose every step does what the case says.
struct ScriptedModule final : ServiceModule {
  // The defaults leave the flags untouched, and the tests expect such a start to count as started
  // and such a stop as stopped. A script writes to the flag only to refuse.
  std::function<void(bool&)> start = [](bool&) {};
  std::function<void(ServiceFramework&)> execute = [](ServiceFramework&) {};
  std::function<void(bool&)> stop = [](bool&) {};
  std::function<void()> reload = [] {};
  int stops = 0;
  int reloads = 0;

  void ServiceStart(ServiceFramework&, bool& started) override { start(started); }
  void ServiceExecute(ServiceFramework& framework) override { execute(framework); }
  void ServiceStop(ServiceFramework&, bool& stopped) override {
    // Counted before the script runs, so the script sees the number of the current call, and a
    // stop that throws is counted too.
    ++stops;
    stop(stopped);
  }
  void ServiceReload(ServiceFramework&) override {
    ++reloads;
    reload();
  }
};

// A host that records what the sequence tells it.
class RecordingHost final : public HostSequence {
 public:
  using HostSequence::HostSequence;

  void LogMessage(std::string_view utf8, EventType type) override {
    // The prefix keeps the type in the recorded text, so one string comparison checks both.
    // Whatever is not an Error is recorded as info.
    messages.push_back((type == EventType::Error ? "error: " : "info: ") + std::string(utf8));
  }
  void ReportStatus(std::string_view) override {}
  void ReportReloading(bool) override {}

  void RequestStop() { ++requests_; }
  void RequestReload() { ++reload_requests_; }

  std::vector<std::string> messages;
  std::vector<std::string> states;

 private:
  // Taking a request uses it up: each RequestStop is answered with true once, after which the
  // sequence finds nothing pending.
  bool TakeStopRequest() override {
    if (requests_ == 0) return false;
    --requests_;
    return true;
  }
  bool TakeReloadRequest() override {
    if (reload_requests_ == 0) return false;
    --reload_requests_;
    return true;
  }
  void EnterRunning() override { states.push_back("running"); }
  void EnterStopping() override { states.push_back("stopping"); }

  int requests_ = 0;
  int reload_requests_ = 0;
};

// The loop of a module: serves requests until the service is terminated,
// asking for a stop each pass; bounded so that a fault ends the test.
void ServeUntilTerminated(RecordingHost& host, ServiceFramework& framework) {
  // The request must come before ProcessRequests, which has nothing to serve otherwise. A module
  // that refuses its first stop gets another request on the next pass.
  for (int pass = 0; pass < 10 && !framework.Terminated(); ++pass) {
    host.RequestStop();
    framework.ProcessRequests();
  }
}

struct RunCase {
  const char* name;
  std::function<void(bool&)> start;
  bool execute_throws;
  RunOutcome outcome;
  std::vector<std::string> messages;
  std::vector<std::string> states;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class HostSequenceRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(HostSequenceRunTest, EndsWithTheOutcomeTheHostReports) {
  const RunCase& c = GetParam();
  ScriptedModule module;
  RecordingHost host(module);
  module.start = c.start;
  // Assigned after the host is built, because the script refers to the host. The module is
  // declared first and so outlives the host that was given it.
  module.execute = [&](ServiceFramework& framework) {
    if (c.execute_throws) throw std::runtime_error("loop broke");
    ServeUntilTerminated(host, framework);
  };
  EXPECT_EQ(host.Run(), c.outcome);
  EXPECT_EQ(host.messages, c.messages);
  EXPECT_EQ(host.states, c.states);
}

// A start that is refused or throws never reaches "running", so its states stay empty. A refusal
// logs nothing, while an exception's text ends up in the message. When execute throws, "running"
// is recorded but "stopping" is not.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HostSequenceRunTest,
    ::testing::Values(
        RunCase{"Stopped", [](bool&) {}, false, RunOutcome::kStopped, {}, {"running", "stopping"}},
        RunCase{"StartRefused", [](bool& started) { started = false; }, false, RunOutcome::kStartRefused, {}, {}},
        RunCase{"ConfigurationError", [](bool&) { throw ConfigurationError("cannot read /opt/cnf_port.cfg"); },
                false, RunOutcome::kConfigurationError,
                {"error: Service failed on start: cannot read /opt/cnf_port.cfg"}, {}},
        RunCase{"StartFailed", [](bool&) { throw std::runtime_error("no memory"); }, false,
                RunOutcome::kStartFailed, {"error: Service failed on start: no memory"}, {}},
        RunCase{"ExecuteFailed", [](bool&) {}, true, RunOutcome::kExecuteFailed,
                {"error: Service failed on execute: loop broke"}, {"running"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostSequence, WithoutARequestNothingStops) {
  ScriptedModule module;
  RecordingHost host(module);
  // Called without Run, so whatever happens here comes from ProcessRequests alone.
  host.ProcessRequests();
  EXPECT_FALSE(host.Terminated());
  EXPECT_EQ(module.stops, 0);
  EXPECT_TRUE(host.states.empty());
}

TEST(HostSequence, ARefusedStopKeepsTheServiceRunningUntilTheNextRequest) {
  ScriptedModule module;
  RecordingHost host(module);
  // On the first request stops is 1, so stopped becomes false and the host enters "running" again;
  // on the second it is 2 and the stop is accepted. That gives the four states expected below.
  module.stop = [&](bool& stopped) { stopped = module.stops > 1; };
  module.execute = [&](ServiceFramework& framework) { ServeUntilTerminated(host, framework); };
  EXPECT_EQ(host.Run(), RunOutcome::kStopped);
  EXPECT_EQ(module.stops, 2);
  EXPECT_EQ(host.states, (std::vector<std::string>{"running", "stopping", "running", "stopping"}));
}

TEST(HostSequence, AFailedStopIsLoggedAndStillTerminates) {
  ScriptedModule module;
  RecordingHost host(module);
  // An exception is not a refusal: the service ends although the module never confirmed its stop.
  module.stop = [](bool&) { throw std::runtime_error("socket busy"); };
  host.RequestStop();
  host.ProcessRequests();
  EXPECT_TRUE(host.Terminated());
  EXPECT_EQ(host.messages, (std::vector<std::string>{"error: Service failed on stop: socket busy"}));
}

TEST(HostSequence, RequestsAfterTheStopAreIgnored) {
  ScriptedModule module;
  RecordingHost host(module);
  host.RequestStop();
  host.ProcessRequests();
  // This second request arrives once the service is terminated and must not reach the module, so
  // stops stays at 1.
  host.RequestStop();
  host.ProcessRequests();
  EXPECT_TRUE(host.Terminated());
  EXPECT_EQ(module.stops, 1);
}

// A reload request is served where a stop request is, and the service runs
// on after it, whether the reload went well or threw.
TEST(HostSequence, AReloadRequestReloadsAndTheServiceRunsOn) {
  for (const bool throws : {false, true}) {
    ScriptedModule module;
    if (throws) module.reload = [] { throw std::runtime_error("no table"); };
    RecordingHost host(module);
    module.execute = [&](ServiceFramework& framework) {
      host.RequestReload();
      framework.ProcessRequests();
      EXPECT_FALSE(framework.Terminated());
      framework.ProcessRequests();  // nothing pending: nothing reloads again
      ServeUntilTerminated(host, framework);
    };
    EXPECT_EQ(host.Run(), RunOutcome::kStopped);
    EXPECT_EQ(module.reloads, 1);
    EXPECT_EQ(module.stops, 1);
    // Checks both directions: the failed reload must leave a message with its reason, and the good
    // one must leave none of that kind.
    EXPECT_EQ(throws, std::any_of(host.messages.begin(), host.messages.end(), [](const std::string& m) {
                return m.find("reload") != std::string::npos && m.find("no table") != std::string::npos;
              }));
  }
}

}  // namespace
}  // namespace ostrel::platform
