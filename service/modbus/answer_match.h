// Whether an answer from the line is the answer to the request in flight,
// by what the request fixes of it: a late answer to an earlier request, or
// a slave's repeat, has the right unit and function often enough, and a
// good CRC always. The rules, for the PDUs (function code first):
//
//   FC 1, 2          byte count = ceil(quantity / 8)
//   FC 3, 4          byte count = 2 x quantity
//   FC 23            byte count = 2 x the quantity read
//   FC 5, 6          address and value echoed
//   FC 15, 16        address and quantity echoed
//   FC 21, 22        the request echoed
//   FC 8             the sub-function echoed
//   FC 20            byte count = what the sub-requests ask for
//   FC 24            byte count = 2 + 2 x FIFO count, the count at most 31
//   FC 43 / 14       the MEI type and the read-device-id code (a server may
//                    answer an unknown object id from object 0)
//   an exception     function | 0x80, and nothing else
//   other functions  the function code
//
// An answer whose byte count and length disagree never matches. What the
// rules cannot tell apart, a repeat of the same size to the same request
// shape, no rule on the wire can.
#pragma once

#include <cstdint>
#include <span>

namespace ostrel::modbus {

bool AnswerMatches(std::span<const std::uint8_t> request, std::span<const std::uint8_t> answer);

}  // namespace ostrel::modbus
