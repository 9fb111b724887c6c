/*
 * Compares the one-line descriptions of Modbus requests and answers with exact expected texts. A
 * single test body runs over three tables: well-formed exchanges, exception answers and malformed
 * frames. An answer is always described together with its request, because many answers can't be
 * understood alone. The byte vectors start at the function code, with no unit number and no
 * checksum, and 16-bit values have their high byte first. FunctionName is tested separately at the
 * end.
 */
#include "trace/modbus_words.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::trace {
namespace {

using Pdu = std::vector<std::uint8_t>;

struct Words {
  std::string name;
  // For a read this is the function, a 16-bit start and a 16-bit quantity: {3, 0, 107, 0, 3} asks
  // for 3 registers from 107. Write requests go on with their data; the multiple writes put a byte
  // count before it.
  Pdu request;
  // Empty when no answer came. Register values are pairs of bytes, so 0x02, 0x2b reads as 2 * 256
  // + 43 = 555.
  Pdu answer;
  // Addresses are printed as they stand in the frame, counted from 0, with no conversion to
  // register numbers that count from 1.
  std::string request_text;
  // Short results are listed value by value and long ones are reduced to a count: ten coils are
  // spelled out, but nineteen become "19 bits", and nine registers become "9 registers". A write
  // that is confirmed as sent says "done".
  std::string answer_text;
};
void PrintTo(const Words& c, std::ostream* os) { *os << c.name; }

class ModbusWords : public ::testing::TestWithParam<Words> {};

// The request has to be passed along with the answer. A coil answer carries whole bytes, so two
// bytes could mean 9 to 16 coils, and the quantity asked for tells how many bits count. Bits run
// from the lowest: 0xcd gives 1 0 1 1 0 0 1 1, and for quantity 10 the next byte, 0x01, adds 1 0.
TEST_P(ModbusWords, SayWhatTheRequestAskedAndTheAnswerGave) {
  const auto& c = GetParam();
  EXPECT_EQ(DescribeRequest(c.request), c.request_text);
  EXPECT_EQ(DescribeAnswer(c.request, c.answer), c.answer_text);
}

// Frames from public Modbus documentation's examples where it has them.
INSTANTIATE_TEST_SUITE_P(
    Functions, ModbusWords,
    ::testing::Values(
        Words{"ReadCoils", {1, 0, 19, 0, 19}, {1, 3, 0xcd, 0x6b, 0x05}, "read coils at 19, quantity 19", "19 bits"},
        Words{"ReadFewCoils", {1, 0, 19, 0, 10}, {1, 2, 0xcd, 0x01}, "read coils at 19, quantity 10",
              "1 0 1 1 0 0 1 1 1 0"},
        Words{"ReadDiscreteInputs", {2, 0, 196, 0, 4}, {2, 1, 0x0a}, "read discrete inputs at 196, quantity 4",
              "0 1 0 1"},
        Words{"ReadHoldingRegisters", {3, 0, 107, 0, 3}, {3, 6, 0x02, 0x2b, 0, 0, 0, 0x64},
              "read holding registers at 107, quantity 3", "555 0 100"},
        Words{"ReadManyRegisters", {3, 0, 0, 0, 9}, {3, 18, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9},
              "read holding registers at 0, quantity 9", "9 registers"},
        Words{"ReadInputRegisters", {4, 0, 8, 0, 1}, {4, 2, 0, 10}, "read input registers at 8, quantity 1", "10"},
        Words{"WriteSingleCoilOn", {5, 0, 172, 0xff, 0}, {5, 0, 172, 0xff, 0}, "write single coil at 172 on", "done"},
        Words{"WriteSingleCoilOff", {5, 0, 1, 0, 0}, {5, 0, 1, 0, 0}, "write single coil at 1 off", "done"},
        Words{"WriteSingleCoilInvalid", {5, 0, 1, 0x12, 0x34}, {0x85, 3}, "write single coil at 1 invalid 0x1234",
              "exception 3 (illegal data value)"},
        Words{"WriteSingleRegister", {6, 0, 1, 0, 3}, {6, 0, 1, 0, 3}, "write single register at 1 = 3", "done"},
        Words{"ReadExceptionStatus", {7}, {7, 0x6d}, "read exception status", "status 6d"},
        Words{"DiagnosticsEcho", {8, 0, 0, 0xa5, 0x37}, {8, 0, 0, 0xa5, 0x37}, "diagnostics, sub-function 0, data a5 37",
              "00 00 a5 37"},
        Words{"CommEventCounter", {11}, {11, 0xff, 0xff, 0x01, 0x08}, "get comm event counter", "status 0xffff, 264 events"},
        Words{"WriteMultipleCoils", {15, 0, 19, 0, 10, 2, 0xcd, 0x01}, {15, 0, 19, 0, 10},
              "write multiple coils at 19, quantity 10: 1 0 1 1 0 0 1 1 1 0", "done"},
        Words{"WriteMultipleRegisters", {16, 0, 1, 0, 2, 4, 0, 10, 1, 2}, {16, 0, 1, 0, 2},
              "write multiple registers at 1, quantity 2: 10 258", "done"},
        Words{"ReportServerId", {17}, {17, 2, 0x42, 0xff}, "report server id", "02 42 ff"},
        Words{"MaskWriteRegister", {22, 0, 4, 0, 0xf2, 0, 0x25}, {22, 0, 4, 0, 0xf2, 0, 0x25},
              "mask write register at 4, and 0x00f2, or 0x0025", "done"},
        Words{"ReadWriteMultipleRegisters", {23, 0, 3, 0, 6, 0, 14, 0, 3, 6, 0, 0xff, 0, 0xff, 0, 0xff},
              {23, 12, 0, 0xfe, 0x0a, 0xcd, 0, 1, 0, 3, 0, 0x0d, 0, 0xff},
              "read/write multiple registers: read at 3, quantity 6; write at 14, quantity 3: 255 255 255",
              "254 2765 1 3 13 255"},
        Words{"ReadFifoQueue", {24, 4, 0xde}, {24, 0, 6, 0, 2, 1, 0xb8, 0x12, 0x84}, "read FIFO queue at 1246",
              "440 4740"},
        Words{"DeviceIdentification", {43, 14, 1, 0},
              {43, 14, 1, 1, 0, 0, 3, 0, 4, 'A', 'c', 'm', 'e', 1, 2, 'M', '1', 2, 5, 'V', '2', '.', '1', '1'},
              "read device identification, code 1, object 0", "0: Acme, 1: M1, 2: V2.11"},
        Words{"DeviceIdentificationWithMore", {43, 14, 2, 0}, {43, 14, 2, 2, 0xff, 3, 1, 0, 2, 'X', 0x01},
              "read device identification, code 2, object 0", "0: X., more from object 3"},
        Words{"UserFunction", {65, 1, 2}, {65, 9}, "function 65: 01 02", "09"}),
    [](const auto& info) { return info.param.name; });

// An exception answer is the function code with its top bit set, followed by one code byte: 65
// becomes 0xc1 and 3 becomes 0x83. The answer text gives the number and its meaning; a code
// without a known meaning, such as 9, is repeated as its own name. No bytes at all is a different
// case, "no answer".
INSTANTIATE_TEST_SUITE_P(
    Exceptions, ModbusWords,
    ::testing::Values(
        Words{"IllegalFunction", {65}, {0xc1, 1}, "function 65", "exception 1 (illegal function)"},
        Words{"IllegalAddress", {3, 0, 0, 0, 1}, {0x83, 2}, "read holding registers at 0, quantity 1",
              "exception 2 (illegal data address)"},
        Words{"DeviceFailure", {4, 0, 0, 0, 1}, {0x84, 4}, "read input registers at 0, quantity 1",
              "exception 4 (server device failure)"},
        Words{"Busy", {6, 0, 0, 0, 1}, {0x86, 6}, "write single register at 0 = 1", "exception 6 (server device busy)"},
        Words{"PathUnavailable", {3, 0, 0, 0, 1}, {0x83, 10}, "read holding registers at 0, quantity 1",
              "exception 10 (gateway path unavailable)"},
        Words{"TargetFailed", {3, 0, 0, 0, 1}, {0x83, 11}, "read holding registers at 0, quantity 1",
              "exception 11 (gateway target device failed to respond)"},
        Words{"UnknownCode", {3, 0, 0, 0, 1}, {0x83, 9}, "read holding registers at 0, quantity 1", "exception 9 (exception 9)"},
        Words{"NoAnswer", {3, 0, 0, 0, 1}, {}, "read holding registers at 0, quantity 1", "no answer"}),
    [](const auto& info) { return info.param.name; });

// Lengths must agree with the counts inside the frame. Writing 2 registers takes 4 data bytes, so
// a byte count of 2 is malformed; 20 coils need 3 bytes, so an answer with 1 is refused. The
// function's name is kept where it is known and the raw bytes follow in hex, so nothing is lost
// from the trace. Request and answer are judged apart: an overlong read request is malformed while
// its answer still reads as "1".
INSTANTIATE_TEST_SUITE_P(
    Malformed, ModbusWords,
    ::testing::Values(
        Words{"ReadCutShort", {3, 0, 107}, {0x83, 3}, "read holding registers (malformed: 03 00 6b)",
              "exception 3 (illegal data value)"},
        Words{"ReadTooLong", {3, 0, 1, 0, 1, 9}, {3, 2, 0, 1}, "read holding registers (malformed: 03 00 01 00 01 09)",
              "1"},
        Words{"WriteRegistersCountDisagrees", {16, 0, 1, 0, 2, 2, 0, 10}, {16, 0, 1, 0, 2},
              "write multiple registers (malformed: 10 00 01 00 02 02 00 0a)", "done"},
        Words{"WriteCoilsByteCountDisagrees", {15, 0, 0, 0, 9, 1, 0xff}, {15, 0, 0, 0, 9},
              "write multiple coils (malformed: 0f 00 00 00 09 01 ff)", "done"},
        Words{"AnswerByteCountDisagrees", {3, 0, 0, 0, 2}, {3, 4, 0, 1}, "read holding registers at 0, quantity 2",
              "answer (malformed: 03 04 00 01)"},
        Words{"OddRegisterBytes", {3, 0, 0, 0, 1}, {3, 1, 0}, "read holding registers at 0, quantity 1",
              "answer (malformed: 03 01 00)"},
        Words{"CoilAnswerForOtherQuantity", {1, 0, 0, 0, 20}, {1, 1, 0xff}, "read coils at 0, quantity 20",
              "answer (malformed: 01 01 ff)"},
        Words{"WriteAnswerNotAnEcho", {6, 0, 1, 0, 3}, {6, 0, 1, 0, 4}, "write single register at 1 = 3",
              "answer (malformed: 06 00 01 00 04)"},
        Words{"AnswerToAnotherFunction", {3, 0, 0, 0, 1}, {4, 2, 0, 1}, "read holding registers at 0, quantity 1",
              "answer to another function (malformed: 04 02 00 01)"},
        Words{"ExceptionCutShort", {3, 0, 0, 0, 1}, {0x83}, "read holding registers at 0, quantity 1",
              "exception (malformed: 83)"},
        Words{"DeviceIdentificationObjectOverruns", {43, 14, 1, 0}, {43, 14, 1, 1, 0, 0, 1, 0, 9, 'A'},
              "read device identification, code 1, object 0", "answer (malformed: 2b 0e 01 01 00 00 01 00 09 41)"},
        Words{"DeviceIdentificationCutShort", {43, 14, 1}, {43, 14}, "read device identification (malformed: 2b 0e 01)",
              "answer (malformed: 2b 0e)"},
        Words{"EmptyRequest", {}, {}, "no function", "no answer"}),
    [](const auto& info) { return info.param.name; });

TEST(FunctionNames, NameTheFunctionOfAnExceptionAnswerToo) {
  // The top bit that marks an exception is ignored for the name: 0x83 without it is 3.
  EXPECT_EQ(FunctionName(std::vector<std::uint8_t>{0x83, 2}), "read holding registers");
  // Function 43 is shared by several services, so its second byte decides the name: 14 here, 13
  // below.
  EXPECT_EQ(FunctionName(std::vector<std::uint8_t>{43, 14}), "read device identification");
  EXPECT_EQ(FunctionName(std::vector<std::uint8_t>{43, 13}), "CANopen general reference");
}

}  // namespace
}  // namespace ostrel::trace
