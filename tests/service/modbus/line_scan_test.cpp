// The search of a line for its slaves, on a test clock: a simulated line
// on which each slave answers only when the search's settings are its own.
#include "modbus/line_scan.h"

#include "frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::modbus::test {
namespace {

struct SimSlave {
  std::uint32_t baud;
  ScanFrame frame;
  std::uint8_t unit;
  std::string vendor;  // its device identification, if it gives one
  // Reads requests at its speed in any frame, and answers in its own, which
  // a search at another frame hears as noise.
  bool hears_any_frame = false;
};

const ScanFrame k8N1{Parity::kNone, 8, 1}, k8E1{Parity::kEven, 8, 1}, k8O1{Parity::kOdd, 8, 1},
    k8N2{Parity::kNone, 8, 2};

class ScanLine final : public ScanIo {
 public:
  // An instance serves one search. A test fills slaves, calls Run, then reads what the callbacks
  // recorded; the same object owns the LineScan and is the ScanIo it calls.
  explicit ScanLine(ScanPlan plan) : scan(std::move(plan), *this) {}

  void SetLine(const LineSettings& settings) override {
    line = settings;
    ++changes;
  }
  // A slave set to another speed stays silent. The unit and the two CRC bytes are cut off for
  // AnswerPdu, so a frame needs at least four bytes.
  void WriteLine(std::span<const std::uint8_t> frame) override {
    writes.emplace_back(frame.begin(), frame.end());
    for (const SimSlave& slave : slaves) {
      if (frame[0] != slave.unit || line.baud != slave.baud) continue;
      const bool own = line.parity == slave.frame.parity && line.data_bits == slave.frame.data_bits &&
                       line.stop_bits == slave.frame.stop_bits;
      if (!own && !slave.hears_any_frame) continue;
      Bytes answer = Rtu(slave.unit, AnswerPdu(slave, Bytes(frame.begin() + 1, frame.end() - 2)));
      if (!own) {
        // Flipping the top and bottom bit of every byte keeps the length but spoils the frame: the
        // first byte of an answer from unit 9 arrives as 0x88.
        for (auto& byte : answer) byte = static_cast<std::uint8_t>(byte ^ 0x81);
      }
      // The answer is put aside for Run to deliver 3 ms later, so the search gets no bytes from
      // inside its own call to WriteLine.
      replies.push_back({now + Ms(3), answer});
    }
  }
  void Progress(const ScanProgress& progress) override { progresses.push_back(progress); }
  void Found(const ScanFind& find) override { found.push_back(find); }

  static Bytes AnswerPdu(const SimSlave& slave, const Bytes& pdu) {
    if (pdu[0] == 0x03) return {0x03, 0x02, 0x12, 0x34};
    if (pdu[0] == 0x11) {
      Bytes answer{0x11, 0, slave.unit, 0xFF};
      for (const char c : "id " + slave.vendor) answer.push_back(static_cast<std::uint8_t>(c));
      // The byte count is known only once the text is in. With no vendor the text is the three
      // characters of "id ", and with the unit and 0xFF the count is 7 - 2 = 5.
      answer[1] = static_cast<std::uint8_t>(answer.size() - 2);
      return answer;
    }
    if (pdu[0] == 0x2B && !slave.vendor.empty()) {
      // Two objects follow the header, each as id, length and text: the vendor "Acme" gives 0, 4,
      // Acme and then 1, 3, M-1.
      Bytes answer{0x2B, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x02};
      for (const auto& [id, text] : {std::pair{0, slave.vendor}, std::pair{1, std::string("M-1")}}) {
        answer.push_back(static_cast<std::uint8_t>(id));
        answer.push_back(static_cast<std::uint8_t>(text.size()));
        answer.insert(answer.end(), text.begin(), text.end());
      }
      return answer;
    }
    return {static_cast<std::uint8_t>(pdu[0] | 0x80), 0x01};
  }

  // Jumps the clock from one event to the next, the search's deadline or the earliest waiting
  // answer, so minutes of line time cost no waiting.
  void Run() {
    scan.Start(now);
    for (int step = 0; step < 1'000'000 && !scan.Finished(); ++step) {
      std::optional<TimePoint> next = scan.NextDeadline();
      const auto reply = std::min_element(replies.begin(), replies.end(),
                                          [](const auto& a, const auto& b) { return a.first < b.first; });
      // At equal times the answer goes first, so bytes that arrive exactly at the deadline are
      // heard before the search is told that time is up.
      if (reply != replies.end() && (!next || reply->first <= *next)) next = reply->first;
      if (!next) break;
      now = std::max(now, *next);
      if (reply != replies.end() && reply->first <= now) {
        // The bytes are taken out and the entry erased before the call, because the search may
        // write its next request from LineBytes, and the push_back in WriteLine would invalidate
        // the iterator.
        const Bytes bytes = std::move(reply->second);
        replies.erase(reply);
        scan.LineBytes(bytes, now);
      } else {
        scan.Poll(now);
      }
    }
    ASSERT_TRUE(scan.Finished()) << "the search never ended";
  }

