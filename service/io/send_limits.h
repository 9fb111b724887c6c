// Every limit of the send policy, in one place. A target is a client
// connection or a serial port that chunks are sent to; a source is the
// client connection a chunk was read from (serial sources are never paused:
// a serial line has no flow control to slow its device down).
#pragma once

#include <chrono>
#include <cstddef>

namespace ostrel::io::send_limits {

// A client connection whose queue passes the high-water mark is congested.
// A source pauses while every client it sends to is congested (the fastest
// sets the pace) and goes on once one of them is back under the low-water
// mark.
inline constexpr std::size_t kClientHighWater = 256 * 1024;
inline constexpr std::size_t kClientLowWater = 64 * 1024;

// A client that falls this far behind the fastest target of its source is
// dropped, so a slow sibling cannot make the others wait.
inline constexpr std::size_t kClientQueueCap = 1 << 20;

// A client whose peer took no byte at all for this long while bytes wait
// for it is dropped.
inline constexpr std::chrono::seconds kClientStallTime{10};

// A client that ended its sending side is still answered: it is closed once
// its queue is empty and nothing was sent to it for this long (tools such as
// "nc -N" wait for the server to close), or when the stall rule drops it.
inline constexpr std::chrono::seconds kHalfClosedLinger{5};

// How often a waiting client asks the system whether its peer took bytes.
inline constexpr std::chrono::seconds kProgressCheckInterval{1};

// Every queue of the process together. Past the budget every client source
// pauses, and clients whose peer took no byte for kIdleBeforeShedding are
// dropped, largest queue first, until the total is back under the resume
// mark; the sources go on below it.
inline constexpr std::size_t kMemoryBudget = 64u << 20;
inline constexpr std::size_t kMemoryResumeMark = 48u << 20;
inline constexpr std::chrono::seconds kIdleBeforeShedding{1};

// Client connections of the whole process. A client beyond the cap is
// accepted and closed at once, so that it does not wait in the backlog, and
// the others are served on. Each client holds a descriptor; the service's
// unit allows kMaxClients + kDescriptorsBesideClients of them.
inline constexpr std::size_t kMaxClients = 16384;
// Listeners, serial ports, log files and the service's own: room for the
// listeners of a table of about 8,000 TCP entries.
inline constexpr std::size_t kDescriptorsBesideClients = 16384;

// A serial port applies back-pressure and is never dropped: past its
// high-water mark it pauses every source that writes to it until what
// waits behind the write in progress is back under that mark.
inline constexpr std::size_t kSerialHighWater = 16 * 1024;

// A serial write the device does not finish within this deadline is
// abandoned and reported.
inline constexpr std::chrono::milliseconds kSerialWriteTimePerByte{100};
inline constexpr std::chrono::milliseconds kSerialWriteTimeBase{1000};

}  // namespace ostrel::io::send_limits
