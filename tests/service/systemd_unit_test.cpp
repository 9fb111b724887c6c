#include "platform/linux/systemd_unit.h"

#include <gtest/gtest.h>

namespace ostrel::platform {
namespace {

const ServiceIdentity kIdentity{"Varnel", "Орвилан (Quendrix)"};

TEST(SystemdUnitText, NotifyServiceThatRestartsAndStartsAtBoot) {
  const std::string text = SystemdUnitText(kIdentity, "/opt/ostrel/ostrel");
  for (const char* line : {"Description=Орвилан (Quendrix)\n", "Type=notify\n", "ExecStart=\"/opt/ostrel/ostrel\"\n",
                           "Restart=on-failure\n", "WantedBy=multi-user.target\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(SystemdUnitText, PathIsQuotedAgainstSplittingAndExpansion) {
  const std::string text = SystemdUnitText(kIdentity, "/opt/my dir/100%/$HOME/a\"b\\c");
  EXPECT_NE(text.find("ExecStart=\"/opt/my dir/100%%/$$HOME/a\\\"b\\\\c\"\n"), std::string::npos) << text;
}

TEST(InstallSystemdUnit, FailsWithAReasonWithoutSystemd) {
  if (std::filesystem::is_directory("/run/systemd/system")) GTEST_SKIP() << "systemd runs here";
  EXPECT_EQ(InstallSystemdUnit(kIdentity, "/opt/ostrel/ostrel"), "systemd is not running on this system");
  EXPECT_FALSE(std::filesystem::exists("/etc/systemd/system/Varnel.service"));
}

}  // namespace
}  // namespace ostrel::platform
