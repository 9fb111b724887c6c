#include "platform/linux/program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolderProblem, HomeFoldersAreRefusedWhateverTheirRights) {
  for (const char* program : {"/home/op/ostrel/ostrel", "/root/ostrel", "/run/user/1000/ostrel", "/home/ostrel"}) {
    EXPECT_EQ(ProgramFolderProblem(program).rfind("the program lies under ", 0), 0u) << program;
  }
  EXPECT_EQ(ProgramFolderProblem("/homestead/ostrel").find("lies under"), std::string::npos);
}

TEST(ProgramFolderProblem, AFolderUnderOneEveryoneCanWriteIsRefused) {
  const auto folder = fs::temp_directory_path() / ("ostrel_program_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "ostrel") << "";
  const std::string problem = ProgramFolderProblem(folder / "ostrel");
  EXPECT_NE(problem, "");
  fs::remove_all(folder);
}

// A folder of root's, beside this test's own binary, whose rights each case
// changes in one way.
struct RightsCase {
  const char* name;
  mode_t folder_mode;
  gid_t folder_group;
  uid_t folder_owner;
  mode_t program_mode;
  bool accepted;
};

class ProgramFolderRightsTest : public ::testing::TestWithParam<RightsCase> {};

TEST_P(ProgramFolderRightsTest, OnlyRootMayChangeTheProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to root and others";
  const auto base = fs::read_symlink("/proc/self/exe").parent_path();
  if (!ProgramFolderProblem(base / "service_tests").empty()) GTEST_SKIP() << "the build folder itself is refused";
  const auto folder = base / ("program_folder_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const auto program = folder / "ostrel";
  std::ofstream(program) << "";
  const RightsCase& c = GetParam();
  ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_group), 0);
  ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
  ASSERT_EQ(::chmod(program.c_str(), c.program_mode), 0);
  const std::string problem = ProgramFolderProblem(program);
  fs::remove_all(folder);
  EXPECT_EQ(problem.empty(), c.accepted) << problem;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramFolderRightsTest,
                         ::testing::Values(RightsCase{"RootOnly", 0755, 0, 0, 0755, true},
                                           RightsCase{"RootGroupWrites", 0775, 0, 0, 0755, true},
                                           RightsCase{"OtherGroupWrites", 0775, 65534, 0, 0755, false},
                                           RightsCase{"EveryoneWrites", 0757, 0, 0, 0755, false},
                                           RightsCase{"OwnedByAnother", 0755, 0, 65534, 0755, false},
                                           RightsCase{"ProgramWritable", 0755, 0, 0, 0666, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::platform
