/*
 * Checks the unit text line by line, has systemd-analyze rate it, and drives install and uninstall
 * with a temporary folder in place of the file system root. The text tests work on a string alone;
 * the exposure test writes that string to a file and runs an external command on it. The install
 * tests build a small tree, make one call, and compare both the reason it returns and what is on
 * disk afterwards. Each install or uninstall call here is expected to be refused.
 */
#include "host/linux/systemd_unit.h"

#include "sysusers_text.h"
#include "temp_dir.h"

#include "io/send_limits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::platform {
namespace {

using test::TempDir;
using test::WriteFile;

// The first string is also the unit's file name, Varnel.service. The second has Cyrillic letters,
// a space and parentheses, which must reach Description= unchanged.
const ServiceIdentity kIdentity{"Varnel", "Орвилан (Quendrix)"};

// The newlines on both sides make this a whole-line match: "Type=notify" is not found in
// "Type=notify-reload". The very first line, or a last one without a newline, is not found either.
bool HasLine(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

TEST(SystemdUnitText, NotifyServiceThatRestartsAndStartsAtBoot) {
  const std::string text = SystemdUnitText(kIdentity, "/opt/ostrel/ostrel");
  for (const char* line : {"Description=Орвилан (Quendrix)", "Type=notify", "ExecStart=\"/opt/ostrel/ostrel\"",
                           "Restart=on-failure", "WatchdogSec=30", "WantedBy=multi-user.target"}) {
    // The line is streamed so that a failure tells which setting is absent; the loop still checks
    // the rest.
    EXPECT_TRUE(HasLine(text, line)) << line;
  }
}

// The descriptors of the service's cap on clients, and no more than the room
// the service counts on beside them.
TEST(SystemdUnitText, OpenFileLimitFitsTheCapOnClients) {
  const std::string text = SystemdUnitText(kIdentity, "/opt/ostrel/ostrel");
  // Only digits may stand before the newline, so a value such as "infinity" does not match and the
  // test stops before the conversion.
  const std::regex limit_line("\nLimitNOFILE=(\\d+)\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, limit_line)) << text;
  const auto limit = std::stoul(match[1].str());
  // The lower bound is strict: if the cap were 1000, a limit of 1064 would fail and 1065 would
  // pass.
  EXPECT_GT(limit, io::send_limits::kMaxClients + 64);
  EXPECT_LE(limit, io::send_limits::kMaxClients + io::send_limits::kDescriptorsBesideClients);
}

TEST(SystemdUnitText, TableThatCannotBeReadIsNotRestarted) {
  // Restart=on-failure would start the program again after an error exit. The status comes from
  // the program's own constant, so the unit has to follow if that number changes.
  EXPECT_TRUE(HasLine(SystemdUnitText(kIdentity, "/opt/ostrel/ostrel"),
                      "RestartPreventExitStatus=" + std::to_string(kExitConfigurationError)));
}

TEST(SystemdUnitText, RunsAsItsOwnUserWithWhatTheRelayNeeds) {
  const std::string text = SystemdUnitText(kIdentity, "/opt/ostrel/ostrel");
  // The ambient set hands the low-port capability to a user that is not root, and the bounding set
  // keeps it from gaining others. AF_UNIX is listed because Type=notify reports to systemd over a
  // Unix socket.
  for (const char* line : {"User=ostrel", "SupplementaryGroups=dialout", "LogsDirectory=ostrel",
                           "RuntimeDirectory=ostrel", "RuntimeDirectoryMode=0750",
                           "AmbientCapabilities=CAP_NET_BIND_SERVICE", "CapabilityBoundingSet=CAP_NET_BIND_SERVICE",
                           "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX", "NoNewPrivileges=yes",
                           "PrivateTmp=yes", "ProtectSystem=strict"}) {
    EXPECT_TRUE(HasLine(text, line)) << line;
  }
  // Each of these would cost the relay part of its work: devices closed to a
  // list, no low ports, or no raised open-file limit.
  for (const char* setting : {"\nPrivateUsers=", "\nDeviceAllow=", "\nDevicePolicy=", "\nPrivateDevices=",
                              "\nProtectClock=", "@resources", "setrlimit"}) {
    // A leading newline finds a setting with whatever value it has; the two names without one are
    // found anywhere, such as inside a system call filter.
    EXPECT_EQ(text.find(setting), std::string::npos) << setting;
  }
}

TEST(SystemdUnitText, PathIsQuotedAgainstSplittingAndExpansion) {
  // Without the C++ escapes the path ends in a"b\c. Systemd expands % and $ in ExecStart, so each
  // is doubled; the quote and the backslash each get a backslash, and the outer quotes hold the
  // space together.
  const std::string text = SystemdUnitText(kIdentity, "/opt/my dir/100%/$HOME/a\"b\\c");
  EXPECT_TRUE(HasLine(text, "ExecStart=\"/opt/my dir/100%%/$$HOME/a\\\"b\\\\c\"")) << text;
}

TEST(SystemdUnitText, SysusersFileMakesTheUnitsUserAsASystemUser) {
  // The name has to equal User= in the unit. The dash leaves the choice of the id to
  // systemd-sysusers, and the first group also accepts the entry at the very start of the text.
  const std::regex user_line(R"((^|\n)u ostrel - )");
  EXPECT_TRUE(std::regex_search(std::string(kSysusersText), user_line)) << kSysusersText;
}

// Exposure as systemd rates it; at most 2.0 with every feature the relay uses.
TEST(SystemdUnitText, OfflineExposureIsAtMostTwo) {
  TempDir dir;
  const auto unit = dir / "Varnel.service";
  WriteFile(unit, SystemdUnitText(kIdentity, "/opt/ostrel/ostrel"));
  // Standard error joins the output so that the tool's own complaint shows up in the failure
  // message.
  const std::string command = "systemd-analyze security --offline=true --no-pager " + unit.string() + " 2>&1";
  // The deleter closes the pipe on each way out, including the early return of a failed ASSERT.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  std::smatch match;
  // popen succeeds as soon as the shell starts, so a missing systemd-analyze is noticed only here,
  // as output without a rating.
  ASSERT_TRUE(std::regex_search(output, match, std::regex(R"(Overall exposure level for \S+: ([0-9.]+))")))
      << "systemd-analyze (package systemd) gave:\n" << output;
  const double exposure = std::stod(match[1]);
  // Printed on success too, so the log shows how near the bound the rating is.
  std::printf("systemd-analyze security --offline=true: exposure %.1f\n", exposure);
  EXPECT_LE(exposure, 2.0) << output;
}

// A folder that stands for the file system root, with systemd running. The
// program folder's check stops there and takes what the test makes in it
// for root's, so that the installation's own rule judges its modes whoever
// runs the tests and wherever the folder lies.
class SystemdRoot : public ::testing::Test {
 protected:
  // This folder is what makes systemd count as running: a root without it is refused, as the last
  // test shows.
  SystemdRoot() { std::filesystem::create_directories(root_ / "run/systemd/system"); }
  std::filesystem::path Unit(const std::string& folder) const { return root_ / folder / "Varnel.service"; }
  void Place(const std::string& folder) const {
    std::filesystem::create_directories(Unit(folder).parent_path());
    WriteFile(Unit(folder), "[Service]\n");
  }
  // root_/opt/ostrel/ostrel, with the modes root gives a program.
  std::filesystem::path Program() const {
    const auto folder = root_ / "opt/ostrel";
    std::filesystem::create_directories(folder);
    // Set by hand because the umask and the temporary folder's own mode would otherwise decide.
    // Tests then loosen a single folder and know it is the only one at fault.
    for (const auto& path : {root_, root_ / "opt", folder}) std::filesystem::permissions(path, std::filesystem::perms(0755));
    WriteFile(folder / "ostrel", "");
    std::filesystem::permissions(folder / "ostrel", std::filesystem::perms(0755));
    return folder / "ostrel";
  }
  // Changes only the owner and group in a copy of the file's data; the mode bits stay real. A
  // folder of uid 1000 with mode 0777 is thus judged as root's folder with mode 0777. lstat looks
  // at a link itself, not at its target.
  static std::optional<std::string> AsRoots(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "cannot examine " + path.string();
    st.st_uid = 0;
    st.st_gid = 0;
    return OthersMayChange(path, st);
  }
  std::optional<std::string> Install(const std::filesystem::path& program) const {
    return InstallSystemdUnit(kIdentity, program, root_, AsRoots);
  }

  // Must stay above root_: members are initialized in this order, and root_ is computed from dir_.
  // The canonical form has no links in it, so the paths in the reasons can be compared as text.
  TempDir dir_;
  const std::filesystem::path root_ = std::filesystem::canonical(dir_.Path());
};

struct UnitFolder {
  const char* name;
  const char* folder;
};
// GoogleTest finds this by the argument's type and shows the case's name instead of its raw bytes.
void PrintTo(const UnitFolder& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base.
class ExistingUnitTest : public SystemdRoot, public ::testing::WithParamInterface<UnitFolder> {};

TEST_P(ExistingUnitTest, InstallRefusesAndChangesNothing) {
  const std::string folder = GetParam().folder;
  Place(folder);
  TempDir program;
  // There is no file at program / "ostrel", yet the reason expected is the unit that exists.
  EXPECT_EQ(InstallSystemdUnit(kIdentity, program / "ostrel", root_),
            "the service already exists: " + Unit(folder).string());
  // In the Etc case the placed file must survive; in the others no new unit may appear there.
  EXPECT_EQ(std::filesystem::exists(Unit("etc/systemd/system")), folder == "etc/systemd/system");
  EXPECT_FALSE(std::filesystem::exists(root_ / "var"));
  EXPECT_FALSE(std::filesystem::exists(program / "log_service.txt"));
}

INSTANTIATE_TEST_SUITE_P(Folders, ExistingUnitTest,
                         ::testing::Values(UnitFolder{"Etc", "etc/systemd/system"},
                                           UnitFolder{"Run", "run/systemd/system"},
                                           UnitFolder{"UsrLib", "usr/lib/systemd/system"},
                                           UnitFolder{"Lib", "lib/systemd/system"},
                                           UnitFolder{"UsrLocalLib", "usr/local/lib/systemd/system"},
                                           UnitFolder{"Transient", "run/systemd/transient"},
                                           UnitFolder{"Generator", "run/systemd/generator"}));

TEST_F(SystemdRoot, InstallRefusesAProgramFolderOthersCanWrite) {
  const auto program = Program();
  // Only a parent of the program's folder is opened; whoever can write it could swap the folder
  // below, so the check has to climb.
  std::filesystem::permissions(root_ / "opt", std::filesystem::perms(0777));
  EXPECT_EQ(Install(program), "users other than root can write " + (root_ / "opt").string());
  EXPECT_FALSE(std::filesystem::exists(root_ / "var"));
  EXPECT_FALSE(std::filesystem::exists(Unit("etc/systemd/system")));
}

TEST_F(SystemdRoot, InstallRefusesAProgramUnderTheHomeFolders) {
  for (const char* program : {"home/op/ostrel/ostrel", "root/ostrel", "run/user/1000/ostrel"}) {
    // If there were no refusal, the empty string would fail the prefix check below. rfind from
    // position 0 matches only at the start.
    const std::string reason = Install(root_ / program).value_or("");
    EXPECT_EQ(reason.rfind("the program lies under " + root_.string() + "/", 0), 0u) << program << ": " << reason;
  }
  EXPECT_FALSE(std::filesystem::exists(Unit("etc/systemd/system")));
}

// The logs beside the program become links into the service's log folder;
// a log file already there is not overwritten.
TEST_F(SystemdRoot, InstallRefusesALogFileInTheWayOfItsLink) {
  const auto program = Program();
  const auto folder = program.parent_path();
  WriteFile(folder / "error_s.log", "kept\r\n");
  EXPECT_EQ(Install(program), (folder / "error_s.log").string() + " is in the way of a link to " +
                                  (root_ / "var/log/ostrel/error_s.log").string() + "; move it away first");
  EXPECT_EQ(test::ReadFile(folder / "error_s.log"), "kept\r\n");
  // The other log's name is free, so this shows that the obstacle is found before any link is
  // made.
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "log_service.txt"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "var"));
  EXPECT_FALSE(std::filesystem::exists(Unit("etc/systemd/system")));
}

TEST_F(SystemdRoot, UninstallRefusesAUnitThatAPackageInstalled) {
  for (const char* folder : {"usr/lib/systemd/system", "lib/systemd/system"}) {
    Place(folder);
    // With both units present the package's one decides, and the one in etc must stay.
    Place("etc/systemd/system");
    EXPECT_EQ(UninstallSystemdUnit(kIdentity, root_),
              "the service was installed by a package (" + Unit(folder).string() + "); remove the package instead");
    EXPECT_TRUE(std::filesystem::exists(Unit("etc/systemd/system")));
    // Leaves one packaged unit for each round, so that the second reason names lib and not
    // usr/lib.
    std::filesystem::remove(Unit(folder));
  }
}

TEST_F(SystemdRoot, UninstallWithoutAUnitSaysSo) {
  EXPECT_EQ(UninstallSystemdUnit(kIdentity, root_), "the service is not installed");
}

TEST(InstallSystemdUnit, FailsWithAReasonWithoutSystemd) {
  TempDir root;
  EXPECT_EQ(InstallSystemdUnit(kIdentity, "/opt/ostrel/ostrel", root.Path()), "systemd is not running on this system");
  EXPECT_EQ(UninstallSystemdUnit(kIdentity, root.Path()), "systemd is not running on this system");
  // Neither refused call may leave as much as an empty folder behind.
  EXPECT_TRUE(std::filesystem::is_empty(root.Path()));
}

}  // namespace
}  // namespace ostrel::platform
