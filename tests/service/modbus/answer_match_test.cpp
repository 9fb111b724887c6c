/*
 * Puts pairs of request and answer PDUs to AnswerMatches, most of them from a table run through
 * one parameterised test, and offers one ten-register answer to two different reads at the end. A
 * PDU has no unit address, transaction number or CRC, so the verdict rests on the function code
 * and on the sizes, addresses and echoed values in the two bodies.
 */
#include "modbus/answer_match.h"

#include "frames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::modbus::test {
namespace {

struct MatchCase {
  std::string name;
  Bytes request;  // PDUs
  Bytes answer;
  bool matches;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MatchCase. A failure then shows the case's name instead of the struct's bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class AnswerMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(AnswerMatchTest, TakesOnlyTheAnswerToItsOwnRequest) {
  EXPECT_EQ(AnswerMatches(GetParam().request, GetParam().answer), GetParam().matches);
}

const Bytes kReadTen = {0x03, 0xEA, 0x61, 0x00, 0x0A};  // 10 registers at 60001
const Bytes kReadTwo = {0x03, 0x1B, 0x58, 0x00, 0x02};  // 2 registers at 7000

// Registers(3, 2) gives {3, 4} and four bytes of 0x11: resize keeps the two header bytes and fills
// the rest. The byte count has to fit one byte, so count may be 127 at most.
Bytes Registers(std::uint8_t function, std::size_t count) {
  Bytes pdu{function, static_cast<std::uint8_t>(2 * count)};
  pdu.resize(2 + 2 * count, 0x11);
  return pdu;
}

// Sizes are worked out from the request. Nine coils need two bytes, eight need one. The 0x17
// request reads two registers and writes one, so its answer must hold 4 data bytes, not 2. The
// 0x14 request asks for records of two registers and one: the parts are 1 + 4 and 1 + 2 bytes
// long, and with their length bytes make the 10 announced. A FIFO count of 2 goes with a byte
// count of 2 + 2 * 2 = 6.
INSTANTIATE_TEST_SUITE_P(
    Functions, AnswerMatchTest,
    ::testing::Values(
        MatchCase{"ReadRegistersOfItsQuantity", kReadTwo, Registers(3, 2), true},
        MatchCase{"ReadRegistersOfAnotherQuantity", kReadTwo, Registers(3, 10), false},
        MatchCase{"ReadRegistersCountAndLengthDisagree", kReadTwo, {0x03, 0x04, 0, 1}, false},
        MatchCase{"InputRegisters", {0x04, 0, 0, 0, 3}, Registers(4, 3), true},
        MatchCase{"CoilsRoundedUpToBytes", {0x01, 0, 0, 0, 9}, {0x01, 2, 0xFF, 0x01}, true},
        MatchCase{"CoilsOfAnotherCount", {0x01, 0, 0, 0, 8}, {0x01, 2, 0xFF, 0x01}, false},
        MatchCase{"DiscreteInputsOneByte", {0x02, 0, 0, 0, 1}, {0x02, 1, 0x01}, true},
        MatchCase{"ReadWriteByTheQuantityRead", {0x17, 0, 0, 0, 2, 0, 9, 0, 1, 2, 0, 5}, Registers(0x17, 2), true},
        MatchCase{"ReadWriteByTheQuantityWritten", {0x17, 0, 0, 0, 2, 0, 9, 0, 1, 2, 0, 5}, Registers(0x17, 1),
                  false},
        MatchCase{"WriteRegisterEcho", {0x06, 0, 7, 0x12, 0x34}, {0x06, 0, 7, 0x12, 0x34}, true},
        MatchCase{"WriteRegisterOtherValue", {0x06, 0, 7, 0x12, 0x34}, {0x06, 0, 7, 0x12, 0x35}, false},
        MatchCase{"WriteRegisterOtherAddress", {0x06, 0, 7, 0x12, 0x34}, {0x06, 0, 8, 0x12, 0x34}, false},
        MatchCase{"WriteCoilEcho", {0x05, 0, 1, 0xFF, 0}, {0x05, 0, 1, 0xFF, 0}, true},
        MatchCase{"WriteMultipleAddressAndQuantity", {0x10, 0, 9, 0, 2, 4, 1, 2, 3, 4}, {0x10, 0, 9, 0, 2}, true},
        MatchCase{"WriteMultipleOtherQuantity", {0x10, 0, 9, 0, 2, 4, 1, 2, 3, 4}, {0x10, 0, 9, 0, 1}, false},
        MatchCase{"WriteCoilsAddressAndQuantity", {0x0F, 0, 9, 0, 10, 2, 0xFF, 3}, {0x0F, 0, 9, 0, 10}, true},
        MatchCase{"MaskWriteEcho", {0x16, 0, 4, 0, 0xF2, 0, 0x25}, {0x16, 0, 4, 0, 0xF2, 0, 0x25}, true},
        MatchCase{"MaskWriteOtherMask", {0x16, 0, 4, 0, 0xF2, 0, 0x25}, {0x16, 0, 4, 0, 0xF2, 0, 0x26}, false},
        MatchCase{"WriteFileRecordEcho", {0x15, 9, 6, 0, 4, 0, 7, 0, 1, 0xAB, 0xCD},
                  {0x15, 9, 6, 0, 4, 0, 7, 0, 1, 0xAB, 0xCD}, true},
        MatchCase{"DiagnosticsSubFunctionEchoed", {0x08, 0, 0x0A, 0, 0}, {0x08, 0, 0x0A, 0, 5}, true},
        MatchCase{"DiagnosticsOtherSubFunction", {0x08, 0, 0x0A, 0, 0}, {0x08, 0, 0x0B, 0, 5}, false},
        MatchCase{"ReadFileRecordBySubRequests", {0x14, 14, 6, 0, 4, 0, 1, 0, 2, 6, 0, 3, 0, 9, 0, 1},
                  {0x14, 10, 5, 6, 1, 2, 3, 4, 3, 6, 7, 8}, true},
        MatchCase{"ReadFileRecordOtherSize", {0x14, 7, 6, 0, 4, 0, 1, 0, 2}, {0x14, 4, 3, 6, 1, 2}, false},
        MatchCase{"FifoCountAndBytesAgree", {0x18, 0x04, 0xDE}, {0x18, 0, 6, 0, 2, 1, 2, 3, 4}, true},
        MatchCase{"FifoCountAndBytesDisagree", {0x18, 0x04, 0xDE}, {0x18, 0, 6, 0, 3, 1, 2, 3, 4}, false},
        MatchCase{"FifoPastItsLimit", {0x18, 0x04, 0xDE}, {0x18, 0, 66, 0, 32}, false},
        MatchCase{"DeviceIdOfTheCodeAsked", {0x2B, 0x0E, 0x01, 0x00}, {0x2B, 0x0E, 0x01, 0x01, 0, 0, 0}, true},
        MatchCase{"DeviceIdFromAnotherObjectStillMatches", {0x2B, 0x0E, 0x04, 0x05},
                  {0x2B, 0x0E, 0x04, 0x01, 0, 0, 1, 0, 1, 'x'}, true},
        MatchCase{"DeviceIdOfAnotherCode", {0x2B, 0x0E, 0x01, 0x00}, {0x2B, 0x0E, 0x02, 0x01, 0, 0, 0}, false},
        MatchCase{"ExceptionToItsFunction", kReadTwo, {0x83, 0x02}, true},
        MatchCase{"ExceptionToAnotherFunction", kReadTwo, {0x84, 0x02}, false},
        MatchCase{"ExceptionTooLong", kReadTwo, {0x83, 0x02, 0x00}, false},
        MatchCase{"AnotherFunction", kReadTwo, Registers(4, 2), false},
        MatchCase{"UserFunctionByItsCode", {0x41, 1, 2}, {0x41, 9, 9, 9}, true},
        MatchCase{"EmptyAnswer", kReadTwo, {}, false}));

// The late answer of the faults seen on real lines: ten registers, where
// the request now in flight asked for two.
TEST(AnswerMatch, ALateAnswerOfTenRegistersDoesNotAnswerAReadOfTwo) {
  EXPECT_TRUE(AnswerMatches(kReadTen, Registers(3, 10)));
  // A read answer carries no start address, so only its length tells here: ten registers are 20
  // bytes where a read of two expects 4. The check before it shows that the answer itself is well
  // formed.
  EXPECT_FALSE(AnswerMatches(kReadTwo, Registers(3, 10)));
}

}  // namespace
}  // namespace ostrel::modbus::test
