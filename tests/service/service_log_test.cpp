#include "service_log.h"
#include "socket_error.h"

#include <gtest/gtest.h>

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
    tzset();
  }
};

TEST_F(DateTimeTextTest, DateBlankTime) { EXPECT_EQ(DateTimeText(Utc(9, 5, 31, 0)), "03/14/11 09:05:31"); }

TEST_F(DateTimeTextTest, ExactMidnightHasNoTimePart) { EXPECT_EQ(DateTimeText(Utc(0, 0, 0, 0)), "03/14/11"); }

TEST_F(DateTimeTextTest, JustAfterMidnightKeepsTheTime) {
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
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_log_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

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
  std::filesystem::create_symlink(dir_ / "logs" / "log_service.txt", dir_ / "log_service.txt");
  ServiceLog log(dir_, 2000);
  WriteDistinct(log, 3000);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "log_service.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "log_service.txt.1"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "logs" / "log_service.txt.1"));
  EXPECT_LE(std::filesystem::file_size(dir_ / "logs" / "log_service.txt"), 2000u);
}

TEST_F(ServiceLogTest, WhenTheRenameFailsTheLogGrowsOn) {
  std::filesystem::create_directories(dir_ / "log_service.txt.1" / "in the way");
  ServiceLog log(dir_, 2000);
  const auto messages = WriteDistinct(log, 3000);
  EXPECT_EQ(Lines(Read("log_service.txt")).size(), messages.size());
}

}  // namespace
}  // namespace ostrel
