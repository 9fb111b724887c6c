// Who may change the Windows service's program and the folders above it, as
// their security descriptors say it in the system's text form.
#include "host/folder_descriptor_rule.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::platform {
namespace {

struct DescriptorCase {
  const char* name;
  const char* sddl;
  // The SID the reason names; empty when the descriptor is sound.
  const char* culprit;
};
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class FolderDescriptorRuleTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(FolderDescriptorRuleTest, OnlyAdministratorsSystemAndTrustedInstallerMayChangeIt) {
  const auto problem = DescriptorWriterProblem(GetParam().sddl, {"S-1-5-21-1-2-3-1000"});
  const std::string culprit = GetParam().culprit;
  if (culprit.empty()) {
    EXPECT_FALSE(problem) << *problem;
  } else {
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(culprit), std::string::npos) << *problem;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, FolderDescriptorRuleTest,
    ::testing::Values(
        // What the setup gives its folder.
        DescriptorCase{"SetupFolder", "O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", ""},
        // Program Files as Windows ships it.
        DescriptorCase{"ProgramFiles",
                       "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
                       "D:PAI(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
                       "(A;CIIO;GA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
                       "(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
                       "(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)",
                       ""},
        // C:\ lets Authenticated Users add folders, and a folder made there
        // inherits Modify for them.
        DescriptorCase{"DriveRoot",
                       "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:PAI(A;OICI;FA;;;BA)"
                       "(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;;0x4;;;AU)(A;OICIIO;SDGXGWGR;;;AU)",
                       "S-1-5-11"},
        DescriptorCase{"FolderMadeUnderDriveRoot",
                       "O:BAD:AI(A;ID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)",
                       "S-1-5-11"},
        DescriptorCase{"EveryoneFullControl", "O:BAD:(A;;FA;;;WD)", "S-1-1-0"},
        DescriptorCase{"UsersMayOnlyDelete", "O:BAD:(A;;SD;;;BU)", "S-1-5-32-545"},
        DescriptorCase{"UsersMayChangeTheRights", "O:BAD:(A;;WD;;;BU)", "S-1-5-32-545"},
        DescriptorCase{"UsersGenericWrite", "O:BAD:(A;;GW;;;BU)", "S-1-5-32-545"},
        DescriptorCase{"AUserByNumberMayAddFiles", "O:BAD:(A;;0x2;;;S-1-5-21-9-9-9-1001)", "S-1-5-21-9-9-9-1001"},
        DescriptorCase{"OwnedByAUser", "O:S-1-5-21-9-9-9-1001D:(A;;FA;;;BA)", "S-1-5-21-9-9-9-1001"},
        // Inherit-only entries reach only what is created below.
        DescriptorCase{"InheritOnlyForUsersDoesNotCount", "O:SYD:(A;OICIIO;FA;;;BU)(A;;FA;;;SY)", ""},
        DescriptorCase{"DenialGrantsNothing", "O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", ""},
        DescriptorCase{"ReadAndExecuteForEveryone", "O:BAD:(A;;FRFX;;;WD)(A;;0x1200a9;;;AU)", ""},
        DescriptorCase{"TrustedInstallerOwns",
                       "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:(A;;FA;;;SY)", ""},
        // The installing administrator's own, as Wine names every file's owner.
        DescriptorCase{"InstallingAdministratorOwns",
                       "O:S-1-5-21-1-2-3-1000G:S-1-5-21-1-2-3-513D:(A;;0x1f01ff;;;S-1-5-21-1-2-3-1000)"
                       "(A;;0x1200a9;;;WD)",
                       ""},
        DescriptorCase{"NoAccessList", "O:BAD:NO_ACCESS_CONTROL", "everyone"},
        DescriptorCase{"NoAccessListPart", "O:BA", "everyone"},
        DescriptorCase{"RightsNotUnderstood", "O:BAD:(A;;QQ;;;BU)", "S-1-5-32-545"},
        DescriptorCase{"SystemAliasOwnerWithGroup", "O:SYG:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::platform
