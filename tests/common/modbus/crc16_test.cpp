/*
 * Checks the Modbus CRC-16 against known values, then builds a frame from the same bytes and
 * expects it to be accepted with the right CRC and refused after one bit changes.
 */
#include "modbus/crc16.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::modbus::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct CrcCase {
  std::string name;
  Bytes bytes;
  std::uint16_t crc;
};
void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }

class Crc16Test : public ::testing::TestWithParam<CrcCase> {};

// Values from frames printed in public Modbus documentation and the CRC's
// published check value.
TEST_P(Crc16Test, MatchesKnownValues) {
  EXPECT_EQ(Crc16(GetParam().bytes), GetParam().crc);
  Bytes frame = GetParam().bytes;
  // Modbus sends the low byte of the CRC first, so 0xCDC5 is appended as C5 CD.
  frame.push_back(static_cast<std::uint8_t>(GetParam().crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(GetParam().crc >> 8));
  EXPECT_TRUE(CrcHolds(frame));
  // Flips the lowest bit of the CRC's low byte, turning 0x37 into 0x36 for the check string.
  frame[frame.size() - 2] ^= 1;
  EXPECT_FALSE(CrcHolds(frame));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Crc16Test,
    ::testing::Values(CrcCase{"CheckString", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
                      CrcCase{"ReadHoldingRegisters", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},
                      CrcCase{"WriteSingleRegister", {0x11, 0x06, 0x00, 0x01, 0x00, 0x03}, 0x9B9A}));

TEST(Crc16Test, TooShortToHoldACrc) {
  EXPECT_EQ(Crc16(Bytes{}), 0xFFFF);
  EXPECT_FALSE(CrcHolds(Bytes{}));
  // FF FF matches the CRC of an empty message, so it is the length that must get this frame
  // refused.
  EXPECT_FALSE(CrcHolds(Bytes{0xFF, 0xFF}));
}

}  // namespace
}  // namespace ostrel::modbus::test
