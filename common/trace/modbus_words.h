// Modbus requests and answers in words, for the trace's text: the function's
// name, first address and quantity, the values of writes and of short
// reads, exceptions by name. PDUs start with the function code; one that is
// cut short or too long for its function says so, with its bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::trace {

// "read holding registers", "read device identification", "function 65".
std::string FunctionName(std::span<const std::uint8_t> pdu);

// "illegal data address", "exception 9".
std::string ExceptionName(std::uint8_t code);

// "read holding registers at 107, quantity 3".
std::string DescribeRequest(std::span<const std::uint8_t> request);

// The answer to request: "555 0 100", "done", "exception 2 (illegal data address)".
std::string DescribeAnswer(std::span<const std::uint8_t> request, std::span<const std::uint8_t> answer);

}  // namespace ostrel::trace
