// The capture is checked by what tshark decodes from it, field by field.
#include "trace/pcap_writer.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::trace {
namespace {

// Microseconds since the Unix epoch; tshark shows it as 1767225600 seconds with nine decimals.
constexpr std::int64_t kTime = 1767225600000000;

// One row per record: the fields asked for, "|" between them.
std::vector<std::string> Decode(const std::filesystem::path& capture, const std::vector<std::string>& fields) {
  // occurrence=a prints every occurrence of a field in a frame, joined by commas, which is how one
  // column can read "107,108,109".
  std::string command = "tshark -r '" + capture.string() + "' -T fields -E separator='|' -E occurrence=a";
  for (const auto& f : fields) command += " -e " + f;
  command += " 2>/dev/null";
  std::vector<std::string> rows;
  FILE* tshark = ::popen(command.c_str(), "r");
  // No rows are returned if the pipe can't be opened. The tests assert the number of rows before
  // they index any, so they stop there.
  if (tshark == nullptr) return rows;
  // A row of more than 4095 characters would be split in two by fgets, so the fields asked for
  // have to stay short.
  char line[4096];
  while (std::fgets(line, sizeof line, tshark) != nullptr) {
    std::string row(line);
    if (!row.empty() && row.back() == '\n') row.pop_back();
    rows.push_back(row);
  }
  // pclose waits for the command and gives its exit status; a shell that can't find tshark exits
  // with 127. EXPECT is used because ASSERT can't appear in a function that returns a value.
  EXPECT_EQ(::pclose(tshark), 0) << "tshark failed (is it installed?): " << command;
  return rows;
}

class PcapWriterTest : public ::testing::Test {
 protected:
  std::vector<std::string> WriteAndDecode(const std::vector<Event>& events, const std::vector<std::string>& fields) {
    {
      // The inner block matters: the writer goes first, then the stream, which flushes and closes
      // the file before tshark opens it.
      std::ofstream out(path_, std::ios::binary);
      PcapWriter writer(out);
      for (const auto& e : events) writer.Write(e);
    }
    return Decode(path_, fields);
  }

  // Must be declared before path_, whose initializer uses it; members are initialized in order of
  // declaration.
  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "trace.pcap";
};

Event TcpRead() {
  // 7 is the transaction number and 1 the unit. The times add up from kTime: the line request is
  // due 100 microseconds later and the answer another 1830 after that, at 1930.
  return {kTime, 2, 5020,
          Transaction{ModbusMode::kTcp, {"10.0.0.5", 50400}, 7, 1, {3, 0, 107, 0, 3}, {3, 6, 2, 43, 0, 0, 0, 100}, 100,
                      1830, 0, Outcome::kAnswered}};
}

// The columns that tell a record's protocol and its two ends. Records of the serial line have no
// ends, so four empty columns follow their protocol name.
const std::vector<std::string> kPlaces = {"exported_pdu.prot_name", "exported_pdu.ipv4_src", "exported_pdu.src_port",
                                          "exported_pdu.ipv4_dst", "exported_pdu.dst_port"};

// Takes its argument by value and puts the place columns in front, so a test's own fields start at
// the sixth column.
std::vector<std::string> With(std::vector<std::string> fields) {
  fields.insert(fields.begin(), kPlaces.begin(), kPlaces.end());
  return fields;
}

// One answered transaction gives four records. The event's port is 5020, yet the Modbus TCP
// records are expected with port 502. An answer frame holds values but no addresses, so
// 107,108,109 appear because tshark matched the answer with its request.
TEST_F(PcapWriterTest, ModbusTcpTransactionDecodesOnBothSidesOfTheGateway) {
  const auto rows = WriteAndDecode({TcpRead()}, With({"frame.time_epoch", "mbtcp.trans_id", "mbrtu.unit_id",
                                                      "modbus.func_code", "modbus.regnum16", "modbus.regval_uint16"}));
  ASSERT_EQ(rows.size(), 4u);
  // The master's request, the line's request and answer, the master's answer.
  EXPECT_EQ(rows[0], "mbtcp|10.0.0.5|50400|0.0.0.0|502|1767225600.000000000|7||3||");
  EXPECT_EQ(rows[1], "mbrtu|||||1767225600.000100000||1|3||");
  EXPECT_EQ(rows[2], "mbrtu|||||1767225600.001930000||1|3|107,108,109|555,0,100");
  EXPECT_EQ(rows[3], "mbtcp|0.0.0.0|502|10.0.0.5|50400|1767225600.001930000|7||3|107,108,109|555,0,100");
}

// Unit and function bytes are the same on both sides of the gateway, so each request and its copy
// share a checksum, as do the answers. The last value is 1 * 256 + 2 = 258. Unlike with Modbus
// TCP, the event's own port, 5021, is kept.
TEST_F(PcapWriterTest, RtuOverTcpWriteDecodesWithItsValues) {
  const Event write{kTime, 4, 5021,
                    Transaction{ModbusMode::kRtu, {"10.0.0.6", 50401}, 0, 2, {16, 0, 1, 0, 2, 4, 0, 10, 1, 2},
                                {16, 0, 1, 0, 2}, 0, 2000, 0, Outcome::kAnswered}};
  // The CRCs as tshark reads them off the wire, low byte first.
  const auto rows = WriteAndDecode(
      {write}, With({"mbrtu.unit_id", "mbrtu.crc16", "modbus.func_code", "modbus.reference_num",
                     "modbus.word_cnt", "modbus.regnum16", "modbus.regval_uint16"}));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "mbrtu|10.0.0.6|50401|0.0.0.0|5021|2|0x9d74|16|1|2|1,2|10,258");
  EXPECT_EQ(rows[1], "mbrtu|||||2|0x9d74|16|1|2|1,2|10,258");
  EXPECT_EQ(rows[2], "mbrtu|||||2|0x103b|16|1|2||");
  EXPECT_EQ(rows[3], "mbrtu|0.0.0.0|5021|10.0.0.6|50401|2|0x103b|16|1|2||");
}

