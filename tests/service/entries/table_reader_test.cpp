// The table read for a reload: on a thread of its own, its outcome handed
// back on the io_context, and dropped once nobody waits for it.
#include "entries/table_reader.h"

#include "temp_dir.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <thread>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// Turns the io_context until the condition holds, at most for two seconds.
bool RunUntil(asio::io_context& io, const std::function<bool()>& done) {
  // The steady clock is used so that a change of the system time cannot shorten or stretch the
  // wait.
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    // run_for leaves the context stopped once it runs out of work, and a stopped context returns
    // at once without running handlers. Without the restart, an outcome posted after that would
    // not be delivered.
    io.restart();
    io.run_for(5ms);
  }
  return true;
}

struct ReadCase {
  const char* name;
  // Puts something, or nothing, at the path before the reader is started on it.
  std::function<void(const std::filesystem::path&)> make;
  bool found;
  std::int32_t entries;
  const char* unreadable;  // the start of the reason; empty when read
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class TableReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TableReaderTest, GivesTheOutcomeOnTheServicesThread) {
  const test::TempDir dir;
  const auto file = dir / "cnf_port.cfg";
  GetParam().make(file);
  asio::io_context io;
  TableReader reader(io, file);
  std::optional<TableRead> outcome;
  std::thread::id called_on;
  reader.Read([&](TableRead read) {
    outcome = std::move(read);
    called_on = std::this_thread::get_id();
  });
  // No race with the reading thread: the io_context has not been turned yet, so a result already
  // posted to it still cannot have arrived.
  EXPECT_FALSE(outcome.has_value()) << "read on the caller's thread";
  ASSERT_TRUE(RunUntil(io, [&] { return outcome.has_value(); }));
  // The handler runs on the thread that turns the io_context, here the test's own, not on the
  // thread that read the file.
  EXPECT_EQ(called_on, std::this_thread::get_id());
  EXPECT_EQ(outcome->found, GetParam().found);
  EXPECT_EQ(outcome->table.EntryCount(), GetParam().entries);
  // Only the start is compared, because the temporary path changes from run to run; the check
  // below looks for that path separately.
  EXPECT_EQ(outcome->unreadable.substr(0, std::string(GetParam().unreadable).size()), GetParam().unreadable);
  if (*GetParam().unreadable != '\0') {
    EXPECT_NE(outcome->unreadable.find(file.string()), std::string::npos) << outcome->unreadable;
  }
}

// An empty file counts as found with no entries, unlike a missing one. The fifo is found too but
// must be refused by its type: opening one for reading normally blocks until a writer appears, and
// none ever does here.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableReaderTest,
    ::testing::Values(ReadCase{"Table", [](const auto& f) { test::WriteFile(f, "4001;0;0;0;\r\n4002;0;2;5002;\r\n"); },
                               true, 2, ""},
                      ReadCase{"Empty", [](const auto& f) { test::WriteFile(f, ""); }, true, 0, ""},
                      ReadCase{"Missing", [](const auto&) {}, false, 0, "no table file "},
                      ReadCase{"Fifo", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, true, 0,
                               "not a regular file: "}),
    [](const auto& info) { return info.param.name; });

TEST(TableReader, ACancelledReadNeverCallsBack) {
  const test::TempDir dir;
  test::WriteFile(dir / "cnf_port.cfg", "4001;0;0;0;\r\n");
  asio::io_context io;
  TableReader reader(io, dir / "cnf_port.cfg");
  bool cancelled_called = false;
  bool later_called = false;
  reader.Read([&](TableRead) { cancelled_called = true; });
  // Drops only the read that is under way; the same reader must still deliver the next one.
  reader.Cancel();
  reader.Read([&](TableRead) { later_called = true; });
  ASSERT_TRUE(RunUntil(io, [&] { return later_called; }));
  // The first read may finish after the second, so the context is turned a while longer to give a
  // late callback its chance to show up.
  io.restart();
  io.run_for(50ms);
  EXPECT_FALSE(cancelled_called);
}

TEST(TableReader, AReaderThatWentHearsNothing) {
  const test::TempDir dir;
  test::WriteFile(dir / "cnf_port.cfg", "4001;0;0;0;\r\n");
  asio::io_context io;
  bool called = false;
  {
    // The inner scope destroys the reader with its read possibly still running, while the
    // io_context and the flag outlive it.
    TableReader reader(io, dir / "cnf_port.cfg");
    reader.Read([&](TableRead) { called = true; });
  }
  // The read ends on its own; what it posted, if anything, finds nobody.
  std::this_thread::sleep_for(100ms);
  io.run_for(50ms);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace ostrel
