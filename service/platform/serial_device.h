// Opening a serial device the way the relay needs it: exclusively, raw, at
// the line settings of its entry (by default 9600 baud, 8 data bits, no
// parity, one stop bit, no flow control, control lines dropped), queues
// flushed. One implementation per platform; the naming of ports (COM3,
// /dev/ttyUSB0, ...) is the platform's too.
#pragma once

#include "line_settings.h"
#include "platform/line_setting_refused.h"

#include <asio/serial_port.hpp>

#include <cstddef>
#include <string>

namespace ostrel::platform {

// The device path that a port name from the table stands for.
std::string SerialDevicePath(const std::string& name);

// What every name of one device comes to, so that the device is opened once
// however the table names it (COM3, com3, a symbolic link to it). On Linux
// it is the device the name leads to now, by its number, and only while no
// such device is there, the path: links such as /dev/serial/by-id/... lead
// to another node after the adapters are plugged in again.
std::string SerialDeviceKey(const std::string& name);
// The key of the device an open port holds, whatever its name leads to now.
std::string OpenSerialDeviceKey(asio::serial_port& open, const std::string& open_name);
// The key of a name by its path alone, for a port that holds no device.
std::string SerialPathKey(const std::string& name);

// Opens and configures port for the named device. Throws std::system_error
// with the system's reason when the device cannot be used, and
// LineSettingRefused when it opened but does not take a setting; either way
// the device is closed again.
void OpenSerialDevice(asio::serial_port& port, const std::string& name, const LineSettings& line = {});

// Whether an open failed because no device is there under the name (yet).
bool DeviceIsMissing(const std::error_code& ec);

// Bytes written to the device that the system has not sent on the wire yet.
std::size_t SerialOutputPending(asio::serial_port& port);

// Sets an open port to other line settings and discards what it received at
// the old ones. Call it once the output is sent: the old settings go with it.
// Throws LineSettingRefused, and then the port's settings are unknown.
void ChangeSerialLine(asio::serial_port& port, const std::string& name, const LineSettings& line);

// Whether an open port (opened under open_name) is the device that name
// stands for, as the system identifies devices, whatever names lead to them.
bool SameSerialDevice(asio::serial_port& open, const std::string& open_name, const std::string& name);

// Leaves the device as it was found for whoever opens it next, then closes
// it; never throws.
void CloseSerialDevice(asio::serial_port& port);

}  // namespace ostrel::platform