TEST_F(PcapWriterTest, ExceptionsDecodeWithTheirCode) {
  const Event slave{kTime, 2, 502,
                    Transaction{ModbusMode::kTcp, {"10.0.0.5", 1}, 9, 1, {4, 0, 8, 0, 1}, {0x84, 2}, 0, 900, 0,
                                Outcome::kAnswered}};
  // The gateway's own exception never crossed the line.
  const Event gateway{kTime + 10, 2, 502,
                      Transaction{ModbusMode::kTcp, {"10.0.0.5", 1}, 10, 1, {4, 0, 8, 0, 1}, {0x84, 11}, 0, 0, 0,
                                  Outcome::kQuarantined}};
  // tshark gives the function code without the exception bit.
  const auto rows = WriteAndDecode({slave, gateway}, {"exported_pdu.prot_name", "mbtcp.trans_id", "modbus.func_code",
                                                      "modbus.exception_code"});
  // Four records for the exchange that reached the line and two for the other, which has the
  // master's side alone; its request is therefore row 4.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[2], "mbrtu||4|2");
  EXPECT_EQ(rows[3], "mbtcp|9|4|2");
  EXPECT_EQ(rows[4], "mbtcp|10|4|");
  EXPECT_EQ(rows[5], "mbtcp|10|4|11");
}

TEST_F(PcapWriterTest, DeviceIdentificationDecodesItsObjects) {
  const Event id{kTime, 2, 502,
                 Transaction{ModbusMode::kTcp, {"10.0.0.5", 1}, 3, 1, {43, 14, 1, 0},
                             {43, 14, 1, 1, 0, 0, 2, 0, 4, 'A', 'c', 'm', 'e', 1, 2, 'M', '1'}, 0, 800, 0,
                             Outcome::kAnswered}};
  const auto rows = WriteAndDecode({id}, {"modbus.func_code", "modbus.mei", "modbus.object_id", "modbus.object_str_value"});
  ASSERT_EQ(rows.size(), 4u);
  // The requests carry an object number but no text, so the last column is empty.
  EXPECT_EQ(rows[0], "43|14|0|");  // the object asked for
  EXPECT_EQ(rows[3], "43|14|0,1|Acme,M1");
}

TEST_F(PcapWriterTest, RawChunksAndTheLinesNoiseGoAsDataWithTheirPlaces) {
  const Event in{kTime, 1, 4001, Chunk{Direction::kIn, Endpoint{"192.168.1.20", 50312}, {'H', 'i'}, {}}};
  const Event out{kTime + 1, 1, 4001, Chunk{Direction::kOut, Endpoint{"127.0.0.1", 6000}, {0x00, 0xff}, {}}};
  const Event serial{kTime + 2, 3, 4003, Chunk{Direction::kOut, std::nullopt, {0x01}, {}}};
  const Event noise{kTime + 3, 2, 502, LineNote{LineNoteKind::kNoise, {0xaa, 0x55}}};
  const Event stale{kTime + 4, 2, 502, LineNote{LineNoteKind::kStale, {1, 6, 0, 1, 0, 3, 0x98, 0x0b}}};
  const Event missed{kTime + 5, 0, 0, Missed{4}};
  const auto rows = WriteAndDecode({in, out, serial, noise, stale, missed},
                                   With({"data.data", "mbrtu.unit_id", "modbus.func_code"}));
  ASSERT_EQ(rows.size(), 5u) << "a missed line writes no record";
  EXPECT_EQ(rows[0], "data|192.168.1.20|50312|0.0.0.0|4001|4869||");
  EXPECT_EQ(rows[1], "data|127.0.0.1|6000|255.255.255.255|4001|00ff||");
  EXPECT_EQ(rows[2], "data|0.0.0.0|0|255.255.255.255|4003|01||");
  EXPECT_EQ(rows[3], "data|||||aa55||");
  EXPECT_EQ(rows[4], "mbrtu||||||1|6");
}

TEST_F(PcapWriterTest, AnAddressThatIsNoIpv4GoesAsTheUnspecifiedOne) {
  const Event v6{kTime, 1, 4001, Chunk{Direction::kIn, Endpoint{"::1", 5}, {'x'}, {}}};
  const Event odd{kTime, 1, 4001, Chunk{Direction::kIn, Endpoint{"1.2.3.256", 5}, {'x'}, {}}};
  const auto rows = WriteAndDecode({v6, odd}, {"exported_pdu.ipv4_src", "exported_pdu.src_port"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "0.0.0.0|5");
  EXPECT_EQ(rows[1], "0.0.0.0|5");
}

}  // namespace
}  // namespace ostrel::trace
