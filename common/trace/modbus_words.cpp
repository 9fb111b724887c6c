#include "trace/modbus_words.h"

#include <algorithm>
#include <cstdio>

namespace ostrel::trace {

namespace {

using Pdu = std::span<const std::uint8_t>;

// Reads of more values than this give their count, not their values.
constexpr std::size_t kValuesShown = 8;
constexpr std::size_t kBitsShown = 16;

std::uint16_t Word(Pdu pdu, std::size_t at) { return static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]); }

std::string HexByte(std::uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

std::string HexWord(std::uint16_t w) {
  char text[7];
  std::snprintf(text, sizeof text, "0x%04x", w);
  return text;
}

std::string Spaced(Pdu bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) text.append(text.empty() ? "" : " ").append(HexByte(b));
  return text;
}

std::string Malformed(std::string_view what, Pdu pdu) {
  return std::string(what) + " (malformed: " + Spaced(pdu) + ")";
}

// Register values: up to kValuesShown of them, else their count.
std::string Registers(Pdu values) {
  const std::size_t count = values.size() / 2;
  if (count > kValuesShown) return std::to_string(count) + " registers";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text.append(i == 0 ? "" : " ").append(std::to_string(Word(values, 2 * i)));
  return text;
}

// Bits packed low bit first, as coils and inputs travel.
std::string Bits(Pdu packed, std::size_t count) {
  if (count > kBitsShown) return std::to_string(count) + " bits";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text.append(i == 0 ? "" : " ").append((packed[i / 8] >> (i % 8)) & 1 ? "1" : "0");
  }
  return text;
}

std::string AtQuantity(std::string_view name, Pdu pdu) {
  return std::string(name) + " at " + std::to_string(Word(pdu, 1)) + ", quantity " + std::to_string(Word(pdu, 3));
}

std::string Printable(Pdu bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) text += b >= 0x20 && b < 0x7f ? static_cast<char>(b) : '.';
  return text;
}

std::string DeviceIdentification(Pdu answer) {
  // 2B 0E code conformity more next count, then id, length, value each.
  if (answer.size() < 7) return Malformed("answer", answer);
  const std::size_t count = answer[6];
  std::string text;
  std::size_t at = 7;
  for (std::size_t i = 0; i < count; ++i) {
    if (at + 2 > answer.size() || at + 2 + answer[at + 1] > answer.size()) return Malformed("answer", answer);
    text.append(i == 0 ? "" : ", ").append(std::to_string(answer[at])).append(": ");
    text += Printable(answer.subspan(at + 2, answer[at + 1]));
    at += 2 + answer[at + 1];
  }
  if (at != answer.size()) return Malformed("answer", answer);
  if (answer[4] != 0) text.append(count == 0 ? "" : ", ").append("more from object ").append(std::to_string(answer[5]));
  return text.empty() ? "no objects" : text;
}

bool Exact(Pdu pdu, std::size_t size) { return pdu.size() == size; }

}  // namespace

std::string FunctionName(Pdu pdu) {
  if (pdu.empty()) return "no function";
  switch (pdu[0] & 0x7F) {
    case 1: return "read coils";
    case 2: return "read discrete inputs";
    case 3: return "read holding registers";
    case 4: return "read input registers";
    case 5: return "write single coil";
    case 6: return "write single register";
    case 7: return "read exception status";
    case 8: return "diagnostics";
    case 11: return "get comm event counter";
    case 12: return "get comm event log";
    case 15: return "write multiple coils";
    case 16: return "write multiple registers";
    case 17: return "report server id";
    case 20: return "read file record";
    case 21: return "write file record";
    case 22: return "mask write register";
    case 23: return "read/write multiple registers";
    case 24: return "read FIFO queue";
    case 43:
      if (pdu.size() >= 2 && pdu[1] == 14) return "read device identification";
      if (pdu.size() >= 2 && pdu[1] == 13) return "CANopen general reference";
      return "encapsulated interface transport";
    default: return "function " + std::to_string(pdu[0] & 0x7F);
  }
}

std::string ExceptionName(std::uint8_t code) {
  switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server device failure";
    case 5: return "acknowledge";
    case 6: return "server device busy";
    case 8: return "memory parity error";
    case 10: return "gateway path unavailable";
    case 11: return "gateway target device failed to respond";
    default: return "exception " + std::to_string(code);
  }
}

