// What the endpoints of each kind have open and what failed, counted for
// the host's one summary line; the two kinds add up.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

struct EndpointCensus {
  std::size_t listening = 0;     // listeners open
  std::size_t wanted_ports = 0;  // ports the entries want, listening or not
  std::size_t lines = 0;         // serial lines open or lost
  std::size_t lost_lines = 0;
  std::size_t failed_lines = 0;  // serial entries without a line

  EndpointCensus& operator+=(const EndpointCensus& other);
};

// "4 of 4 ports listening, 6 clients, serial: 2 open, 1 lost", with ", 1
// failed" when a serial entry has no line; clients is the number of client
// connections.
std::string SummaryLine(const EndpointCensus& census, std::size_t clients);

}  // namespace ostrel
