#include "modbus/response_framer.h"

#include "frames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::modbus::test {
namespace {

struct Arrival {
  Ms at;
  Bytes bytes;
};

struct ResponseCase {
  std::string name;
  Bytes request;  // the RTU frame the answer is awaited for
  std::vector<Arrival> arrivals;
  Ms polled_at;
  ResponseFramer::Status status;
  Bytes frame;
  std::size_t noise = 0;
  std::size_t leftover = 0;
};
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

const Bytes kReadTwo = Rtu(1, {0x03, 0x00, 0x2A, 0x00, 0x02});
const Bytes kRegisters = Rtu(1, {0x03, 0x04, 0x00, 0x2A, 0x00, 0x2B});
const Bytes kFifoRequest = Rtu(1, {0x18, 0x04, 0xDE});
const Bytes kUserRequest = Rtu(1, {0x41});
const Bytes kException = Rtu(1, {0x83, 0x02});
const Bytes kUnstated = Rtu(1, {0x41, 0x01, 0x02, 0x03, 0x04, 0x05});
const Bytes kFifo = Rtu(1, {0x18, 0x00, 0x06, 0x00, 0x02, 0x01, 0xB8, 0x12, 0x84});
const Bytes kDeviceIdRequest = Rtu(1, {0x2B, 0x0E, 0x01, 0x00});
// Conformity, more follows, next object, three objects of 3, 2 and 1 bytes.
const Bytes kDeviceId = Rtu(1, {0x2B, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x03, 0x00, 3, 'A', 'B', 'C', 0x01, 2, 'x', 'y',
                                0x02, 1, '1'});

class ResponseFramerTest : public ::testing::TestWithParam<ResponseCase> {};

// Silence of 20 ms ends an answer.
TEST_P(ResponseFramerTest, TakesTheAnswerToTheRequestInFlight) {
  const ResponseCase& c = GetParam();
  ResponseFramer framer(Ms(20));
  framer.Expect(c.request);
  std::size_t noise = 0;
  for (const Arrival& arrival : c.arrivals) noise += framer.Append(arrival.bytes, kStart + arrival.at);
  EXPECT_EQ(framer.Poll(kStart + c.polled_at), c.status);
  EXPECT_EQ(Bytes(framer.Frame().begin(), framer.Frame().end()), c.frame);
  EXPECT_EQ(noise, c.noise);
  EXPECT_EQ(framer.Leftover(), c.leftover);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ResponseFramerTest,
    ::testing::Values(
        ResponseCase{"CountedBytes", kReadTwo, {{Ms(0), kRegisters}}, Ms(0), ResponseFramer::Status::kFrame, kRegisters},
        ResponseCase{"Exception", kReadTwo, {{Ms(0), kException}}, Ms(0), ResponseFramer::Status::kFrame, kException},
        ResponseCase{"WriteEcho", Rtu(1, {6, 0, 1, 0, 3}), {{Ms(0), Rtu(1, {6, 0, 1, 0, 3})}}, Ms(0), ResponseFramer::Status::kFrame,
                     Rtu(1, {6, 0, 1, 0, 3})},
        ResponseCase{"ExceptionStatus", Rtu(1, {7}), {{Ms(0), Rtu(1, {7, 0x6D})}}, Ms(0), ResponseFramer::Status::kFrame,
                     Rtu(1, {7, 0x6D})},
        ResponseCase{"DiagnosticsAsItsRequest", Rtu(1, {8, 0, 0, 1, 2, 3}), {{Ms(0), Rtu(1, {8, 0, 0, 1, 2, 3})}}, Ms(0),
                     ResponseFramer::Status::kFrame, Rtu(1, {8, 0, 0, 1, 2, 3})},
        ResponseCase{"MaskWrite", Rtu(1, {22, 0, 4, 0, 0xF2, 0, 0x25}), {{Ms(0), Rtu(1, {22, 0, 4, 0, 0xF2, 0, 0x25})}}, Ms(0),
                     ResponseFramer::Status::kFrame, Rtu(1, {22, 0, 4, 0, 0xF2, 0, 0x25})},
        ResponseCase{"FifoTwoByteCount", kFifoRequest, {{Ms(0), kFifo}}, Ms(0), ResponseFramer::Status::kFrame, kFifo},
        ResponseCase{"BurstsWithinTheSilence",
                     kReadTwo, {{Ms(0), {kRegisters.begin(), kRegisters.begin() + 4}},
                                {Ms(16), {kRegisters.begin() + 4, kRegisters.end()}}},
                     Ms(16), ResponseFramer::Status::kFrame, kRegisters},
        // Device identification states its length object by object: the
        // answer is taken the moment it is whole, not after the line's silence.
        ResponseCase{"DeviceIdentificationByItsObjects", kDeviceIdRequest, {{Ms(0), Join({kDeviceId, Bytes{0xEE}})}},
                     Ms(0), ResponseFramer::Status::kFrame, kDeviceId, 0, 1},
        ResponseCase{"DeviceIdentificationInBursts", kDeviceIdRequest,
                     {{Ms(0), {kDeviceId.begin(), kDeviceId.begin() + 10}},
                      {Ms(15), {kDeviceId.begin() + 10, kDeviceId.end()}}},
                     Ms(15), ResponseFramer::Status::kFrame, kDeviceId},
        ResponseCase{"DeviceIdentificationNotYetWhole", kDeviceIdRequest,
                     {{Ms(0), {kDeviceId.begin(), kDeviceId.end() - 3}}}, Ms(5), ResponseFramer::Status::kReceiving,
                     {}, 0, kDeviceId.size() - 3}));

INSTANTIATE_TEST_SUITE_P(
    Silence, ResponseFramerTest,
    ::testing::Values(
        ResponseCase{"UnstatedLengthStillReceiving", kUserRequest, {{Ms(0), kUnstated}}, Ms(19),
                     ResponseFramer::Status::kReceiving, {}, 0, kUnstated.size()},
        ResponseCase{"UnstatedLengthEndsOnSilence", kUserRequest, {{Ms(0), kUnstated}}, Ms(20),
                     ResponseFramer::Status::kFrame, kUnstated},
        ResponseCase{"UnstatedLengthInBursts", kUserRequest,
                     {{Ms(0), {kUnstated.begin(), kUnstated.begin() + 3}},
                      {Ms(15), {kUnstated.begin() + 3, kUnstated.end()}}},
                     Ms(35), ResponseFramer::Status::kFrame, kUnstated},
        ResponseCase{"StatedLengthBrokenOff", kReadTwo, {{Ms(0), {kRegisters.begin(), kRegisters.end() - 2}}}, Ms(20),
                     ResponseFramer::Status::kBadFrame, Bytes(kRegisters.begin(), kRegisters.end() - 2)},
        ResponseCase{"NothingYet", kReadTwo, {}, Ms(5000), ResponseFramer::Status::kWaiting, {}}));

INSTANTIATE_TEST_SUITE_P(
    Noise, ResponseFramerTest,
    ::testing::Values(
        ResponseCase{"BadCrc", kReadTwo, {{Ms(0), Corrupt(kRegisters)}}, Ms(0), ResponseFramer::Status::kBadFrame,
                     Corrupt(kRegisters)},
        ResponseCase{"OtherAddressBefore", kReadTwo, {{Ms(0), Join({Rtu(2, {3, 2, 0, 1}), kRegisters})}}, Ms(0),
                     ResponseFramer::Status::kFrame, kRegisters, 7},
        ResponseCase{"OtherFunctionFromTheSameAddress", kReadTwo, {{Ms(0), Join({Bytes{1, 4}, kRegisters})}}, Ms(0),
                     ResponseFramer::Status::kFrame, kRegisters, 2},
        ResponseCase{"OnlyNoise", kReadTwo, {{Ms(0), Bytes{0x00, 0xFF, 0x02, 0x03}}}, Ms(100),
                     ResponseFramer::Status::kWaiting, {}, 4},
        ResponseCase{"BytesAfterTheAnswer", kReadTwo, {{Ms(0), Join({kRegisters, Bytes{0xEE, 0xEE}})}}, Ms(0),
                     ResponseFramer::Status::kFrame, kRegisters, 0, 2},
        ResponseCase{"CountPastTheLargestFrame", kFifoRequest, {{Ms(0), Bytes{1, 24, 0x01, 0x00, 0, 0}}}, Ms(0),
                     ResponseFramer::Status::kBadFrame, Bytes{1, 24, 0x01, 0x00, 0, 0}}));

TEST(ResponseFramerDeadline, OnlyABegunAnswerHasOne) {
  ResponseFramer framer(Ms(20));
  framer.Expect(kReadTwo);
  EXPECT_EQ(framer.Deadline(), std::nullopt);
  framer.Append({kRegisters.begin(), kRegisters.begin() + 2}, kStart);
  EXPECT_EQ(framer.Deadline(), kStart + Ms(20));
  framer.Append({kRegisters.begin() + 2, kRegisters.end()}, kStart + Ms(5));
  EXPECT_EQ(framer.Poll(kStart + Ms(5)), ResponseFramer::Status::kFrame);
  EXPECT_EQ(framer.Deadline(), std::nullopt);
  // A new request starts clean.
  framer.Expect(kReadTwo);
  EXPECT_EQ(framer.Poll(kStart + Ms(5)), ResponseFramer::Status::kWaiting);
}

}  // namespace
}  // namespace ostrel::modbus::test
