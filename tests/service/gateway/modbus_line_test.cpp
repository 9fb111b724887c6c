// What the gateway takes from a line's settings: the character's length on
// the wire, which sets the silence between frames, and the options.
#include "gateway/modbus_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

namespace ostrel {
namespace {

struct Frame {
  const char* name;
  const char* target;
  // Bits one character occupies on the wire, including the start bit that the target's text does
  // not mention.
  unsigned bits_per_char;
};

void PrintTo(const Frame& c, std::ostream* os) { *os << c.name; }

class GatewayCharacterTest : public ::testing::TestWithParam<Frame> {};

// Parses a target as the service would and checks that both the character length and the speed
// reach the gateway's timing.
TEST_P(GatewayCharacterTest, CountsStartDataParityAndStopBits) {
  const SerialTargetParse parsed = ParseSerialTarget(GetParam().target);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(GatewaySettingsOf(parsed.target.line).timing.bits_per_char, GetParam().bits_per_char);
  EXPECT_EQ(GatewaySettingsOf(parsed.target.line).timing.baud, parsed.target.line.baud);
}

// The sum is one start bit, the data bits, one for parity unless it is N, and the stop bits:
// 19200E81 gives 1+8+1+1 = 11, 115200N81 gives 1+8+0+1 = 10. For 1200N52 the stop is counted as
// two whole bits, 1+5+0+2 = 8.
INSTANTIATE_TEST_SUITE_P(Lines, GatewayCharacterTest,
                         ::testing::Values(Frame{"EvenParity", "COM3,19200E81,modbus-rtu", 11},
                                           Frame{"NoParityTwoStops", "COM3,9600N82,modbus-tcp", 11},
                                           Frame{"NoParityOneStop", "COM3,115200N81,modbus-tcp", 10},
                                           Frame{"SevenDataBitsOdd", "COM3,9600O71,modbus-rtu", 10},
                                           Frame{"FiveDataBitsOneAndAHalfStops", "COM3,1200N52,modbus-rtu", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GatewaySettings, TakeTheOptionsOfTheTarget) {
  // Each value differs from its default, so an option that got lost on the way would show;
  // silence=5 also proves the floor can go below the usual 20 ms.
  const SerialTargetParse parsed = ParseSerialTarget("COM3,19200E81,modbus-tcp,timeout=250,broadcast,silence=5");
  ASSERT_TRUE(parsed.ok());
  const modbus::GatewaySettings settings = GatewaySettingsOf(parsed.target.line);
  EXPECT_EQ(settings.timeout, std::chrono::milliseconds(250));
  EXPECT_EQ(settings.silence_floor, std::chrono::milliseconds(5));
  EXPECT_TRUE(settings.broadcast);
  // With no options given, the defaults apply: 1000 ms timeout, 20 ms silence floor and no
  // broadcast.
  const modbus::GatewaySettings plain = GatewaySettingsOf(ParseSerialTarget("COM3,modbus-rtu").target.line);
  EXPECT_EQ(plain.timeout, std::chrono::milliseconds(1000));
  EXPECT_EQ(plain.silence_floor, std::chrono::milliseconds(20));
  EXPECT_FALSE(plain.broadcast);
}

}  // namespace
}  // namespace ostrel
