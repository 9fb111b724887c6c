// The trace as a capture that Wireshark and tshark decode with no settings:
// a pcap file of link type 252, each record one exported PDU whose tags
// name the dissector and the addresses and ports.
//
//   raw entries' chunks   "data", from the client they were read from to
//                         0.0.0.0 (in) or 255.255.255.255 (out, to every
//                         client) at the entry's port; a serial line's
//                         chunks come from 0.0.0.0 port 0
//   Modbus TCP masters    "mbtcp", request and answer between the master and
//                         0.0.0.0 port 502, whatever the entry's port: the
//                         dissector tells requests from answers by port 502
//   RTU-over-TCP masters  "mbrtu", between the master and 0.0.0.0 at the
//                         entry's port
//   the serial line       "mbrtu" with no addresses: the request as it went
//                         out, the slave's answer and stale answers; the
//                         line's noise as "data" with no addresses
#pragma once

#include "trace/trace_event.h"

#include <ostream>

namespace ostrel::trace {

class PcapWriter {
 public:
  // Writes the file's header.
  explicit PcapWriter(std::ostream& out);

  // The records of one event, in the order they were on the wire. Missed
  // events have none.
  void Write(const Event& event);

 private:
  std::ostream& out_;
};

}  // namespace ostrel::trace
