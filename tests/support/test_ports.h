// TCP ports for tests that run at once, at any ctest -j, beside each other.
//
// A port is taken from outside the system's ephemeral range, so that no
// client connection and no listener on port 0 (of this test or another) can
// be given it, and it is leased across processes by a lock on a file per
// block of ports, held until the test process ends. Python tests lease from
// the same folder by the same rule (free_ports in tests/support/script_checks.py).
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

namespace ostrel::test {

// A port that no other test holds and that a listener can bind now; it stays
// this process's own until it exits.
std::uint16_t FreePort();

// Ports are leased in blocks of this many, one lock file per block.
inline constexpr unsigned kLeaseBlock = 32;

// The ports a lease is taken from, [first, last]: below the ephemeral range
// where there is room, above it otherwise.
std::pair<std::uint16_t, std::uint16_t> LeaseRange(std::uint16_t ephemeral_first, std::uint16_t ephemeral_last);

// The folder of the lock files, one per user.
std::filesystem::path LeaseFolder();

}  // namespace ostrel::test
