#include "modbus/mbap_framer.h"

#include "frames.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::modbus::test {
namespace {

struct Request {
  std::uint16_t transaction;
  std::uint8_t unit;
  Bytes pdu;
  bool operator==(const Request&) const = default;
};

Bytes Tcp(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
  Bytes frame;
  AppendTcpFrame(frame, transaction, unit, pdu);
  return frame;
}

// A header with any protocol id and length field, and `body` after it.
Bytes Header(std::uint16_t protocol, std::uint16_t length, const Bytes& body = {}) {
  Bytes frame{0x12, 0x34, static_cast<std::uint8_t>(protocol >> 8), static_cast<std::uint8_t>(protocol),
              static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0x01};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

struct MbapCase {
  std::string name;
  std::vector<Bytes> reads;
  std::vector<Request> requests;
  MbapFramer::Status last;
};
void PrintTo(const MbapCase& c, std::ostream* os) { *os << c.name; }

const Bytes kReadPdu = {0x03, 0x00, 0x00, 0x00, 0x0A};

class MbapFramerTest : public ::testing::TestWithParam<MbapCase> {};

TEST_P(MbapFramerTest, FramesByTheHeader) {
  MbapFramer framer;
  std::vector<Request> requests;
  MbapFramer::Status status = MbapFramer::Status::kNeedMore;
  for (const Bytes& read : GetParam().reads) {
    framer.Append(read);
    while ((status = framer.Next()) == MbapFramer::Status::kFrame) {
      requests.push_back({framer.Transaction(), framer.Unit(), Bytes(framer.Pdu().begin(), framer.Pdu().end())});
    }
  }
  EXPECT_EQ(requests, GetParam().requests);
  EXPECT_EQ(status, GetParam().last);
}

const Bytes kMaxPduBytes(kMaxPdu, 0x41);

INSTANTIATE_TEST_SUITE_P(
    Cases, MbapFramerTest,
    ::testing::Values(
        MbapCase{"One", {Tcp(0x0102, 17, kReadPdu)}, {{0x0102, 17, kReadPdu}}, MbapFramer::Status::kNeedMore},
        MbapCase{"TwoInOneRead", {Join({Tcp(1, 1, kReadPdu), Tcp(2, 2, {0x07})})},
                 {{1, 1, kReadPdu}, {2, 2, {0x07}}}, MbapFramer::Status::kNeedMore},
        MbapCase{"SplitInTheHeaderAndThePdu",
                 {Bytes{0x00, 0x09, 0x00}, Bytes{0x00, 0x00, 0x06, 0x05, 0x03}, Bytes{0x00, 0x00, 0x00, 0x0A}},
                 {{9, 5, kReadPdu}}, MbapFramer::Status::kNeedMore},
        MbapCase{"TruncatedHeaderWaits", {Bytes{0x00, 0x01, 0x00, 0x00, 0x00}}, {}, MbapFramer::Status::kNeedMore},
        MbapCase{"TruncatedPduWaits", {Header(0, 6, {0x03, 0x00})}, {}, MbapFramer::Status::kNeedMore},
        MbapCase{"LargestPdu", {Tcp(7, 1, kMaxPduBytes)}, {{7, 1, kMaxPduBytes}}, MbapFramer::Status::kNeedMore},
        MbapCase{"ProtocolIdNotZero", {Join({Header(1, 6, kReadPdu)})}, {}, MbapFramer::Status::kBadProtocol},
        MbapCase{"ProtocolIdAfterAGoodFrame", {Join({Tcp(1, 1, kReadPdu), Header(0xFFFF, 6, kReadPdu)})},
                 {{1, 1, kReadPdu}}, MbapFramer::Status::kBadProtocol},
        MbapCase{"LengthWithoutAFunctionCode", {Header(0, 1)}, {}, MbapFramer::Status::kBadLength},
        MbapCase{"LengthZero", {Header(0, 0)}, {}, MbapFramer::Status::kBadLength},
        MbapCase{"LengthPastTheLargestPdu", {Header(0, 255, Bytes(254, 0))}, {}, MbapFramer::Status::kBadLength},
        MbapCase{"LengthFarPastTheLargestPdu", {Header(0, 0xFFFF)}, {}, MbapFramer::Status::kBadLength}));

}  // namespace
}  // namespace ostrel::modbus::test
