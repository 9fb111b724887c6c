// What a running process costs, read from /proc.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace ostrel::bench {

// The most resident memory the process has held (VmHWM), in MiB.
double PeakResidentMiB(pid_t pid);
// CPU time of all the process's threads, to the nanosecond (schedstat), so
// that a few milliseconds over half a minute still show.
std::chrono::nanoseconds CpuTime(pid_t pid);
// Listening and connected sockets the process holds.
int OpenSockets(pid_t pid);

// Lifts this process's open-file limit to its hard limit; children inherit
// it. Returns the new limit.
long RaiseOpenFileLimit();

}  // namespace ostrel::bench
