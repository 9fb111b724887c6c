/*
 * Checks the rule that decides whether a program's place is fit for a service run as root.
 * ProgramFolderProblem returns nothing when the place is sound and otherwise a reason, which most
 * tests compare in full. Installation builds a small tree with real modes, and OwnedAs supplies
 * the rights check with invented owners, so the tests do not depend on who runs them. Only the
 * last test asks the file system for the real owner.
 */
#include "host/linux/program_folder.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// The defaults are user 0 and group 0, which is root, so a path without an entry of its own counts
// as root's.
struct Owner {
  uid_t user = 0;
  gid_t group = 0;
};

// The installation's own rule over the real modes, with owners that the test
// gives each path (root where it gives none): whoever runs the tests can make
// a folder that stands for one of root's.
RightsCheck OwnedAs(std::map<fs::path, Owner> owners = {}) {
  // The map is captured by copy, because the returned check is called after the parameter is gone.
  return [owners](const fs::path& path) -> std::optional<std::string> {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link would be judged by its own entry and not by
    // its target's.
    if (::lstat(path.c_str(), &st) != 0) return "cannot examine " + path.string();
    const auto it = owners.find(path);
    const Owner owner = it == owners.end() ? Owner{} : it->second;
    // Only the owner is replaced; the mode stays the one on disk, which the tests set with
    // fs::permissions.
    st.st_uid = owner.user;
    st.st_gid = owner.group;
    return OthersMayChange(path, st);
  };
}

// A program in top/opt/ostrel, in a folder of the test's own that stands for
// the file system's root, whatever lies above it.
struct Installation {
  TempDir dir;
  // Each path is built from the member above it, so the order of declaration matters. The
  // canonical form removes symbolic links from the temporary folder's path, so that it can be
  // compared with the paths the walk yields.
  fs::path top = fs::canonical(dir.Path());
  fs::path folder = top / "opt" / "ostrel";
  fs::path program = folder / "ostrel";

  Installation() {
    fs::create_directories(folder);
    WriteFile(program, "");
    // Set explicitly, since the mode of a newly made folder or file depends on the umask of
    // whoever runs the tests.
    fs::permissions(top, fs::perms(0755));
    fs::permissions(top / "opt", fs::perms(0755));
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(program, fs::perms(0755));
  }
};

TEST(ProgramFolderProblem, HomeFoldersAreRefusedWhateverTheirRights) {
  for (const char* program : {"/home/op/ostrel/ostrel", "/root/ostrel", "/run/user/1000/ostrel", "/home/ostrel"}) {
    // rfind from position 0 matches only at the start of the text. An accepted path gives an empty
    // string here and so fails the comparison.
    EXPECT_EQ(ProgramFolderProblem(program).value_or("").rfind("the program lies under ", 0), 0u) << program;
  }
  // "/homestead" begins with the letters of "/home" but is another folder. The path may be refused
  // for a different reason, so only this one is ruled out.
  EXPECT_EQ(ProgramFolderProblem("/homestead/ostrel").value_or("").find("lies under"), std::string::npos);
}

TEST(ProgramFolderProblem, HomeFoldersLieUnderTheTop) {
  Installation i;
  for (const char* home : {"home", "root", "run/user"}) {
    // These programs are never created. The refusal must therefore come before the rights check,
    // which would answer "cannot examine" instead.
    const fs::path program = i.top / home / "op" / "ostrel";
    EXPECT_EQ(ProgramFolderProblem(program, {i.top, OwnedAs()}),
              "the program lies under " + (i.top / home).string() +
                  ", which the service may not see; put it in a folder of its own, such as /opt/ostrel");
  }
  EXPECT_EQ(ProgramFolderProblem(i.program, {i.top, OwnedAs()}), std::nullopt);
}

// The check judges the program and every folder up to the top, the top
// included, and nothing above it.
TEST(ProgramFolderProblem, WalksFromTheProgramUpToTheTop) {
  Installation i;
  std::vector<fs::path> judged;
  const RightsCheck record = [&judged](const fs::path& path) -> std::optional<std::string> {
    judged.push_back(path);
    return std::nullopt;
  };
  EXPECT_EQ(ProgramFolderProblem(i.program, {i.top, record}), std::nullopt);
  // The order counts: the program first, then each folder above it, with the top last.
  EXPECT_EQ(judged, (std::vector<fs::path>{i.program, i.folder, i.top / "opt", i.top}));

  judged.clear();
  // As paths, "top/" and "top" are not equal, so a plain comparison would miss the top and the
  // walk would go on above it.
  EXPECT_EQ(ProgramFolderProblem(i.program, {i.top.string() + "/", record}), std::nullopt);
  EXPECT_EQ(judged.back(), i.top) << "a top written with a trailing separator";
}

