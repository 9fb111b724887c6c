// The rig's own promises: test ports that no two tests share, and device
// numbers that a vanished device keeps.
#include "loopback.h"
#include "test_ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ostrel::test {
namespace {

struct RangeCase {
  unsigned ephemeral_first, ephemeral_last, first, last;
};

TEST(LeaseRange, LiesOutsideTheEphemeralRange) {
  const RangeCase cases[] = {
      {32768, 60999, 10000, 32767},  // Linux's default
      {49152, 65535, 10000, 49151},  // the IANA range, as Windows and BSDs have it
      {1024, 50000, 50001, 65535},   // a machine that gave nearly all to clients
      {1024, 65535, 1024, 65535},    // nothing outside: the whole range, checked by bind
      {11000, 60999, 1024, 10999},   // room below only under the services' ports
  };
  for (const auto& c : cases) {
    const auto [first, last] = LeaseRange(static_cast<std::uint16_t>(c.ephemeral_first),
                                          static_cast<std::uint16_t>(c.ephemeral_last));
    EXPECT_EQ(first, c.first) << c.ephemeral_first << "-" << c.ephemeral_last;
    EXPECT_EQ(last, c.last) << c.ephemeral_first << "-" << c.ephemeral_last;
  }
}

TEST(FreePort, HandsOutDistinctBindablePortsOutsideTheEphemeralRange) {
  unsigned eph_first = 0, eph_last = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> eph_first >> eph_last;
  std::set<std::uint16_t> seen;
  for (int i = 0; i < 3 * static_cast<int>(kLeaseBlock) + 5; ++i) {
    const auto port = FreePort();
    EXPECT_TRUE(seen.insert(port).second) << port << " handed out twice";
    EXPECT_TRUE(PortIsBindable(port)) << port;
    if (eph_last - eph_first < 60000) {
      EXPECT_TRUE(port < eph_first || port > eph_last) << port;
    }
  }
}

TEST(FreePort, TwoProcessesLeasingAtOnceNeverShareAPort) {
  constexpr int kEach = 3 * static_cast<int>(kLeaseBlock);
  int ports_pipe[2], done_pipe[2];
  ASSERT_EQ(::pipe(ports_pipe), 0);
  ASSERT_EQ(::pipe(done_pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Holds its leases until the parent has taken its own.
    for (int i = 0; i < kEach; ++i) {
      const std::uint16_t port = FreePort();
      if (::write(ports_pipe[1], &port, sizeof port) != sizeof port) ::_exit(2);
    }
    char c;
    (void)!::read(done_pipe[0], &c, 1);
    ::_exit(0);
  }
  std::set<std::uint16_t> theirs;
  for (int i = 0; i < kEach; ++i) {
    std::uint16_t port = 0;
    ASSERT_EQ(::read(ports_pipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    theirs.insert(port);
  }
  for (int i = 0; i < kEach; ++i) {
    const auto port = FreePort();
    EXPECT_EQ(theirs.count(port), 0u) << port << " is the other process's";
  }
  ASSERT_EQ(::write(done_pipe[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const int fd : {ports_pipe[0], ports_pipe[1], done_pipe[0], done_pipe[1]}) ::close(fd);
}

TEST(PtyDevice, AVanishedDeviceKeepsItsNumberAndLosesItsPath) {
  std::string gone;
  {
    PtyDevice device;
    gone = device.SlavePath();
  }
  EXPECT_FALSE(std::filesystem::exists(gone));
  // The system hands out the lowest free number: a freed one would come back
  // within a few opens.
  std::vector<std::unique_ptr<PtyDevice>> later;
  for (int i = 0; i < 8; ++i) {
    later.push_back(std::make_unique<PtyDevice>());
    EXPECT_NE(later.back()->SlavePath(), gone);
  }
}

}  // namespace
}  // namespace ostrel::test
