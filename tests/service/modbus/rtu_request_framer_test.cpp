#include "modbus/rtu_request_framer.h"

#include "frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::modbus::test {
namespace {

struct Arrival {
  Ms at;
  Bytes bytes;
};

struct RtuCase {
  std::string name;
  std::vector<Arrival> arrivals;
  Ms polled_at;  // a last look, after the arrivals
  std::vector<Bytes> frames;
  std::uint64_t unframed = 0;
  std::size_t left_buffered = 0;
};
void PrintTo(const RtuCase& c, std::ostream* os) { *os << c.name; }

// A request of `total` bytes with function code `function`, CRC included.
Bytes OfLength(std::uint8_t function, std::size_t total) {
  Bytes pdu{function};
  while (pdu.size() + 3 < total) pdu.push_back(static_cast<std::uint8_t>(0x10 + pdu.size()));
  return Rtu(0x11, pdu);
}

const Bytes kRead = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
const Bytes kWrite = Rtu(0x02, {0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0xAA, 0xBB, 0xCC, 0xDD});
const Bytes kEcho = Rtu(0x05, {0x08, 0x00, 0x00, 0x12, 0x34, 0x56});
const Bytes kUserCode = Rtu(0x07, {0x41, 0x01, 0x02, 0x03});
const Bytes kDeviceId = Rtu(0x09, {0x2B, 0x0E, 0x01, 0x00});

class RtuRequestFramerTest : public ::testing::TestWithParam<RtuCase> {};

TEST_P(RtuRequestFramerTest, FramesAsTheLengthRulesSay) {
  RtuRequestFramer framer;
  std::vector<Bytes> frames;
  const auto drain = [&](TimePoint now) {
    while (framer.Next(now) == RtuRequestFramer::Status::kFrame) {
      frames.emplace_back(framer.Frame().begin(), framer.Frame().end());
    }
  };
  for (const Arrival& arrival : GetParam().arrivals) {
    framer.Append(arrival.bytes, kStart + arrival.at);
    drain(kStart + arrival.at);
  }
  drain(kStart + GetParam().polled_at);
  EXPECT_EQ(frames, GetParam().frames);
  EXPECT_EQ(framer.Unframed(), GetParam().unframed);
  EXPECT_EQ(framer.Buffered(), GetParam().left_buffered);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, RtuRequestFramerTest,
    ::testing::Values(
        RtuCase{"ReadHoldingRegisters", {{Ms(0), kRead}}, Ms(0), {kRead}},
        RtuCase{"ReadExceptionStatus", {{Ms(0), OfLength(7, 4)}}, Ms(0), {OfLength(7, 4)}},
        RtuCase{"CommEventCounter", {{Ms(0), OfLength(11, 4)}}, Ms(0), {OfLength(11, 4)}},
        RtuCase{"ReportServerId", {{Ms(0), OfLength(17, 4)}}, Ms(0), {OfLength(17, 4)}},
        RtuCase{"WriteSingleCoil", {{Ms(0), OfLength(5, 8)}}, Ms(0), {OfLength(5, 8)}},
        RtuCase{"DiagnosticsOtherThanEcho",
                {{Ms(0), Rtu(1, {0x08, 0x00, 0x0A, 0x00, 0x00})}}, Ms(0), {Rtu(1, {0x08, 0x00, 0x0A, 0x00, 0x00})}},
        RtuCase{"DiagnosticsEchoOfAnyLength", {{Ms(0), kEcho}}, Ms(0), {kEcho}},
        RtuCase{"DiagnosticsEchoOfNothing", {{Ms(0), Rtu(1, {0x08, 0x00, 0x00})}}, Ms(0), {Rtu(1, {0x08, 0x00, 0x00})}},
        RtuCase{"WriteMultipleRegistersCountsBytes", {{Ms(0), kWrite}}, Ms(0), {kWrite}},
        RtuCase{"WriteMultipleCoils", {{Ms(0), Rtu(3, {0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01})}}, Ms(0),
                {Rtu(3, {0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01})}},
        RtuCase{"ReadFileRecord", {{Ms(0), Rtu(4, {0x14, 0x07, 0x06, 0x00, 0x04, 0x00, 0x01, 0x00, 0x02})}}, Ms(0),
                {Rtu(4, {0x14, 0x07, 0x06, 0x00, 0x04, 0x00, 0x01, 0x00, 0x02})}},
        RtuCase{"MaskWriteRegister", {{Ms(0), OfLength(22, 10)}}, Ms(0), {OfLength(22, 10)}},
        RtuCase{"ReadWriteMultipleRegisters",
                {{Ms(0), Rtu(6, {0x17, 0, 3, 0, 6, 0, 0x0E, 0, 2, 4, 0x12, 0x34, 0x56, 0x78})}}, Ms(0),
                {Rtu(6, {0x17, 0, 3, 0, 6, 0, 0x0E, 0, 2, 4, 0x12, 0x34, 0x56, 0x78})}},
        RtuCase{"ReadFifoQueue", {{Ms(0), OfLength(24, 6)}}, Ms(0), {OfLength(24, 6)}},
        RtuCase{"ReadDeviceIdentification", {{Ms(0), kDeviceId}}, Ms(0), {kDeviceId}},
        RtuCase{"UnknownCodeThatIsAWholeRead", {{Ms(0), kUserCode}}, Ms(0), {kUserCode}},
        RtuCase{"LongestFrame", {{Ms(0), OfLength(0x41, 256)}}, Ms(0), {OfLength(0x41, 256)}}));

INSTANTIATE_TEST_SUITE_P(
    Streams, RtuRequestFramerTest,
    ::testing::Values(
        RtuCase{"SeveralInOneRead", {{Ms(0), Join({kRead, kWrite, kDeviceId, kRead})}}, Ms(0),
                {kRead, kWrite, kDeviceId, kRead}},
        // A length found by a CRC alone is trusted only from a read of its own.
        RtuCase{"UnstatedLengthsAmongOthersAreNoise", {{Ms(0), Join({kRead, kEcho, kUserCode, kRead})}}, Ms(0),
                {kRead, kRead}, 1},
        RtuCase{"UnstatedLengthInReadsOfItsOwn", {{Ms(0), kRead}, {Ms(1), kEcho}, {Ms(2), kUserCode}}, Ms(2),
                {kRead, kEcho, kUserCode}},
        RtuCase{"UnstatedLengthSplitOverTwoReadsIsNoise",
                {{Ms(0), {kUserCode.begin(), kUserCode.begin() + 3}}, {Ms(1), {kUserCode.begin() + 3, kUserCode.end()}}},
                Ms(600), {}, 1},
        RtuCase{"UnstatedLengthWithMoreInItsReadIsNoise", {{Ms(0), Join({kUserCode, Bytes{0x01}})}}, Ms(600), {}, 1},
        RtuCase{"ByteByByte",
                {{Ms(0), {kWrite.begin(), kWrite.begin() + 1}},
                 {Ms(1), {kWrite.begin() + 1, kWrite.begin() + 7}},
                 {Ms(2), {kWrite.begin() + 7, kWrite.end()}}},
                Ms(2), {kWrite}},
        RtuCase{"PartialWaitsWithinTheDeadline", {{Ms(0), {kRead.begin(), kRead.begin() + 5}}}, Ms(499), {}, 0, 5},
        RtuCase{"SlowButWithinTheDeadline",
                {{Ms(0), {kRead.begin(), kRead.begin() + 5}}, {Ms(450), {kRead.begin() + 5, kRead.end()}}}, Ms(450),
                {kRead}},
        RtuCase{"UnknownCodeCutShortIsNoise", {{Ms(0), {kUserCode.begin(), kUserCode.end() - 1}}}, Ms(600), {}, 1}));

INSTANTIATE_TEST_SUITE_P(
    Resynchronisation, RtuRequestFramerTest,
    ::testing::Values(
        RtuCase{"BadCrcDroppedNextFrameKept", {{Ms(0), Join({Corrupt(kRead), kWrite})}}, Ms(0), {kWrite}, 1},
        RtuCase{"GarbageBeforeAFrame", {{Ms(0), Join({Bytes{0xFF, 0x00, 0x99}, kRead})}}, Ms(0), {kRead}, 1},
        RtuCase{"TruncatedThenWhole", {{Ms(0), Join({Bytes(kRead.begin(), kRead.begin() + 3), kRead})}}, Ms(0),
                {kRead}, 1},
        RtuCase{"PartialDroppedPastTheDeadline",
                {{Ms(0), {kRead.begin(), kRead.begin() + 5}}, {Ms(600), kWrite}}, Ms(600), {kWrite}, 1},
        RtuCase{"PartialDroppedAtTheDeadlineAlone", {{Ms(0), {kRead.begin(), kRead.begin() + 5}}}, Ms(500), {}, 1},
        RtuCase{"CountTooLargeForAFrame", {{Ms(0), Join({Bytes{0x01, 0x10, 0, 0, 0, 0x7F, 0xFE}, kRead})}}, Ms(0),
                {kRead}, 1},
        RtuCase{"UnknownCodeWithNoCrcIn256Bytes", {{Ms(0), Join({Bytes(256, 0x41), kRead})}}, Ms(0), {kRead}, 1}));

TEST(RtuRequestFramerGarbage, EndlessGarbageEndsTheClientPastTheBound) {
  RtuRequestFramer framer({.inter_byte_deadline = Ms(500), .garbage_bound = 1024});
  // Fixed-length frames whose CRC never holds: each costs one byte.
  const Bytes junk(100, 0x03);
  RtuRequestFramer::Status status = RtuRequestFramer::Status::kNeedMore;
  int reads = 0;
  for (; reads < 100 && status != RtuRequestFramer::Status::kGarbage; ++reads) {
    framer.Append(junk, kStart);
    while ((status = framer.Next(kStart)) == RtuRequestFramer::Status::kFrame) {
    }
  }
  EXPECT_EQ(status, RtuRequestFramer::Status::kGarbage);
  EXPECT_GT(framer.DiscardedBytes(), 1024u);
  EXPECT_LE(framer.DiscardedBytes(), 1100u);
}

TEST(RtuRequestFramerGarbage, AClientMostlyNoiseIsClosedThoughRequestsComeBetween) {
  RtuRequestFramer framer({.inter_byte_deadline = Ms(500), .garbage_bound = 1024});
  RtuRequestFramer::Status status = RtuRequestFramer::Status::kNeedMore;
  int rounds = 0;
  for (; rounds < 5 && status != RtuRequestFramer::Status::kGarbage; ++rounds) {
    framer.Append(Join({Bytes(1000, 0x03), kRead}), kStart);
    while ((status = framer.Next(kStart)) == RtuRequestFramer::Status::kFrame) {
    }
  }
  EXPECT_EQ(status, RtuRequestFramer::Status::kGarbage);
  EXPECT_EQ(rounds, 2);
}

TEST(RtuRequestFramerGarbage, ASoundClientWithACorruptRequestNowAndThenIsKept) {
  RtuRequestFramer framer({.inter_byte_deadline = Ms(500), .garbage_bound = 1024});
  int frames = 0;
  for (int round = 0; round < 500; ++round) {
    framer.Append(Join({Corrupt(kWrite), kRead, kRead}), kStart);
    RtuRequestFramer::Status status;
    while ((status = framer.Next(kStart)) == RtuRequestFramer::Status::kFrame) ++frames;
    ASSERT_EQ(status, RtuRequestFramer::Status::kNeedMore) << round;
  }
  EXPECT_EQ(frames, 1000);
  EXPECT_EQ(framer.Unframed(), 500u);
}

// Random bytes in random reads, for several clients each with a seed of its
// own: each client is closed within the bound, whatever reached the line
// was a byte-exact part of what it sent, and the framer's work per byte
// stays within a few frames.
TEST(RtuRequestFramerProperty, RandomBytesCloseTheClientAndFrameOnlyWhatItSent) {
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    std::uint32_t x = seed * 2654435761u;
    const auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    RtuRequestFramer framer({.inter_byte_deadline = Ms(500), .garbage_bound = 1024});
    Bytes sent;
    std::size_t matched_to = 0;
    RtuRequestFramer::Status status = RtuRequestFramer::Status::kNeedMore;
    while (status != RtuRequestFramer::Status::kGarbage && sent.size() < 1'000'000) {
      Bytes read(1 + next() % 300);
      for (auto& b : read) b = static_cast<std::uint8_t>(next());
      sent.insert(sent.end(), read.begin(), read.end());
      framer.Append(read, kStart);
      while ((status = framer.Next(kStart)) == RtuRequestFramer::Status::kFrame) {
        const Bytes frame(framer.Frame().begin(), framer.Frame().end());
        const auto at = std::search(sent.begin() + static_cast<std::ptrdiff_t>(matched_to), sent.end(), frame.begin(),
                                    frame.end());
        ASSERT_NE(at, sent.end()) << "seed " << seed;
        matched_to = static_cast<std::size_t>(at - sent.begin()) + frame.size();
      }
    }
    EXPECT_EQ(status, RtuRequestFramer::Status::kGarbage) << "seed " << seed;
    // The bound, a few chance requests' worth, and the read that crossed it.
    EXPECT_LE(sent.size(), 1024u + 3 * kMaxRtuFrame + 300) << "seed " << seed;
    EXPECT_LE(framer.CrcBytes(), 2 * kMaxRtuFrame * sent.size()) << "seed " << seed;
  }
}

TEST(RtuRequestFramerDeadline, PausedReadingRestartsTheDeadline) {
  RtuRequestFramer framer;
  framer.Append({kRead.begin(), kRead.begin() + 4}, kStart);
  ASSERT_EQ(framer.Deadline(), kStart + Ms(500));
  framer.RestartDeadline(kStart + Ms(900));
  EXPECT_EQ(framer.Next(kStart + Ms(1000)), RtuRequestFramer::Status::kNeedMore);
  framer.Append({kRead.begin() + 4, kRead.end()}, kStart + Ms(1000));
  EXPECT_EQ(framer.Next(kStart + Ms(1000)), RtuRequestFramer::Status::kFrame);
  EXPECT_EQ(framer.Deadline(), std::nullopt);
}

}  // namespace
}  // namespace ostrel::modbus::test