struct WalkCase {
  const char* name;
  const char* top;       // relative to the installation's
  const char* writable;  // likewise
  bool refused;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class ProgramFolderWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ProgramFolderWalkTest, AFolderEveryoneCanWrite) {
  const WalkCase& c = GetParam();
  Installation i;
  // Brought to normal form because the expected message contains this path as text.
  const fs::path writable = (i.top / c.writable).lexically_normal();
  fs::permissions(writable, fs::perms(0777));
  const auto problem = ProgramFolderProblem(i.program, {i.top / c.top, OwnedAs()});
  // Set back right after the call, so the folder is open to everyone only while it is being
  // judged.
  fs::permissions(writable, fs::perms(0755));
  if (c.refused) {
    EXPECT_EQ(problem, "users other than root can write " + writable.string());
  } else {
    EXPECT_EQ(problem, std::nullopt);
  }
}

// In the last case the walk ends at opt, so the writable folder above it is not judged and the
// program is accepted. In the one before, opt is itself the top and is still judged.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramFolderWalkTest,
                         ::testing::Values(WalkCase{"TheProgramsFolder", ".", "opt/ostrel", true},
                                           WalkCase{"AFolderBetween", ".", "opt", true},
                                           WalkCase{"TheTop", "opt", "opt", true},
                                           WalkCase{"AboveTheTop", "opt", ".", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's folder with its rights changed in one way per case.
struct RightsCase {
  const char* name;
  mode_t folder_mode;
  Owner folder_owner;
  mode_t program_mode;
  const char* refusal;  // nullptr, or the reason with %F for the folder and %P for the program
};

void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

class ProgramFolderRightsTest : public ::testing::TestWithParam<RightsCase> {};

TEST_P(ProgramFolderRightsTest, OnlyRootMayChangeTheProgram) {
  const RightsCase& c = GetParam();
  Installation i;
  fs::permissions(i.folder, fs::perms(c.folder_mode));
  fs::permissions(i.program, fs::perms(c.program_mode));
  // Only the folder gets the case's owner; the program and the folders above stay root's.
  const auto problem = ProgramFolderProblem(i.program, {i.top, OwnedAs({{i.folder, c.folder_owner}})});
  if (c.refusal == nullptr) {
    EXPECT_EQ(problem, std::nullopt);
    return;
  }
  std::string expected = c.refusal;
  // Both marks are two characters long, hence the 2 in replace. A mark that the reason does not
  // contain is skipped.
  for (const auto& [mark, path] : {std::pair{"%F", i.folder}, std::pair{"%P", i.program}}) {
    if (const auto at = expected.find(mark); at != std::string::npos) expected.replace(at, 2, path.string());
  }
  EXPECT_EQ(problem, expected);
}

// In 0775 the group may write, which is accepted for group 0 but refused for group 65534. In 0757
// everyone else may write, which is refused whatever the group. With 0755 a foreign group does no
// harm, but a foreign owner is refused even then.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFolderRightsTest,
    ::testing::Values(RightsCase{"RootOnly", 0755, {0, 0}, 0755, nullptr},
                      RightsCase{"RootGroupWrites", 0775, {0, 0}, 0755, nullptr},
                      RightsCase{"OtherGroupWrites", 0775, {0, 65534}, 0755, "users other than root can write %F"},
                      RightsCase{"OtherGroupCannotWrite", 0755, {0, 65534}, 0755, nullptr},
                      RightsCase{"EveryoneWrites", 0757, {0, 0}, 0755, "users other than root can write %F"},
                      RightsCase{"OwnedByAnother", 0755, {65534, 0}, 0755, "%F belongs to a user other than root"},
                      RightsCase{"ProgramWritable", 0755, {0, 0}, 0666, "users other than root can write %P"}),
    [](const auto& info) { return std::string(info.param.name); });

// The check an installation makes reads the real owner.
TEST(OnlyRootMayChange, ReadsTheOwnerAndModeFromTheFileSystem) {
  TempDir dir;
  const fs::path file = dir / "ostrel";
  WriteFile(file, "");
  fs::permissions(file, fs::perms(0644));
  // The new file belongs to whoever runs the test, so the expected answer depends on whether that
  // is root.
  if (::geteuid() == 0) {
    EXPECT_EQ(OnlyRootMayChange(file), std::nullopt);
  } else {
    EXPECT_EQ(OnlyRootMayChange(file), file.string() + " belongs to a user other than root");
  }
  EXPECT_EQ(OnlyRootMayChange(dir / "missing"),
            "cannot examine " + (dir / "missing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace ostrel::platform
