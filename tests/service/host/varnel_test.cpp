// The service module's loop with a host of its own: the periodic work comes
// on its timer, and a stop request ends the loop at once, with no wait for
// the next period.
#include "host/varnel.h"

#include "temp_dir.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RecordingHost final : public platform::ServiceFramework {
 public:
  void LogMessage(std::string_view, platform::EventType) override {}
  void ReportStatus(std::string_view) override { reports.push_back(Clock::now()); }
  void ReportReloading(bool) override {}
  void ProcessRequests() override {
    if (!stop_requested || terminated_) return;
    bool stopped = true;
    module->ServiceStop(*this, stopped);
    terminated_ = stopped;
    served = Clock::now();
  }
  bool Terminated() const override { return terminated_; }

  TVarnel* module = nullptr;
  bool stop_requested = false;
  std::vector<Clock::time_point> reports;
  Clock::time_point served;

 private:
  bool terminated_ = false;
};

// A stop requested between two periods, as a host does it: recorded, then
// the context stopped from its own thread.
struct StopCase {
  const char* name;
  std::chrono::milliseconds stop_after;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class VarnelLoopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(VarnelLoopTest, StatusEveryPeriodAndAStopServedAtOnce) {
  test::TempDir dir;
  asio::io_context io;
  TVarnel varnel(io, dir.Path());
  RecordingHost host;
  host.module = &varnel;
  bool started = false;
  varnel.ServiceStart(host, started);
  ASSERT_TRUE(started);

  const auto begin = Clock::now();
  Clock::time_point requested;
  asio::steady_timer request(io, GetParam().stop_after);
  request.async_wait([&](const std::error_code&) {
    requested = Clock::now();
    host.stop_requested = true;
    io.stop();
  });
  varnel.ServiceExecute(host);

  ASSERT_TRUE(host.Terminated());
  // Served before the loop waited for anything else.
  EXPECT_LT(host.served - requested, 300ms);
  // A report per period, never sooner, none after the stop.
  auto previous = begin;
  for (const auto at : host.reports) {
    EXPECT_GE(at - previous, 790ms);
    EXPECT_LT(at, requested);
    previous = at;
  }
  const auto periods = (requested - begin) / 800ms;
  EXPECT_LE(static_cast<std::int64_t>(host.reports.size()), periods);
  if (periods >= 2) {
    EXPECT_GE(host.reports.size(), 1u) << "no report in " << periods << " periods";
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, VarnelLoopTest,
                         ::testing::Values(StopCase{"AfterTwoPeriodsAndAHalf", 2000ms},
                                           StopCase{"BeforeTheFirstPeriod", 300ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
