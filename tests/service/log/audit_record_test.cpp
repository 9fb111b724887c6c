/*
 * Pins down the text of an audit line, both from a record filled by hand and from the raw PDU of a
 * request. The first part starts from one complete record, changes a few members per case, and
 * compares only the fields the case names. The second part lets DescribeRequest fill a default
 * record and compares the stretch of the line from function to values. Both parts go through
 * AuditLine, so the PDU cases test the parsing and the formatting together.
 */
#include "log/audit_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::audit {
namespace {

using namespace std::chrono;
using Outcome = AuditRecord::Outcome;
using Values = AuditRecord::Values;

// 2025-01-31 13:05:07.123 UTC
const system_clock::time_point kWhen = sys_days{year{2025} / January / 31} + 13h + 5min + 7s + 123ms;

// The base that the field cases alter. The outcome is left at its default, which the line is
// expected to write as answered.
AuditRecord Record() {
  AuditRecord r;
  r.when = kWhen;
  r.master_address = "10.1.2.7";
  r.master_port = 50312;
  r.entry = 3;
  r.port = 4003;
  r.unit = 17;
  r.function = 16;
  r.address = 100;
  r.quantity = 3;
  r.values_kind = Values::kRegisters;
  r.values = {10, 0, 65535};
  return r;
}

// The line's fields: the time first, then name=value in their order.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  // Splits at white space, so a field whose text held a space would come out as two and fail the
  // comparison.
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

TEST(AuditLineTest, WritesEveryFieldInItsOrder) {
  const std::string line = AuditLine(Record());
  EXPECT_EQ(Fields(line), (std::vector<std::string>{"2025-01-31T13:05:07.123Z", "master=10.1.2.7:50312", "entry=3",
                                                    "port=4003", "unit=17", "function=16", "address=100",
                                                    "quantity=3", "values=10,0,65535", "outcome=answered"}));
  // A record must stay on one line, since readers of the log split it at line breaks.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
}

struct FieldCase {
  std::string name;
  // A plain function pointer, so the lambdas given here cannot capture anything.
  void (*change)(AuditRecord&);
  std::map<std::string, std::string> expected;  // field name -> its text; "" is the time
};
// Found by GoogleTest when it prints a parameter, so a failure shows the case's name and not its
// raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

std::map<std::string, std::string> FieldMap(const std::string& line) {
  std::map<std::string, std::string> map;
  for (const std::string& field : Fields(line)) {
    // Splits at the first equals sign only: "outcome=exception=2" becomes the name "outcome" with
    // the text "exception=2". The time has no equals sign and goes under the empty name.
    const auto equals = field.find('=');
    if (equals == std::string::npos) {
      map[""] = field;
    } else {
      map[field.substr(0, equals)] = field.substr(equals + 1);
    }
  }
  return map;
}

class AuditFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(AuditFieldTest, WritesTheField) {
  AuditRecord record = Record();
  GetParam().change(record);
  const auto fields = FieldMap(AuditLine(record));
  for (const auto& [name, text] : GetParam().expected) {
    const auto it = fields.find(name);
    ASSERT_NE(it, fields.end()) << name;
    EXPECT_EQ(it->second, text) << name;
  }
  // The map names only fields that must be there, so a count of left-out values that should not
  // appear needs this check of its own.
  if (!GetParam().expected.contains("more")) {
    EXPECT_FALSE(fields.contains("more"));
  }
}

// Values start at 1, so each value equals its place in the list and a cut shows where it fell:
// after 16 of 123 registers, 107 remain for "more".
std::vector<std::uint16_t> Counting(std::size_t n) {
  std::vector<std::uint16_t> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<std::uint16_t>(i + 1);
  return values;
}

// Cases at and past the limits on listed values: 16 registers are written in full, while of 123
// only the first 16 are, with the rest counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuditFieldTest,
    ::testing::Values(
        FieldCase{"Ipv6MasterInBrackets", [](AuditRecord& r) { r.master_address = "fd00::7"; },
                  {{"master", "[fd00::7]:50312"}}},
        FieldCase{"SixteenRegistersInFull", [](AuditRecord& r) { r.values = Counting(16); },
                  {{"values", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}}},
        FieldCase{"MoreRegistersCounted", [](AuditRecord& r) { r.values = Counting(123); },
                  {{"values", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}, {"more", "107"}}},
        FieldCase{"Coils", [](AuditRecord& r) {
                    r.function = 15;
                    r.values_kind = Values::kCoils;
                    // Coils are written as digits with no commas between them, unlike registers.
                    r.values = {1, 0, 1, 1};
                  },
                  {{"function", "15"}, {"values", "1011"}}},
        FieldCase{"MoreCoilsCounted", [](AuditRecord& r) {
                    r.values_kind = Values::kCoils;
                    // The line shows 128 coils, which leaves 1968 - 128 = 1840 for "more". The
                    // function is still 16 here, so the layout follows values_kind and not the
                    // function code.
                    r.values = std::vector<std::uint16_t>(1968, 1);
                  },
                  {{"values", std::string(128, '1')}, {"more", "1840"}}},
        FieldCase{"NoValues", [](AuditRecord& r) {
                    r.function = 8;
                    r.address.reset();
                    r.quantity.reset();
                    r.values_kind = Values::kNone;
                    // Values are present on purpose: with kNone the line has to write "-" and
                    // ignore them.
                    r.values = {1, 2};
                  },
                  {{"address", "-"}, {"quantity", "-"}, {"values", "-"}}},
        FieldCase{"Exception", [](AuditRecord& r) {
                    r.outcome = Outcome::kException;
                    r.exception_code = 2;
                  },
                  {{"outcome", "exception=2"}}},
        FieldCase{"Timeout", [](AuditRecord& r) { r.outcome = Outcome::kTimeout; }, {{"outcome", "timeout"}}},
        FieldCase{"Refused", [](AuditRecord& r) { r.outcome = Outcome::kRefused; }, {{"outcome", "refused"}}},
        FieldCase{"BroadcastUnitAndHighestAddress", [](AuditRecord& r) {
                    // Zero is a real unit and has to be written as a number; the dash is for an
                    // address or quantity that is not set.
                    r.unit = 0;
                    r.address = 65535;
                    r.quantity = 1;
                  },
                  {{"unit", "0"}, {"address", "65535"}, {"quantity", "1"}}}),
    [](const auto& info) { return info.param.name; });

