/*
 * Checks the one-line text that people read for each kind of event, and the filter that picks out
 * transactions which may change a slave. Tables pair an event with its whole expected line, and
 * one test formats them all with fixed options, so results don't depend on the machine. A separate
 * test covers the default time zone. The filter has its own table of request bytes, built on the
 * same helpers.
 */
#include "trace/trace_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::trace {
namespace {

// 2026-01-01 00:00:00.123456 UTC.
constexpr std::int64_t kTime = 1767225600123456;

// The text is the complete expected line, so any change in wording, spacing or order of the
// formatter's output fails the cases that show it.
struct Line {
  std::string name;
  Event event;
  std::string text;
};
void PrintTo(const Line& c, std::ostream* os) { *os << c.name; }

// With the size left empty the formatter has to count the bytes itself; with a size it has to
// report that number instead.
Event Raw(Direction direction, std::optional<Endpoint> client, Bytes bytes, std::optional<std::uint64_t> size = {}) {
  return {kTime, 3, 4001, Chunk{direction, std::move(client), std::move(bytes), size}};
}

Event Modbus(Transaction t) { return {kTime, 2, 502, std::move(t)}; }

// Function 3 at address 0 * 256 + 107 = 107, quantity 3, with 1830 microseconds on the line, no
// queueing and no retries. Cases vary only the answer and the outcome, so a difference between
// their lines comes from those two.
Transaction Read(Bytes answer, Outcome outcome = Outcome::kAnswered) {
  return {ModbusMode::kTcp, {"10.0.0.5", 50400}, 7, 1, {3, 0, 107, 0, 3}, std::move(answer), 0, 1830, 0, outcome};
}

class EventText : public ::testing::TestWithParam<Line> {};

TEST_P(EventText, IsOneLineOfWords) {
  // A bound of 8 bytes lets short cases reach it, and UTC keeps the expected times the same in
  // every zone.
  EXPECT_EQ(FormatEvent(GetParam().event, {.bytes_shown = 8, .utc = true}), GetParam().text);
}

// Bytes from 0x20 to 0x7e appear as characters between the bars and others as a dot, so 00 7f 80
// 20 gives three dots and a blank. Eight bytes still fit the bound; with nine, eight are shown and
// "1 byte more" is in the singular. The remainder counts from the true size, not from the bytes
// carried: 65536 - 2 = 65534. A chunk without bytes gets neither a colon nor bars.
INSTANTIATE_TEST_SUITE_P(
    Chunks, EventText,
    ::testing::Values(
        Line{"In", Raw(Direction::kIn, Endpoint{"192.168.1.20", 50312}, {'H', 'i', 0x0d, 0x0a}),
             "00:00:00.123456 entry 3 port 4001 in from 192.168.1.20:50312, 4 bytes: 48 69 0d 0a |Hi..|"},
        Line{"OutFromTheLine", Raw(Direction::kOut, std::nullopt, {0x00, 0x7f, 0x80, 0x20}),
             "00:00:00.123456 entry 3 port 4001 out from the line, 4 bytes: 00 7f 80 20 |... |"},
        Line{"OutFromAServerSideClient", Raw(Direction::kOut, Endpoint{"127.0.0.1", 6000}, {'o', 'k'}),
             "00:00:00.123456 entry 3 port 4001 out from 127.0.0.1:6000, 2 bytes: 6f 6b |ok|"},
        Line{"AtTheBound", Raw(Direction::kIn, Endpoint{"1.2.3.4", 5}, Bytes(8, 'a')),
             "00:00:00.123456 entry 3 port 4001 in from 1.2.3.4:5, 8 bytes: 61 61 61 61 61 61 61 61 |aaaaaaaa|"},
        Line{"PastTheBound", Raw(Direction::kIn, Endpoint{"1.2.3.4", 5}, Bytes(9, 'a')),
             "00:00:00.123456 entry 3 port 4001 in from 1.2.3.4:5, 9 bytes: 61 61 61 61 61 61 61 61 |aaaaaaaa| and 1 "
             "byte more"},
        Line{"CarriedCutShort", Raw(Direction::kIn, Endpoint{"1.2.3.4", 5}, {'a', 'b'}, 65536),
             "00:00:00.123456 entry 3 port 4001 in from 1.2.3.4:5, 65536 bytes: 61 62 |ab| and 65534 bytes more"},
        Line{"Empty", Raw(Direction::kIn, Endpoint{"1.2.3.4", 5}, {}),
             "00:00:00.123456 entry 3 port 4001 in from 1.2.3.4:5, 0 bytes"}),
    [](const auto& info) { return info.param.name; });

// An answer {3, 6, 2, 43, 0, 0, 0, 100} has 6 data bytes, three big-endian registers: 2 * 256 + 43
// = 555, then 0 and 100. A function code with its top bit set, 0x83 for 3, marks an exception, and
// the next byte is its code. Without an answer there is no arrow. Queueing and retries are
// mentioned only when they are not zero. Quarantined and replaced requests show no line time,
// although the event built by Read holds 1830.
INSTANTIATE_TEST_SUITE_P(
    Transactions, EventText,
    ::testing::Values(
        Line{"Answered", Modbus(Read({3, 6, 2, 43, 0, 0, 0, 100})),
             "00:00:00.123456 entry 2 port 502 master 10.0.0.5:50400 unit 1: read holding registers at 107, "
             "quantity 3 -> 555 0 100; 1.830 ms on the line"},
        Line{"Exception", Modbus(Read({0x83, 2})),
             "00:00:00.123456 entry 2 port 502 master 10.0.0.5:50400 unit 1: read holding registers at 107, "
             "quantity 3 -> exception 2 (illegal data address); 1.830 ms on the line"},
        Line{"TimeoutAfterRetries",
             Modbus({ModbusMode::kTcp, {"10.0.0.5", 50400}, 7, 1, {3, 0, 107, 0, 3}, {0x83, 11}, 2500, 600000, 2,
                     Outcome::kTimeout}),
             "00:00:00.123456 entry 2 port 502 master 10.0.0.5:50400 unit 1: read holding registers at 107, "
             "quantity 3 -> exception 11 (gateway target device failed to respond); 600.000 ms on the line, 2.500 ms "
             "queued, retried 2 times, no answer in time"},
        Line{"RtuTimeoutIsSilence",
             Modbus({ModbusMode::kRtu, {"10.0.0.6", 1}, 0, 9, {6, 0, 1, 0, 3}, {}, 0, 200000, 0, Outcome::kTimeout}),
             "00:00:00.123456 entry 2 port 502 master 10.0.0.6:1 unit 9: write single register at 1 = 3; 200.000 ms on "
             "the line, no answer in time"},
        Line{"Quarantined", Modbus(Read({0x83, 11}, Outcome::kQuarantined)),
             "00:00:00.123456 entry 2 port 502 master 10.0.0.5:50400 unit 1: read holding registers at 107, "
             "quantity 3 -> exception 11 (gateway target device failed to respond); answered at once: the unit is "
             "quarantined"},
        Line{"Broadcast",
             Modbus({ModbusMode::kRtu, {"10.0.0.6", 1}, 0, 0, {6, 0, 1, 0, 3}, {}, 0, 4000, 0, Outcome::kBroadcast}),
             "00:00:00.123456 entry 2 port 502 master 10.0.0.6:1 unit 0: write single register at 1 = 3; 4.000 ms on "
             "the line, broadcast, no answer expected"},
        Line{"Replaced", Modbus(Read({}, Outcome::kReplaced)),
             "00:00:00.123456 entry 2 port 502 master 10.0.0.5:50400 unit 1: read holding registers at 107, "
             "quantity 3; replaced by the master's next request"}),
    [](const auto& info) { return info.param.name; });

// Missed events belong to no entry or port, so their line goes straight from the time to the
// count, with "event" or "events" to match. A time of -1 microsecond must read 23:59:59.999999:
// seconds have to be rounded down, to -1 with 999999 left over. Plain integer division would round
// towards zero and leave a negative fraction.
INSTANTIATE_TEST_SUITE_P(
    Others, EventText,
    ::testing::Values(Line{"Noise", Event{kTime, 2, 502, LineNote{LineNoteKind::kNoise, {0xff, 0x00}}},
                           "00:00:00.123456 entry 2 port 502 line: noise, 2 bytes: ff 00 |..|"},
                      Line{"Stale", Event{kTime, 2, 502, LineNote{LineNoteKind::kStale, {1, 3, 2, 0, 1, 0x79, 0x84}}},
                           "00:00:00.123456 entry 2 port 502 line: stale answer dropped, 7 bytes: 01 03 02 00 01 79 84 "
                           "|.....y.|"},
                      Line{"MissedOne", Event{kTime, 0, 0, Missed{1}},
                           "00:00:00.123456 missed 1 event: this reader fell behind"},
                      Line{"MissedMany", Event{kTime + 1, 0, 0, Missed{12}},
                           "00:00:00.123457 missed 12 events: this reader fell behind"},
                      Line{"BeforeTheEpoch", Event{-1, 0, 0, Missed{2}},
                           "23:59:59.999999 missed 2 events: this reader fell behind"}),
    [](const auto& info) { return info.param.name; });

// FormatEvent is called here without options, so this pins the default.
TEST(EventTextTimeZone, IsTheMachinesUnlessAskedForUtc) {
  const Event event{kTime, 0, 0, Missed{1}};
  std::time_t seconds = kTime / 1'000'000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // "%H:%M:%S" needs 8 characters and the closing null, so 16 is enough.
  char expected[16];
  std::strftime(expected, sizeof expected, "%H:%M:%S", &local);
  // Only the first 8 characters are compared; the microseconds follow them and are the same in
  // both zones.
  EXPECT_EQ(FormatEvent(event).substr(0, 8), expected);
}

struct WriteCase {
  std::string name;
  Event event;
  bool write;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WritesFilter : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WritesFilter, ShowsOnlyTransactionsThatMayChangeTheirSlave) {
  EXPECT_EQ(IsWrite(GetParam().event), GetParam().write);
}

// No answer and a timeout, on purpose: whether a request is a write depends on what was asked, as
// a slave may have acted although its answer never came.
Event Request(Bytes pdu) {
  return Modbus({ModbusMode::kRtu, {"10.0.0.6", 1}, 0, 1, std::move(pdu), {}, 0, 0, 0, Outcome::kTimeout});
}

// For diagnostics, function 8, the two bytes after the code decide: 0, 0 is an echo and harmless,
// 0, 1 restarts the slave's communication and counts as a write. Function 23 both reads and
// writes, so it counts too. A function the filter can't know, such as 65, is taken for a write
// rather than hidden. Raw chunks are not decoded: the bytes {6, 0, 1} look like the start of a
// register write but are not matched.
INSTANTIATE_TEST_SUITE_P(
    Cases, WritesFilter,
    ::testing::Values(WriteCase{"ReadHoldingRegisters", Request({3, 0, 0, 0, 1}), false},
                      WriteCase{"ReadDeviceIdentification", Request({43, 14, 1, 0}), false},
                      WriteCase{"DiagnosticsEcho", Request({8, 0, 0, 1, 2}), false},
                      WriteCase{"DiagnosticsRestart", Request({8, 0, 1, 0, 0}), true},
                      WriteCase{"WriteSingleCoil", Request({5, 0, 1, 0xff, 0}), true},
                      WriteCase{"WriteMultipleRegisters", Request({16, 0, 1, 0, 1, 2, 0, 1}), true},
                      WriteCase{"ReadWriteMultipleRegisters", Request({23, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 1}), true},
                      WriteCase{"UserFunction", Request({65}), true},
                      WriteCase{"RawChunk", Raw(Direction::kIn, Endpoint{"1.2.3.4", 5}, {6, 0, 1}), false},
                      WriteCase{"LineNoise", Event{kTime, 2, 502, LineNote{LineNoteKind::kNoise, {6}}}, false},
                      WriteCase{"Missed", Event{kTime, 0, 0, Missed{3}}, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::trace
