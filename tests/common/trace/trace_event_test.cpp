/*
 * Checks that a trace event survives being written as a line of JSON and read back, and that a bad
 * line is refused with an exact message. Event tables feed the parameterised tests: one encodes
 * and decodes each event and compares the two, the other hands broken lines to the decoder. Two
 * plain tests cover what a round trip can't show, the field names on the wire and the decoder's
 * tolerance of unknown fields. The decoder returns an optional event and fills an error string
 * passed by reference.
 */
#include "trace/trace_event.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace ostrel::trace {
namespace {

// The name becomes part of the test's name, so it has to be unique within its table and made of
// letters, digits and underscores, as GoogleTest demands.
struct RoundTrip {
  std::string name;
  Event event;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure
// instead of a dump of the struct's bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

// The time, entry 3 and port 4001 are fixed, so cases differ only in the chunk. A size is given
// only when the chunk carries fewer bytes than there were, as with 2 bytes of 65536; left out, it
// stays empty.
Event Raw(Direction direction, std::optional<Endpoint> client, Bytes bytes, std::optional<std::uint64_t> size = {}) {
  return {1767225600123456, 3, 4001, Chunk{direction, std::move(client), std::move(bytes), size}};
}

// The wrapper fields are fixed at entry 2 and port 502; the time differs from the one in Raw.
Event Modbus(Transaction t) { return {1767225600000001, 2, 502, std::move(t)}; }

class EventRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(EventRoundTrip, DecodesToWhatWasEncodedOnOneLine) {
  const std::string line = EncodeEvent(GetParam().event);
  // A line feed inside the text would split one event in two for a reader that takes the trace
  // line by line.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  std::string error;
  const auto decoded = DecodeEvent(line, error);
  // This has to be an ASSERT: the next line dereferences the optional, which is undefined when
  // decoding failed.
  ASSERT_TRUE(decoded) << error << "\n" << line;
  EXPECT_EQ(*decoded, GetParam().event) << line;
}

// The values sit at the edges where a field could be cut or dropped: ports 1 and 65535,
// transaction id 65535, unit 247, an IPv6 master, a chunk without a client, one without bytes, an
// empty answer, a time before the epoch (-5). The missed count 123456789012 doesn't fit in 32
// bits, so a narrower integer on either side would show up here.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventRoundTrip,
    ::testing::Values(
        RoundTrip{"ChunkIn", Raw(Direction::kIn, Endpoint{"192.168.1.20", 50312}, {0x48, 0x00, 0xff})},
        RoundTrip{"ChunkOutFromTheLine", Raw(Direction::kOut, std::nullopt, {0x01})},
        RoundTrip{"ChunkCutShort", Raw(Direction::kOut, Endpoint{"10.0.0.1", 1}, {1, 2}, 65536)},
        RoundTrip{"EmptyChunk", Raw(Direction::kIn, Endpoint{"127.0.0.1", 65535}, {})},
        RoundTrip{"TcpTransaction", Modbus({ModbusMode::kTcp, {"127.0.0.1", 50400}, 65535, 1, {3, 0, 107, 0, 3},
                                            {3, 6, 2, 43, 0, 0, 0, 100}, 12, 1830, 0, Outcome::kAnswered})},
        RoundTrip{"RtuTimeoutWithRetries", Modbus({ModbusMode::kRtu, {"127.0.0.1", 1}, 0, 247, {1, 0, 0, 0, 8}, {},
                                                   0, 200000, 2, Outcome::kTimeout})},
        RoundTrip{"GatewayException", Modbus({ModbusMode::kTcp, {"::1", 2}, 9, 5, {6, 0, 1, 0, 3}, {0x86, 0x0b}, 0, 0,
                                              0, Outcome::kQuarantined})},
        RoundTrip{"Stale", Event{5, 1, 502, LineNote{LineNoteKind::kStale, {1, 3, 2, 0, 1, 0x79, 0x84}}}},
        RoundTrip{"Noise", Event{-5, 1, 502, LineNote{LineNoteKind::kNoise, {0xff}}}},
        RoundTrip{"Missed", Event{7, 0, 0, Missed{123456789012}}}),
    [](const auto& info) { return info.param.name; });

// A field renamed in both the encoder and the decoder would still pass the round trip, but would
// break other readers of the trace; this test pins the names themselves.
TEST(EventEncoding, NamesItsFieldsAsTheReadersExpect) {
  const std::string line = EncodeEvent(Modbus({ModbusMode::kTcp, {"127.0.0.1", 50400}, 7, 1, {3, 0, 107, 0, 3},
                                               {3, 2, 0, 1}, 12, 1830, 1, Outcome::kAnswered}));
  const auto json = nlohmann::json::parse(line);
  // Both sides are parsed first, so key order and blanks don't matter, while a missing, extra or
  // renamed field fails. Bytes are written as lower-case hex pairs: the request {3, 0, 107, 0, 3}
  // becomes 03006b0003, since 107 is 0x6b.
  EXPECT_EQ(json, nlohmann::json::parse(R"({"t":1767225600000001,"entry":2,"port":502,"kind":"transaction",
      "framing":"tcp","master":"127.0.0.1","master_port":50400,"tid":7,"unit":1,"request":"03006b0003",
      "answer":"03020001","queued_us":12,"line_us":1830,"retries":1,"outcome":"answered"})"));
  // As whole objects are compared, this also shows that a chunk which was not cut short is written
  // without a "size" field.
  const auto chunk = nlohmann::json::parse(EncodeEvent(Raw(Direction::kIn, Endpoint{"10.1.2.3", 9}, {0xab})));
  EXPECT_EQ(chunk, nlohmann::json::parse(R"({"t":1767225600123456,"entry":3,"port":4001,"kind":"chunk","dir":"in",
      "client":"10.1.2.3","client_port":9,"bytes":"ab"})"));
}

TEST(EventDecoding, TakesUpperCaseHexAndIgnoresFieldsItDoesNotKnow) {
  std::string error;
  // Neither a client nor a size is given, so both are optional for a chunk.
  const auto event = DecodeEvent(
      R"({"t":1,"entry":1,"port":2,"kind":"chunk","dir":"in","bytes":"ABcd","colour":"blue"})", error);
  ASSERT_TRUE(event) << error;
  EXPECT_EQ(std::get<Chunk>(event->body).bytes, (Bytes{0xab, 0xcd}));
}

// The error is the decoder's full message, compared word for word; rewording one there means
// changing it here.
struct Malformed {
  std::string name;
  std::string line;
  std::string error;
};
void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class MalformedEvent : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedEvent, IsRefusedWithWhatIsWrong) {
  std::string error;
  EXPECT_FALSE(DecodeEvent(GetParam().line, error));
  EXPECT_EQ(error, GetParam().error);
}

