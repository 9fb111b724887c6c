/*
 * Checks the service's two text logs on real files in a temporary folder: the date text, the CRLF
 * line form, the collapsing of repeated lines, the renaming of a full log, and the mode and owner
 * of what is written. The fixture gives each test an empty folder, a ServiceLog writes into it,
 * and the test reads the file back. Repeats held back are told by WriteLeftOut or when the log
 * closes, so tests that count them depend on when the log object ends.
 */
#include "log/service_log.h"
#include "log/socket_error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>
#include <stdexcept>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

std::chrono::system_clock::time_point Utc(int h, int m, int s, int ms) {
  // 2011-03-14 in UTC; the test process runs with TZ=UTC.
  const std::time_t midnight = 1300060800;
  return std::chrono::system_clock::from_time_t(midnight) + std::chrono::hours(h) + std::chrono::minutes(m) +
         std::chrono::seconds(s) + std::chrono::milliseconds(ms);
}

class DateTimeTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // The C library may go on with the zone it read earlier until tzset is called. The setting is
    // not put back, so UTC also holds for tests that run later in this process.
    tzset();
  }
};

TEST_F(DateTimeTextTest, DateBlankTime) { EXPECT_EQ(DateTimeText(Utc(9, 5, 31, 0)), "03/14/11 09:05:31"); }

TEST_F(DateTimeTextTest, ExactMidnightHasNoTimePart) { EXPECT_EQ(DateTimeText(Utc(0, 0, 0, 0)), "03/14/11"); }

TEST_F(DateTimeTextTest, JustAfterMidnightKeepsTheTime) {
  // The time is left out only at midnight to the millisecond: 1 ms later prints 00:00:00 though no
  // second has passed, so the choice can't be made on whole seconds.
  EXPECT_EQ(DateTimeText(Utc(0, 0, 0, 1)), "03/14/11 00:00:00");
  EXPECT_EQ(DateTimeText(Utc(0, 0, 1, 0)), "03/14/11 00:00:01");
}

TEST(ExceptionClassName, NamesOwnAndStandardExceptions) {
  EXPECT_EQ(ExceptionClassName(ESocketError(104)), "ESocketError");
  EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "std::runtime_error");
}

class ServiceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the folders of different tests apart. For a parameterised test the
    // name holds a slash, as in RootFollowsOnlyTheLinkBesideTheProgram/NoTrap, which makes a
    // nested folder; hence create_directories below and not create_directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_log_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Binary mode keeps the CRLF for the tests that check it. A missing file reads as an empty
  // string, so a wrong name shows up as missing text and not as an error.
  std::string Read(const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path dir_;
};