std::string DescribeRequest(Pdu pdu) {
  const std::string name = FunctionName(pdu);
  if (pdu.empty()) return name;
  switch (pdu[0]) {
    case 1: case 2: case 3: case 4:
      return Exact(pdu, 5) ? AtQuantity(name, pdu) : Malformed(name, pdu);
    case 5: {
      if (!Exact(pdu, 5)) return Malformed(name, pdu);
      const std::uint16_t value = Word(pdu, 3);
      const std::string state = value == 0xFF00 ? "on" : value == 0 ? "off" : "invalid " + HexWord(value);
      return name + " at " + std::to_string(Word(pdu, 1)) + " " + state;
    }
    case 6:
      return Exact(pdu, 5) ? name + " at " + std::to_string(Word(pdu, 1)) + " = " + std::to_string(Word(pdu, 3))
                           : Malformed(name, pdu);
    case 15: {
      if (pdu.size() < 6 || pdu.size() != 6u + pdu[5] || pdu[5] != (Word(pdu, 3) + 7) / 8) return Malformed(name, pdu);
      return AtQuantity(name, pdu) + ": " + Bits(pdu.subspan(6), Word(pdu, 3));
    }
    case 16: {
      if (pdu.size() < 6 || pdu.size() != 6u + pdu[5] || pdu[5] != 2 * Word(pdu, 3)) return Malformed(name, pdu);
      return AtQuantity(name, pdu) + ": " + Registers(pdu.subspan(6));
    }
    case 22:
      return Exact(pdu, 7) ? name + " at " + std::to_string(Word(pdu, 1)) + ", and " + HexWord(Word(pdu, 3)) + ", or " +
                                 HexWord(Word(pdu, 5))
                           : Malformed(name, pdu);
    case 23: {
      if (pdu.size() < 10 || pdu.size() != 10u + pdu[9] || pdu[9] != 2 * Word(pdu, 7)) return Malformed(name, pdu);
      return name + ": read at " + std::to_string(Word(pdu, 1)) + ", quantity " + std::to_string(Word(pdu, 3)) +
             "; write at " + std::to_string(Word(pdu, 5)) + ", quantity " + std::to_string(Word(pdu, 7)) + ": " +
             Registers(pdu.subspan(10));
    }
    case 24:
      return Exact(pdu, 3) ? name + " at " + std::to_string(Word(pdu, 1)) : Malformed(name, pdu);
    case 7: case 11: case 12: case 17:
      return Exact(pdu, 1) ? name : Malformed(name, pdu);
    case 8:
      return pdu.size() >= 3 ? name + ", sub-function " + std::to_string(Word(pdu, 1)) +
                                   (pdu.size() > 3 ? ", data " + Spaced(pdu.subspan(3)) : "")
                             : Malformed(name, pdu);
    case 43:
      if (pdu.size() >= 2 && pdu[1] == 14) {
        return Exact(pdu, 4) ? name + ", code " + std::to_string(pdu[2]) + ", object " + std::to_string(pdu[3])
                             : Malformed(name, pdu);
      }
      return pdu.size() > 1 ? name + ": " + Spaced(pdu.subspan(1)) : name;
    default:
      return pdu.size() > 1 ? name + ": " + Spaced(pdu.subspan(1)) : name;
  }
}

std::string DescribeAnswer(Pdu request, Pdu answer) {
  if (answer.empty()) return "no answer";
  if (answer[0] & 0x80) {
    if (!Exact(answer, 2)) return Malformed("exception", answer);
    return "exception " + std::to_string(answer[1]) + " (" + ExceptionName(answer[1]) + ")";
  }
  if (request.empty() || answer[0] != request[0]) return Malformed("answer to another function", answer);
  switch (answer[0]) {
    case 1: case 2: {
      const std::size_t asked = request.size() == 5 ? Word(request, 3) : 0;
      if (answer.size() < 2 || answer.size() != 2u + answer[1] || answer[1] != (asked + 7) / 8) {
        return Malformed("answer", answer);
      }
      return Bits(answer.subspan(2), asked);
    }
    case 3: case 4: case 23: {
      if (answer.size() < 2 || answer.size() != 2u + answer[1] || answer[1] % 2 != 0) return Malformed("answer", answer);
      return Registers(answer.subspan(2));
    }
    case 5: case 6: case 15: case 16: case 22:
      // A write's answer repeats its request, or the start of it.
      if (answer.size() > request.size() || !std::equal(answer.begin(), answer.end(), request.begin())) {
        return Malformed("answer", answer);
      }
      return answer.size() == (answer[0] == 22 ? 7u : 5u) ? "done" : Malformed("answer", answer);
    case 7:
      return Exact(answer, 2) ? "status " + HexByte(answer[1]) : Malformed("answer", answer);
    case 11:
      return Exact(answer, 5) ? "status " + HexWord(Word(answer, 1)) + ", " + std::to_string(Word(answer, 3)) + " events"
                              : Malformed("answer", answer);
    case 24: {
      if (answer.size() < 5 || answer.size() != 3u + Word(answer, 1) || Word(answer, 1) != 2 + 2 * Word(answer, 3)) {
        return Malformed("answer", answer);
      }
      return Registers(answer.subspan(5));
    }
    case 43:
      if (answer.size() >= 2 && answer[1] == 14) return DeviceIdentification(answer);
      return answer.size() > 1 ? Spaced(answer.subspan(1)) : "empty";
    default:
      return answer.size() > 1 ? Spaced(answer.subspan(1)) : "empty";
  }
}

}  // namespace ostrel::trace