// An unfinished object that ends in a comma: each case appends its remaining fields and the
// closing brace.
const std::string kChunkStart = R"({"t":1,"entry":1,"port":4001,"kind":"chunk",)";
// Holds valid fields up to the master's port, so the first fault the decoder meets is in what the
// case appends.
const std::string kTransactionStart =
    R"({"t":1,"entry":1,"port":502,"kind":"transaction","framing":"tcp","master":"1.2.3.4","master_port":5,)";

// Some lines lack more than one field, so the table also pins which fault is reported first.
// {"t":1} has no entry either, yet the answer is about the kind; the bad framing is named before
// the absent master. Missed events need no entry or port. The number limits are tried one step
// outside: unit 256, port 65536, entry 0 and -1. The time 18446744073709551615 is the largest
// unsigned 64-bit value, too big for a signed one. "0102" is two bytes, so a size of 1 contradicts
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedEvent,
    ::testing::Values(
        Malformed{"NotJson", "{\"t\":1,", "not a JSON object"},
        Malformed{"NotAnObject", "[1,2]", "not a JSON object"},
        Malformed{"Empty", "", "not a JSON object"},
        Malformed{"NoTime", R"({"kind":"missed","count":1})", "no \"t\""},
        Malformed{"TimeAsText", R"({"t":"1","kind":"missed","count":1})", "\"t\" is no whole number of microseconds"},
        Malformed{"TimeFractional", R"({"t":1.5,"kind":"missed","count":1})", "\"t\" is no whole number of microseconds"},
        Malformed{"TimeTooLarge", R"({"t":18446744073709551615,"kind":"missed","count":1})",
                  "\"t\" is no whole number of microseconds"},
        Malformed{"NoKind", R"({"t":1})", "no \"kind\""},
        Malformed{"UnknownKind", R"({"t":1,"entry":1,"port":1,"kind":"frame"})", "unknown \"kind\""},
        Malformed{"EntryZero", R"({"t":1,"entry":0,"port":1,"kind":"chunk","dir":"in","bytes":""})", "\"entry\" is 0"},
        Malformed{"NegativeEntry", R"({"t":1,"entry":-1,"port":1,"kind":"chunk","dir":"in","bytes":""})",
                  "\"entry\" is no count"},
        Malformed{"PortTooLarge", R"({"t":1,"entry":1,"port":65536,"kind":"chunk","dir":"in","bytes":""})",
                  "\"port\" is out of range"},
        Malformed{"BadDirection", kChunkStart + R"("dir":"up","bytes":""})", "\"dir\" is neither in nor out"},
        Malformed{"OddHex", kChunkStart + R"("dir":"in","bytes":"abc"})", "\"bytes\" has an odd number of hex digits"},
        Malformed{"NotHex", kChunkStart + R"("dir":"in","bytes":"zz"})", "\"bytes\" is no hex"},
        Malformed{"BytesAsNumber", kChunkStart + R"("dir":"in","bytes":12})", "\"bytes\" is no text"},
        Malformed{"ClientWithoutPort", kChunkStart + R"("dir":"in","client":"1.2.3.4","bytes":""})",
                  "no \"client_port\""},
        Malformed{"SizeBelowTheBytes", kChunkStart + R"("dir":"in","bytes":"0102","size":1})",
                  "\"size\" is less than the bytes carried"},
        Malformed{"UnitTooLarge", kTransactionStart + R"("unit":256,"request":"03","outcome":"answered"})",
                  "\"unit\" is out of range"},
        Malformed{"EmptyRequest", kTransactionStart + R"("unit":1,"request":"","outcome":"answered"})",
                  "\"request\" is empty"},
        Malformed{"UnknownOutcome", kTransactionStart + R"("unit":1,"request":"03","outcome":"lost"})",
                  "unknown \"outcome\""},
        Malformed{"BadFraming", R"({"t":1,"entry":1,"port":502,"kind":"transaction","framing":"ascii"})",
                  "\"framing\" is neither tcp nor rtu"},
        Malformed{"NoMaster", R"({"t":1,"entry":1,"port":502,"kind":"transaction","framing":"rtu"})", "no \"master\""},
        Malformed{"BadLineNote", R"({"t":1,"entry":1,"port":502,"kind":"line","what":"echo","bytes":""})",
                  "\"what\" is neither noise nor stale"},
        Malformed{"MissedWithoutCount", R"({"t":1,"kind":"missed"})", "no \"count\""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::trace
