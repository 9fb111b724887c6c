// Replacing and removing the table file in one step, on POSIX.
#include "file_replace.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::test {

using namespace configurator;
namespace {

namespace fs = std::filesystem;

// Exercises the replacing and removing of a file against real files in a fresh temporary folder
// for each test. After a change the tests look at the content, at the permissions or owner, and at
// the number of entries in the folder, which this helper counts without descending into
// subfolders. A count above the expected one means that a helper file was left behind. Failures
// have to arrive as std::system_error with the path in the text.
std::size_t FilesIn(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(ReplaceFileContents, WritesANewFileAndLeavesNothingElse) {
  TempDir dir;
  ReplaceFileContents(dir / "cnf_port.cfg", "4001;0;2;5001;;\r\n");
  EXPECT_EQ(ReadFile(dir / "cnf_port.cfg"), "4001;0;2;5001;;\r\n");
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

// pkexec hands the caller's umask on: none may make the table writable by
// all, nor unreadable to the service's user.
class NewFileModeTest : public ::testing::TestWithParam<mode_t> {};

TEST_P(NewFileModeTest, ANewFileIsReadableByAllAndWritableByItsOwnerWhateverTheUmask) {
  TempDir dir;
  // The umask belongs to the whole process, so the old one is kept and put back before the checks;
  // otherwise the tests that run later in this process would create their files under it.
  const mode_t mask = ::umask(GetParam());
  ReplaceFileContents(dir / "cnf_port.cfg", "x");
  ::umask(mask);
  // The mode expected is 0644 for each mask. A file merely created under 077 would lose the group
  // and other bits, and one created with 0666 under 000 would be writable by all, so the mode
  // cannot be left to the umask.
  EXPECT_EQ(fs::status(dir / "cnf_port.cfg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// The name is built from the mask's two low octal digits: 027 is 23, 23 / 8 is 2 and 23 % 8 is 7,
// which gives "umask_027".
INSTANTIATE_TEST_SUITE_P(Umasks, NewFileModeTest, ::testing::Values(mode_t{000}, mode_t{022}, mode_t{077}, mode_t{027}),
                         [](const auto& info) { return "umask_0" + std::to_string(info.param / 8) + std::to_string(info.param % 8); });

TEST(ReplaceFileContents, TheOldFileKeepsItsPermissions) {
  TempDir dir;
  WriteFile(dir / "cnf_port.cfg", "old");
  fs::permissions(dir / "cnf_port.cfg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ReplaceFileContents(dir / "cnf_port.cfg", "new");
  EXPECT_EQ(ReadFile(dir / "cnf_port.cfg"), "new");
  // 0640 differs from the 0644 a new file gets, so this fails if the replacement takes the mode of
  // a new file.
  EXPECT_EQ(fs::status(dir / "cnf_port.cfg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

TEST(ReplaceFileContents, TheOldFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  TempDir dir;
  WriteFile(dir / "cnf_port.cfg", "old");
  // The two ids differ from each other and from root's, so swapped or forgotten ids show up below.
  ASSERT_EQ(::chown((dir / "cnf_port.cfg").c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod((dir / "cnf_port.cfg").c_str(), 0640), 0);
  ReplaceFileContents(dir / "cnf_port.cfg", "new");
  struct stat replaced {};
  ASSERT_EQ(::stat((dir / "cnf_port.cfg").c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_uid, 4321u);
  EXPECT_EQ(replaced.st_gid, 8765u);
  // st_mode also holds the file type; the mask leaves the permission, set-id and sticky bits.
  EXPECT_EQ(replaced.st_mode & 07777, 0640u);
}

TEST(ReplaceFileContents, ALinkedTableIsReplacedWhereTheLinkPoints) {
  TempDir dir;
  fs::create_directory(dir / "real");
  WriteFile(dir / "real" / "table.cfg", "old");
  // A relative link is resolved from the folder that holds the link, so it leads to
  // dir/real/table.cfg whatever the working directory is.
  fs::create_symlink("real/table.cfg", dir / "cnf_port.cfg");
  ReplaceFileContents(dir / "cnf_port.cfg", "new");
  EXPECT_TRUE(fs::is_symlink(dir / "cnf_port.cfg"));
  EXPECT_EQ(ReadFile(dir / "real" / "table.cfg"), "new");
  EXPECT_EQ(FilesIn(dir / "real"), 1u);
  // The two entries are the folder "real" and the link itself.
  EXPECT_EQ(FilesIn(dir.Path()), 2u);

  RemoveTableFile(dir / "cnf_port.cfg");
  // is_symlink looks at the link and not through it, so it holds although the link now points at
  // nothing.
  EXPECT_TRUE(fs::is_symlink(dir / "cnf_port.cfg"));
  EXPECT_FALSE(fs::exists(dir / "real" / "table.cfg"));
}

TEST(ReplaceFileContents, AReaderHoldingTheOldFileKeepsReadingTheOldContent) {
  TempDir dir;
  WriteFile(dir / "cnf_port.cfg", "old");
  std::ifstream reader(dir / "cnf_port.cfg");
  // The reader was opened before this and reads only afterwards. Had the old file been rewritten
  // in place, it would read "new"; it sees "old" because the name now leads to another file while
  // the open stream keeps the first.
  ReplaceFileContents(dir / "cnf_port.cfg", "new");
  std::string seen;
  reader >> seen;
  EXPECT_EQ(seen, "old");
  EXPECT_EQ(ReadFile(dir / "cnf_port.cfg"), "new");
}

TEST(ReplaceFileContents, AFailureNamesTheFileAndTheReason) {
  TempDir dir;
  fs::create_directory(dir / "cnf_port.cfg");
  WriteFile(dir / "cnf_port.cfg" / "inside", "keeps the folder from being replaced");
  try {
    ReplaceFileContents(dir / "cnf_port.cfg", "new");
    FAIL() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "cnf_port.cfg").string()), std::string::npos) << e.what();
    // The target is a folder that is not empty, and either reason is a fair answer to that, so
    // both are accepted.
    EXPECT_TRUE(e.code() == std::errc::is_a_directory || e.code() == std::errc::directory_not_empty) << e.what();
  }
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
  EXPECT_TRUE(fs::is_directory(dir / "cnf_port.cfg"));
}

TEST(RemoveTableFile, RemovesTheFileAndTakesAMissingOneAsDone) {
  TempDir dir;
  WriteFile(dir / "cnf_port.cfg", "old");
  RemoveTableFile(dir / "cnf_port.cfg");
  EXPECT_FALSE(fs::exists(dir / "cnf_port.cfg"));
  EXPECT_NO_THROW(RemoveTableFile(dir / "cnf_port.cfg"));
}

TEST(RemoveTableFile, AFailureNamesTheFileAndTheReason) {
  TempDir dir;
  // The folder is empty on purpose: a general remove, such as std::filesystem::remove, would
  // delete it and report no error.
  fs::create_directory(dir / "cnf_port.cfg");
  try {
    RemoveTableFile(dir / "cnf_port.cfg");
    FAIL() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "cnf_port.cfg").string()), std::string::npos) << e.what();
    EXPECT_EQ(e.code(), std::errc::is_a_directory) << e.what();
  }
}

}  // namespace
}  // namespace ostrel::test
