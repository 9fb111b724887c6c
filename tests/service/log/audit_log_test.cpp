/*
 * Exercises the audit log against real files in temporary folders: appending, rotation by size,
 * the bound on disk use, a linked log file and lines lost when writing fails. Lines of a fixed
 * length make the rotation points computable, so tests can name the exact lines a file must hold.
 * Files are read back while the log object still exists, so a line has to be visible as soon as
 * its write returns. Failures are checked through the result of each write and the running count
 * of lost lines.
 */
#include "log/audit_log.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ostrel::audit {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Binary mode keeps the carriage return of a two-byte line break, so it is taken off here and
    // the expected texts need no break.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Numbered(int n) {
  std::string text = "line " + std::to_string(n);
  // For n = 7 the text has 6 characters and gets 34 dots. The subtraction is unsigned, so the text
  // must not grow past 40.
  return text + std::string(40 - text.size(), '.');  // 40 bytes, 42 with the break
}

class AuditLogTest : public ::testing::Test {
 protected:
  // Every file of the log in the folder, by name.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order; sorting lets tests compare with a written list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::uintmax_t BytesOnDisk() const {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) total += entry.file_size();
    return total;
  }

  test::TempDir dir_;
};

TEST_F(AuditLogTest, AppendsOneLineEach) {
  AuditLog log(dir_.Path());
  AuditRecord record;
  record.master_address = "127.0.0.1";
  record.master_port = 40000;
  record.function = 6;
  EXPECT_TRUE(log.Write(record).written);
  EXPECT_TRUE(log.WriteLine("second").written);
  const auto lines = LinesOf(dir_ / "audit.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], AuditLine(record));
  EXPECT_EQ(lines[1], "second");
  EXPECT_EQ(log.LinesWritten(), 2u);
}

TEST_F(AuditLogTest, RotatesAtItsSizeAndKeepsItsNumberOfFiles) {
  // Three lines to a file, four files.
  AuditLog log(dir_.Path(), {.file_bytes = 3 * 42, .files = 4});
  for (int n = 1; n <= 20; ++n) ASSERT_TRUE(log.WriteLine(Numbered(n)).written) << n;
  EXPECT_EQ(Files(), (std::vector<std::string>{"audit.log", "audit.log.1", "audit.log.2", "audit.log.3"}));
  // The newest in audit.log, each older file the three before.
  EXPECT_EQ(LinesOf(dir_ / "audit.log"), (std::vector<std::string>{Numbered(19), Numbered(20)}));
  EXPECT_EQ(LinesOf(dir_ / "audit.log.1"), (std::vector<std::string>{Numbered(16), Numbered(17), Numbered(18)}));
  EXPECT_EQ(LinesOf(dir_ / "audit.log.2"), (std::vector<std::string>{Numbered(13), Numbered(14), Numbered(15)}));
  EXPECT_EQ(LinesOf(dir_ / "audit.log.3"), (std::vector<std::string>{Numbered(10), Numbered(11), Numbered(12)}));
}

TEST_F(AuditLogTest, NoFloodOfWritesTakesMoreThanItsBoundOnDisk) {
  const AuditLimits limits{.file_bytes = 4096, .files = 3};
  AuditLog log(dir_.Path(), limits);
  // 5000 lines of 42 bytes come to 210000, far over the bound of 3 * 4096 = 12288, so old files
  // have to be dropped many times.
  for (int n = 0; n < 5000; ++n) log.WriteLine(Numbered(n));
  EXPECT_LE(BytesOnDisk(), limits.file_bytes * limits.files);
  EXPECT_EQ(Files().size(), 3u);
  EXPECT_EQ(LinesOf(dir_ / "audit.log").back(), Numbered(4999));
  EXPECT_EQ(log.LinesLost(), 0u);
}

TEST_F(AuditLogTest, ALinkBesideTheExecutableRotatesWhereItLeads) {
  test::TempDir log_folder;
  // The link is made before its target exists, so the log has to create the file at the far end.
  // Were the link itself renamed on rotation, the numbered files would turn up in dir_ instead of
  // log_folder.
  fs::create_symlink(log_folder / "audit.log", dir_ / "audit.log");
  AuditLog log(dir_.Path(), {.file_bytes = 2 * 42, .files = 3});
  for (int n = 1; n <= 7; ++n) ASSERT_TRUE(log.WriteLine(Numbered(n)).written) << n;
  EXPECT_EQ(Files(), std::vector<std::string>{"audit.log"});
  EXPECT_TRUE(fs::is_symlink(dir_ / "audit.log"));
  EXPECT_EQ(LinesOf(log_folder / "audit.log"), std::vector<std::string>{Numbered(7)});
  EXPECT_EQ(LinesOf(log_folder / "audit.log.1"), (std::vector<std::string>{Numbered(5), Numbered(6)}));
  EXPECT_EQ(LinesOf(log_folder / "audit.log.2"), (std::vector<std::string>{Numbered(3), Numbered(4)}));
  EXPECT_FALSE(fs::exists(log_folder / "audit.log.3"));
}

// The process may not make a file larger than a limit, as a full disk would
// refuse it; restored afterwards for the tests that run after in this
// process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Going over the limit raises SIGXFSZ, which by default ends the process; ignored, it leaves
    // the write to fail with an error.
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // Put back after the limit, so that no write meets the low limit with the default signal
    // action in force.
    std::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit saved_{};
  void (*previous_signal_)(int) = nullptr;
};

TEST_F(AuditLogTest, AFullDiskLosesLinesCountsThemAndSaysSoOnce) {
  AuditLog log(dir_.Path());
  ASSERT_TRUE(log.WriteLine(Numbered(1)).written);
  {
    const FileSizeLimit full(42);
    const AuditWrite first = log.WriteLine(Numbered(2));
    EXPECT_FALSE(first.written);
    EXPECT_TRUE(first.began_losing);
    for (int n = 3; n <= 5; ++n) {
      const AuditWrite more = log.WriteLine(Numbered(n));
      EXPECT_FALSE(more.written);
      EXPECT_FALSE(more.began_losing);
    }
  }
  EXPECT_EQ(log.LinesLost(), 4u);
  const AuditWrite back = log.WriteLine(Numbered(6));
  EXPECT_TRUE(back.written);
  EXPECT_EQ(back.lost_before, 4u);
  EXPECT_EQ(log.WriteLine(Numbered(7)).lost_before, 0u);
  EXPECT_EQ(LinesOf(dir_ / "audit.log"), (std::vector<std::string>{Numbered(1), Numbered(6), Numbered(7)}));
}

TEST_F(AuditLogTest, AFolderThatCannotBeWrittenLosesLinesAndGoesOn) {
  // The folder is never made: the constructor has to accept that, and each write then counts as a
  // lost line.
  AuditLog log(dir_ / "no such folder");
  const AuditWrite first = log.WriteLine("x");
  EXPECT_FALSE(first.written);
  EXPECT_TRUE(first.began_losing);
  EXPECT_FALSE(log.WriteLine("y").began_losing);
  EXPECT_EQ(log.LinesLost(), 2u);
}

}  // namespace
}  // namespace ostrel::audit
