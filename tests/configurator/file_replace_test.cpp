// Replacing the table file in one step.
#include "platform/file_replace.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

std::size_t FilesIn(const TempDir& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.Path()), {}));
}

TEST(ReplaceFileContents, WritesANewFileAndLeavesNothingElse) {
  TempDir dir;
  ReplaceFileContents(dir / "cnf_port.cfg", "4001;0;2;5001;;\r\n");
  EXPECT_EQ(ReadFile(dir / "cnf_port.cfg"), "4001;0;2;5001;;\r\n");
  EXPECT_EQ(FilesIn(dir), 1u);
}

TEST(ReplaceFileContents, ANewFileGetsTheUsualPermissions) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  ReplaceFileContents(dir / "cnf_port.cfg", "x");
  ::umask(mask);
  EXPECT_EQ(fs::status(dir / "cnf_port.cfg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(ReplaceFileContents, TheOldFileKeepsItsPermissions) {
  TempDir dir;
  WriteFile(dir / "cnf_port.cfg", "old");
  fs::permissions(dir / "cnf_port.cfg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ReplaceFileContents(dir / "cnf_port.cfg", "new");
  EXPECT_EQ(ReadFile(dir / "cnf_port.cfg"), "new");
  EXPECT_EQ(fs::status(dir / "cnf_port.cfg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FilesIn(dir), 1u);
}

TEST(ReplaceFileContents, AReaderHoldingTheOldFileKeepsReadingTheOldContent) {
  TempDir dir;
  WriteFile(dir / "cnf_port.cfg", "old");
  std::ifstream reader(dir / "cnf_port.cfg");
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
    EXPECT_TRUE(e.code() == std::errc::is_a_directory || e.code() == std::errc::directory_not_empty) << e.what();
  }
  EXPECT_EQ(FilesIn(dir), 1u);
  EXPECT_TRUE(fs::is_directory(dir / "cnf_port.cfg"));
}

}  // namespace
}  // namespace ostrel::test
