#include "service_log.h"
#include "socket_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ostrel {
namespace {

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

}  // namespace
}  // namespace ostrel
