#include "modbus/line_timing.h"

#include "frames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::modbus::test {
namespace {

using std::chrono::nanoseconds;

struct TimingCase {
  std::string name;
  LineTiming timing;
  nanoseconds char_time;
  nanoseconds silence;
  nanoseconds eight_bytes;
};
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class LineTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(LineTimingTest, SilenceIsThreeAndAHalfCharactersUpTo19200) {
  EXPECT_EQ(GetParam().timing.CharTime(), GetParam().char_time);
  EXPECT_EQ(GetParam().timing.FrameSilence(), GetParam().silence);
  EXPECT_EQ(GetParam().timing.TransmitTime(8), GetParam().eight_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineTimingTest,
    ::testing::Values(TimingCase{"Baud1200_11Bits", {1200, 11}, nanoseconds(9'166'667), nanoseconds(32'083'334), nanoseconds(73'333'334)},
                      TimingCase{"Baud9600_10Bits", {9600, 10}, nanoseconds(1'041'667), nanoseconds(3'645'834), nanoseconds(8'333'334)},
                      TimingCase{"Baud19200_11Bits", {19200, 11}, nanoseconds(572'917), nanoseconds(2'005'209), nanoseconds(4'583'334)},
                      TimingCase{"Baud38400_FixedSilence", {38400, 11}, nanoseconds(286'459), nanoseconds(1'750'000), nanoseconds(2'291'667)},
                      TimingCase{"Baud115200_FixedSilence", {115200, 11}, nanoseconds(95'487), nanoseconds(1'750'000), nanoseconds(763'889)}));

}  // namespace
}  // namespace ostrel::modbus::test
