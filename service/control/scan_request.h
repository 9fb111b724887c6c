// The scan request of the control channel: a search of one serial device
// that no entry holds for the Modbus slaves on it, streamed as it goes.
//
//   {"device": "/dev/ttyUSB3", "speeds": [9600, 19200], "units": [1, 247]}
//
// speeds and units are optional. Each line of the stream is one JSON object:
//   {"kind":"progress","baud":19200,"frame":"8E1","unit":37,"done":120,"left":7290,"seconds_left":480}
//   {"kind":"found","baud":19200,"frame":"8E1","unit":17,"identification":"..."}
//   {"kind":"done","found":1}            or with "error": the device's failure
// and the stream ends after "done".
#pragma once

#include "control/control_server.h"
#include "modbus/line_scan.h"

#include <asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace ostrel::control {

struct ScanOrder {
  std::string device;
  modbus::ScanPlan plan;
};

std::variant<ScanOrder, Error> ReadScanRequest(const Request& request);

// The frame as the Target writes it: 8E1, 8N2, ...
std::string FrameText(const modbus::ScanFrame& frame);

// The search of order.device, started now, as the stream of a connection.
std::unique_ptr<AnswerStream> ScanStream(asio::io_context& io, ScanOrder order);

}  // namespace ostrel::control
