#include "service_switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

ServiceSwitches Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "ostrel");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return ParseServiceSwitches(static_cast<int>(argv.size()), argv.data());
}

TEST(ServiceSwitches, DashOrSlashAnyCase) {
  for (const char* arg : {"/install", "-INSTALL", "/Install", "-iNsTaLl"}) EXPECT_TRUE(Parse({arg}).install) << arg;
  const auto s = Parse({"/uninstall", "-Silent"});
  EXPECT_TRUE(s.uninstall);
  EXPECT_TRUE(s.silent);
  EXPECT_FALSE(s.install);
}

TEST(ServiceSwitches, OtherTextIsNotASwitch) {
  for (const char* arg : {"install", "--install", "/installx", "/", "-", "\\install"}) {
    const auto s = Parse({arg});
    EXPECT_FALSE(s.install || s.uninstall || s.silent) << arg;
  }
  const auto none = Parse({});
  EXPECT_FALSE(none.install || none.uninstall || none.silent);
}

}  // namespace
}  // namespace ostrel
