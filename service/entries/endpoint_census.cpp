#include "endpoint_census.h"

namespace ostrel {

EndpointCensus& EndpointCensus::operator+=(const EndpointCensus& other) {
  listening += other.listening;
  wanted_ports += other.wanted_ports;
  lines += other.lines;
  lost_lines += other.lost_lines;
  failed_lines += other.failed_lines;
  return *this;
}

std::string SummaryLine(const EndpointCensus& census, std::size_t clients) {
  const std::size_t open = census.lines - census.lost_lines;
  std::string summary = std::to_string(census.listening) + " of " + std::to_string(census.wanted_ports) +
                        " ports listening, " + std::to_string(clients) + " clients, serial: " +
                        std::to_string(open) + " open, " + std::to_string(census.lost_lines) + " lost";
  if (census.failed_lines > 0) summary += ", " + std::to_string(census.failed_lines) + " failed";
  return summary;
}

}  // namespace ostrel