  std::vector<SimSlave> slaves;
  std::vector<std::pair<TimePoint, Bytes>> replies;
  std::vector<Bytes> writes;
  std::vector<ScanProgress> progresses;
  std::vector<ScanFind> found;
  LineSettings line;
  int changes = 0;
  TimePoint now = kStart;
  // Declared last: it is built with a reference to this object, so the vectors its callbacks fill
  // must be built before it and destroyed after it.
  LineScan scan;
};

struct ScanCase {
  std::string name;
  ScanPlan plan;
  std::vector<SimSlave> slaves;
  struct Expected {
    std::uint32_t baud;
    ScanFrame frame;
    std::uint8_t unit;
    std::string identification;
  };
  std::vector<Expected> finds;
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class LineScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LineScanTest, FindsWhatAnswersAndAsksOnlyHarmlessThings) {
  const ScanCase& c = GetParam();
  ScanLine line(c.plan);
  line.slaves = c.slaves;
  line.Run();
  ASSERT_EQ(line.found.size(), c.finds.size());
  for (std::size_t i = 0; i < c.finds.size(); ++i) {
    EXPECT_EQ(line.found[i].baud, c.finds[i].baud) << i;
    EXPECT_EQ(line.found[i].frame, c.finds[i].frame) << i;
    EXPECT_EQ(line.found[i].unit, c.finds[i].unit) << i;
    EXPECT_EQ(line.found[i].identification, c.finds[i].identification) << i;
  }
  for (const Bytes& write : line.writes) {
    // The unit in front and the two CRC bytes behind are left out: of an 8-byte request the 5
    // bytes from index 1 are checked.
    EXPECT_TRUE(IsRead(std::span(write).subspan(1, write.size() - 3))) << "function " << int(write[1]);
  }
}

ScanPlan Units(std::uint8_t first, std::uint8_t last) {
  ScanPlan plan;
  plan.first_unit = first;
  plan.last_unit = last;
  return plan;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineScanTest,
    ::testing::Values(
        ScanCase{"NothingOnTheLine", Units(1, 5), {}, {}},
        ScanCase{"OneMeterWithItsIdentification",
                 Units(1, 247),
                 {{38400, k8E1, 17, "Acme"}},
                 {{38400, k8E1, 17, "Acme M-1"}}},
        ScanCase{"OneGivesOnlyItsSlaveId", Units(1, 30), {{9600, k8N1, 4, ""}}, {{9600, k8N1, 4, "id"}}},
        ScanCase{"TwoMetersOfOneLine",
                 Units(1, 20),
                 {{19200, k8N2, 3, "A"}, {19200, k8N2, 12, "B"}},
                 {{19200, k8N2, 3, "A M-1"}, {19200, k8N2, 12, "B M-1"}}},
        // Heard as noise at 8N1, unit 9 is asked at the other frames at
        // once; found at 8O1, the units before it are then asked there.
        ScanCase{"NoiseLeadsToTheFrame",
                 Units(1, 10),
                 {{9600, k8O1, 9, "N", true}, {9600, k8O1, 2, "M"}},
                 {{9600, k8O1, 9, "N M-1"}, {9600, k8O1, 2, "M M-1"}}},
        ScanCase{"ASpeedAskedFor",
                 [] {
                   ScanPlan plan = Units(1, 3);
                   plan.bauds = {1200};
                   plan.frames = {k8N1};
                   return plan;
                 }(),
                 {{1200, k8N1, 2, "Slow"}},
                 {{1200, k8N1, 2, "Slow M-1"}}}),
    [](const auto& info) { return info.param.name; });

TEST(LineScanTest, AnEmptyLineIsAskedAtEverySettingForEveryUnit) {
  ScanLine line(Units(1, 5));
  line.Run();
  // One request for each unit at each setting, with no repeats: four frames and five units make 20
  // requests for each speed.
  EXPECT_EQ(line.writes.size(), CommonBauds().size() * CommonFrames().size() * 5);
  EXPECT_EQ(line.changes, static_cast<int>(CommonBauds().size() * CommonFrames().size()));
  ASSERT_FALSE(line.progresses.empty());
  EXPECT_EQ(line.progresses.back().probes_left, 0u);
  // The estimate counts down.
  for (std::size_t i = 1; i < line.progresses.size(); ++i) {
    EXPECT_LT(line.progresses[i].probes_left, line.progresses[i - 1].probes_left);
  }
}

TEST(LineScanTest, TheFirstAnswerSettlesTheSettings) {
  ScanLine line(Units(1, 10));
  line.slaves = {{19200, k8E1, 1, ""}};
  line.Run();
  // 9600 at its four frames, 19200 at 8N1, then 19200 8E1 only.
  EXPECT_EQ(line.changes, 6);
  // Unit 1 answers the first request at these settings, and units 2 to 10 are then asked there, so
  // the line still has them at the end.
  EXPECT_EQ(line.line.baud, 19200u);
  EXPECT_EQ(line.line.parity, Parity::kEven);
}

// Every unit of one speed and frame: at 9600 within 2 minutes of the line.
TEST(LineScanTest, AllUnitsAtOneSettingTakeLessThanTwoMinutesOfTheLine) {
  ScanPlan plan;
  plan.bauds = {9600};
  plan.frames = {k8N1};
  ScanLine line(plan);
  line.Run();
  // The plan names no units, so this also fixes its default range at 247 units, each asked once.
  // Two minutes then leave about 485 ms on average for each silent unit.
  EXPECT_EQ(line.writes.size(), 247u);
  EXPECT_LT(line.now - kStart, std::chrono::minutes(2));
}

}  // namespace
}  // namespace ostrel::modbus::test