// The last case shows that the time is cut and not rounded: 59.999999 s gives 59.999, where
// rounding would move it into the next year. The leap day case shows that a time without a
// fraction still gets three digits.
TEST(AuditTimeTest, IsUtcToTheMillisecond) {
  EXPECT_EQ(AuditTimeText(kWhen), "2025-01-31T13:05:07.123Z");
  EXPECT_EQ(AuditTimeText(sys_days{year{2024} / February / 29}), "2024-02-29T00:00:00.000Z");
  EXPECT_EQ(AuditTimeText(sys_days{year{1999} / December / 31} + 23h + 59min + 59s + 999ms + 999us),
            "1999-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace ostrel::audit

namespace ostrel::audit {
namespace {

// What a request's PDU gives the record, and so its line after the unit.
struct RequestCase {
  // The stream operator below prints a case by this name, and the suite uses it as the test's
  // suffix, so names must be unique and hold only letters, digits or underscores.
  const char* name;
  std::vector<std::uint8_t> pdu;
  std::string fields;  // function to values, as the line writes them
};

std::ostream& operator<<(std::ostream& out, const RequestCase& c) { return out << c.name; }

class DescribeRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(DescribeRequestTest, TakesWhatThePduCarries) {
  AuditRecord record;
  DescribeRequest(record, GetParam().pdu);
  const std::string line = AuditLine(record);
  const auto from = line.find(" function=");
  const auto to = line.find(" outcome=");
  ASSERT_NE(from, std::string::npos);
  // Both searched texts begin with a space: from + 1 skips the first one, and the length stops
  // just before the second.
  EXPECT_EQ(line.substr(from + 1, to - from - 1), GetParam().fields);
}

// Builds a write of count registers from address 0, with the count high byte first and then the
// number of data bytes: 17 registers give 0, 17 and 34. That last byte holds 2 * count only up to
// a count of 127.
std::vector<std::uint8_t> ManyRegisters(std::uint16_t count) {
  std::vector<std::uint8_t> pdu{16, 0, 0, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count),
                                static_cast<std::uint8_t>(2 * count)};
  for (std::uint16_t i = 0; i < count; ++i) {
    // The high byte is always 0, so register i holds the value i as long as i is below 256.
    pdu.push_back(0);
    pdu.push_back(static_cast<std::uint8_t>(i));
  }
  return pdu;
}

// Numbers are read high byte first: 0x27, 0x10 is address 10000. Coils are unpacked from the
// lowest bit up, so 0x0D gives 10110000 and 0x03 adds 11, where the quantity of 10 stops. The mask
// write lists its two masks as values, 0x00F0 being 240. The combined read and write skips the
// read part, address 30, and reports the write at 20. A short PDU keeps what it holds: the
// quantity stays 3 though one value came, and fields that cannot be read become dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeRequestTest,
    ::testing::Values(
        RequestCase{"CoilOn", {5, 0, 3, 0xFF, 0}, "function=5 address=3 quantity=1 values=1"},
        RequestCase{"CoilOff", {5, 0, 3, 0, 0}, "function=5 address=3 quantity=1 values=0"},
        RequestCase{"Register", {6, 0x27, 0x10, 0x01, 0x02}, "function=6 address=10000 quantity=1 values=258"},
        RequestCase{"Coils", {15, 0, 0, 0, 10, 2, 0x0D, 0x03}, "function=15 address=0 quantity=10 values=1011000011"},
        RequestCase{"Registers", {16, 0, 100, 0, 3, 6, 0, 7, 0, 8, 0xFF, 0xFF},
                    "function=16 address=100 quantity=3 values=7,8,65535"},
        RequestCase{"SeventeenRegistersCountTheLast",
                    ManyRegisters(17),
                    "function=16 address=0 quantity=17 values=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15 more=1"},
        RequestCase{"MaskWrite", {22, 0, 5, 0, 0xF0, 0, 3}, "function=22 address=5 quantity=1 values=240,3"},
        RequestCase{"ReadWriteTakesItsWritePart", {23, 0, 30, 0, 2, 0, 20, 0, 2, 4, 0, 1, 0, 2},
                    "function=23 address=20 quantity=2 values=1,2"},
        RequestCase{"ShortRegistersKeepWhatIsThere", {16, 0, 100, 0, 3, 6, 0, 7},
                    "function=16 address=100 quantity=3 values=7"},
        RequestCase{"Truncated", {6, 0}, "function=6 address=- quantity=- values=-"},
        RequestCase{"Diagnostics", {8, 0, 1, 0, 0}, "function=8 address=- quantity=- values=-"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::audit
