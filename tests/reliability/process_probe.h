// What the fault tests observe of a running service from outside, through
// /proc: its descriptors, its CPU time and the queues of its TCP sockets.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace ostrel::test {

// Entries of /proc/<pid>/fd; -1 when the process is gone.
int OpenDescriptors(pid_t pid);

// Waits until the process holds exactly count descriptors; returns the last
// count seen.
int WaitForDescriptors(pid_t pid, int count, std::chrono::milliseconds timeout);

// User plus system CPU time the process has used so far.
std::chrono::milliseconds CpuTime(pid_t pid);

// Sets the soft open-file limit of a running process so that exactly room
// more descriptors fit: the limit bounds descriptor numbers, and the process
// may hold some far above the lowest free ones.
void LimitOpenFilesToRoomFor(pid_t pid, int room);

// Lowers this process's soft open-file limit while the object lives, so that
// a service started meanwhile inherits it; the hard limit stays.
class InheritedOpenFileLimit {
 public:
  explicit InheritedOpenFileLimit(int soft);
  ~InheritedOpenFileLimit();
  InheritedOpenFileLimit(const InheritedOpenFileLimit&) = delete;
  InheritedOpenFileLimit& operator=(const InheritedOpenFileLimit&) = delete;
  long Hard() const { return hard_; }

 private:
  long soft_ = 0;
  long hard_ = 0;
};

// Bytes of a loopback TCP connection, as the kernel counts them on the side
// whose local port is local_port: sent but not yet acknowledged, and
// received but not yet read.
struct TcpQueues {
  long unacknowledged = 0;
  long unread = 0;
};
std::optional<TcpQueues> QueuesOf(std::uint16_t local_port, std::uint16_t remote_port);

// The local port of a connected socket.
std::uint16_t LocalPortOf(int fd);

}  // namespace ostrel::test