TEST_F(ServiceLogTest, AppendsCrLfLinesAndKeepsWhatWasThere) {
  std::ofstream(dir_ / "log_service.txt", std::ios::binary) << "old\r\n";
  ServiceLog log(dir_);
  log.WriteLog("Cтарт сервиса");
  log.WriteLog("ServiceExecute");
  const std::string text = Read("log_service.txt");
  ASSERT_EQ(text.rfind("old\r\n", 0), 0u);
  EXPECT_NE(text.find(" Cтарт сервиса\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with(" ServiceExecute\r\n"));
}

TEST_F(ServiceLogTest, ExceptionLineForm) {
  ServiceLog(dir_).WriteException(ESocketError(10054));
  EXPECT_TRUE(Read("error_s.log").ends_with(": Asynchronous socket error 10054 . Class Name = ESocketError\r\n"));
}

TEST_F(ServiceLogTest, UnwritableDirectoryLosesTheLineQuietly) {
  ServiceLog log(dir_ / "missing" / "deeper");
  EXPECT_NO_THROW(log.WriteLog("x"));
  EXPECT_NO_THROW(log.WriteException(std::runtime_error("y")));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

// Splits on CRLF and leaves the CRLF out; text after the last one is dropped. For example a, CRLF,
// b, CRLF, c gives a and b.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

TEST_F(ServiceLogTest, AFloodOfOneLineIsCollapsedAndEveryLineIsAccountedFor) {
  ServiceLog log(dir_);
  constexpr int kFlood = 5000;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kFlood; ++i) log.WriteException(ESocketError(104));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  // Longer than a second, so that the second in which the flood ended is over and WriteLeftOut can
  // tell its count.
  std::this_thread::sleep_for(1100ms);
  log.WriteLeftOut();
  int written = 0;
  std::uint64_t left_out = 0;
  const std::regex summary(R"(.* Пропущено повторов: (\d+), строка: Asynchronous socket error 104 \. Class Name = ESocketError)");
  for (const auto& line : Lines(Read("error_s.log"))) {
    std::smatch match;
    if (std::regex_match(line, match, summary)) {
      left_out += std::stoull(match[1]);
    } else if (line.ends_with(": Asynchronous socket error 104 . Class Name = ESocketError")) {
      ++written;
    } else {
      ADD_FAILURE() << line;
    }
  }
  // The elapsed time is cut to whole seconds, so 1 is added for the one begun. A flood done in 0.2
  // s gives 3 * (0 + 1) = 3 written lines at most, and the summary then tells the other 4997.
  EXPECT_LE(written, LogRepeats::kLinesPerSecond * (seconds.count() + 1));
  EXPECT_GT(left_out, 0u);
  EXPECT_EQ(written + left_out, static_cast<std::uint64_t>(kFlood));
}

TEST_F(ServiceLogTest, ALogThatClosesTellsTheRepeatsOfItsLastSecond) {
  {
    ServiceLog log(dir_);
    for (int i = 0; i < 10; ++i) log.WriteLog("again");
  }
  const auto lines = Lines(Read("log_service.txt"));
  // Three lines admitted and one summary for the other seven, which is written as the log is
  // destroyed at the end of the block above.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[3].ends_with(" Пропущено повторов: 7, строка: again")) << lines[3];
}

TEST_F(ServiceLogTest, DifferentLinesAreAllWritten) {
  ServiceLog log(dir_);
  for (int i = 0; i < 50; ++i) log.WriteLog("line " + std::to_string(i));
  const auto lines = Lines(Read("log_service.txt"));
  ASSERT_EQ(lines.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(lines[i].ends_with(" line " + std::to_string(i))) << lines[i];
}

// Writes distinct lines until about total bytes went out; returns them.
std::vector<std::string> WriteDistinct(const ServiceLog& log, std::size_t total) {
  std::vector<std::string> messages;
  // 40 stands for the rough size of one line with its date. For a total of 3000 this makes 75
  // messages, enough to pass a cap of 2000 once but not twice.
  for (std::size_t bytes = 0; bytes < total; bytes += 40) {
    messages.push_back("message number " + std::to_string(messages.size()));
    log.WriteLog(messages.back());
  }
  return messages;
}

TEST_F(ServiceLogTest, AFullLogIsRenamedAndBegunAnewWithNoLineLost) {
  constexpr std::uintmax_t kCap = 2000;
  ServiceLog log(dir_, kCap);
  const auto messages = WriteDistinct(log, 3000);
  const std::string older = Read("log_service.txt.1");
  const std::string newer = Read("log_service.txt");
  EXPECT_LE(older.size(), kCap);
  // The log is renamed when the next line would no longer fit, so the space left is less than one
  // line, here well under 100 bytes.
  EXPECT_GT(older.size(), kCap - 100);
  EXPECT_LE(newer.size(), kCap);
  auto lines = Lines(older);
  const auto rest = Lines(newer);
  lines.insert(lines.end(), rest.begin(), rest.end());
  ASSERT_EQ(lines.size(), messages.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].ends_with(" " + messages[i])) << lines[i];
}

TEST_F(ServiceLogTest, ALinkedLogIsRenamedWhereItLives) {
  std::filesystem::create_directories(dir_ / "logs");
  // The link's target does not exist yet: the log has to create it through the link. Later the
  // rename must act on the target, or the link itself would be moved away and a plain file begun
  // in its place.
  std::filesystem::create_symlink(dir_ / "logs" / "log_service.txt", dir_ / "log_service.txt");
  ServiceLog log(dir_, 2000);
  WriteDistinct(log, 3000);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "log_service.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "log_service.txt.1"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "logs" / "log_service.txt.1"));
  EXPECT_LE(std::filesystem::file_size(dir_ / "logs" / "log_service.txt"), 2000u);
}

TEST_F(ServiceLogTest, WhenTheRenameFailsTheLogGrowsOn) {
  // A directory with something in it can't be replaced by a file, so the rename fails even for
  // root, whom permissions would not stop.
  std::filesystem::create_directories(dir_ / "log_service.txt.1" / "in the way");
  ServiceLog log(dir_, 2000);
  const auto messages = WriteDistinct(log, 3000);
  EXPECT_EQ(Lines(Read("log_service.txt")).size(), messages.size());
}

// A log written by a start by hand is readable by its owner alone.
TEST_F(ServiceLogTest, ALogIsNeverReadableByAll) {
  // With this mask a file created in the usual way would get 0644, so the 0600 expected below has
  // to come from the log itself. The mask belongs to the whole process and is put back after the
  // writes.
  const mode_t mask = ::umask(022);
  std::ofstream(dir_ / "error_s.log") << "old\r\n";
  std::filesystem::permissions(dir_ / "error_s.log", std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  ServiceLog log(dir_);
  log.WriteLog("x");
  log.WriteException(std::runtime_error("y"));
  ::umask(mask);
  struct stat created {}, existing {};
  ASSERT_EQ(::stat((dir_ / "log_service.txt").c_str(), &created), 0);
  ASSERT_EQ(::stat((dir_ / "error_s.log").c_str(), &existing), 0);
  EXPECT_EQ(created.st_mode & 07777, 0600u);
  EXPECT_EQ(existing.st_mode & S_IRWXO, 0u);
  EXPECT_TRUE(Read("error_s.log").ends_with(" . Class Name = std::runtime_error\r\n"));
}

// The program's folder is root's, its log links point into a log folder that
// belongs to the service's user, and root starts the program by hand. What
// that user put in its folder must not make root write elsewhere.
enum class Trap { kNone, kFileLink, kHardLink, kFolderLink, kLinkBesideProgramNotRoots };

struct TrapCase {
  const char* name;
  Trap trap;
};
void PrintTo(const TrapCase& c, std::ostream* os) { *os << c.name; }

class LogLinkTrapTest : public ServiceLogTest, public ::testing::WithParamInterface<TrapCase> {
 protected:
  static constexpr uid_t kServiceUser = 4321;
  static constexpr gid_t kServiceGroup = 8765;
};

TEST_P(LogLinkTrapTest, RootFollowsOnlyTheLinkBesideTheProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can play the service's user and root at once";
  const auto program = dir_ / "program";
  const auto logs = dir_ / "logs";
  const auto elsewhere = dir_ / "elsewhere";
  for (const auto& folder : {program, logs, elsewhere}) std::filesystem::create_directories(folder);
  const auto roots_file = elsewhere / "roots_file";
  std::ofstream(roots_file) << "root's\n";
  ASSERT_EQ(::chown(logs.c_str(), kServiceUser, kServiceGroup), 0);
  std::filesystem::create_symlink(logs / "log_service.txt", program / "log_service.txt");

  const auto in_logs = logs / "log_service.txt";
  switch (GetParam().trap) {
    case Trap::kNone:
      break;
    case Trap::kFileLink:
      std::filesystem::create_symlink(roots_file, in_logs);
      break;
    case Trap::kHardLink:
      std::filesystem::create_hard_link(roots_file, in_logs);
      break;
    case Trap::kFolderLink:
      std::filesystem::remove(logs);
      std::filesystem::create_directory_symlink(elsewhere, logs);
      break;
    case Trap::kLinkBesideProgramNotRoots:
      // Changes the owner of the link itself; chown would follow it to a target that does not
      // exist in this case.
      ASSERT_EQ(::lchown((program / "log_service.txt").c_str(), kServiceUser, kServiceGroup), 0);
      break;
  }
  // What the service's user made is that user's.
  if (GetParam().trap == Trap::kFileLink) {
    ASSERT_EQ(::lchown(in_logs.c_str(), kServiceUser, kServiceGroup), 0);
  }

  ServiceLog(program).WriteLog("Cтарт сервиса");

  std::ifstream in(roots_file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root's\n");
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "log_service.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(program / "log_service.txt"));
  if (GetParam().trap == Trap::kNone) {
    // The line is there, in a file the service can write at its next start.
    struct stat st {};
    ASSERT_EQ(::stat(in_logs.c_str(), &st), 0);
    // Root wrote the file, yet it must belong to the owner of the folder: as root's own file with
    // mode 0600 the service could not open it later.
    EXPECT_EQ(st.st_uid, kServiceUser);
    EXPECT_EQ(st.st_gid, kServiceGroup);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::ifstream log(in_logs);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(log), {}).ends_with(" Cтарт сервиса\r\n"));
  } else if (GetParam().trap == Trap::kLinkBesideProgramNotRoots) {
    // symlink_status does not follow links, so even a dangling link at this name would be noticed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(in_logs)));
  }
}

INSTANTIATE_TEST_SUITE_P(Traps, LogLinkTrapTest,
                         ::testing::Values(TrapCase{"NoTrap", Trap::kNone}, TrapCase{"FileLink", Trap::kFileLink},
                                           TrapCase{"HardLink", Trap::kHardLink},
                                           TrapCase{"FolderLink", Trap::kFolderLink},
                                           TrapCase{"LinkBesideProgramNotRoots", Trap::kLinkBesideProgramNotRoots}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
