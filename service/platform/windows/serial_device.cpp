#include "platform/serial_device.h"

#include <asio/error.hpp>

#include <windows.h>

#include <system_error>

namespace ostrel::platform {

namespace {

constexpr DWORD kQueueBytes = 1024;
constexpr char kXon = 17;
constexpr char kXoff = 19;
constexpr WORD kXonXoffLimit = 256;

// A read waits for the first byte, however long the line is quiet, and then
// returns with what has come as soon as the line pauses for a moment: the
// bytes reach the relay at once, and a pending read costs nothing while the
// line is idle. (An interval of MAXDWORD with no totals would end every read
// at once, empty, and the port's read loop would spin.)
constexpr COMMTIMEOUTS kTimeouts{
    .ReadIntervalTimeout = 1,
    .ReadTotalTimeoutMultiplier = 0,
    .ReadTotalTimeoutConstant = 0,
    // A write the device does not take in time ends short, not with an error;
    // the port's own deadline, which is the same, has normally cancelled it
    // already. This one covers a driver that ignores the cancellation.
    .WriteTotalTimeoutMultiplier = 100,
    .WriteTotalTimeoutConstant = 1000,
};

[[noreturn]] void Throw(DWORD error, const std::string& path) {
  throw std::system_error(static_cast<int>(error), asio::error::get_system_category(), path);
}

void Configure(HANDLE device, const std::string& path) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(device, &dcb)) Throw(GetLastError(), path);
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.XonChar = kXon;
  dcb.XoffChar = kXoff;
  dcb.XonLim = kXonXoffLimit;
  dcb.XoffLim = kXonXoffLimit;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  if (!SetCommState(device, &dcb)) Throw(GetLastError(), path);
  COMMTIMEOUTS timeouts = kTimeouts;
  if (!SetCommTimeouts(device, &timeouts)) Throw(GetLastError(), path);
  // The queue sizes are a request that drivers may decline (virtual ports
  // often do); the port works without them.
  SetupComm(device, kQueueBytes, kQueueBytes);
  PurgeComm(device, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
}

}  // namespace

// The device namespace prefix is what makes COM10 and above open at all.
std::string SerialDevicePath(const std::string& name) { return "\\\\.\\" + name; }

// Device names are not case-sensitive: com3 is COM3.
std::string SerialDeviceKey(const std::string& name) {
  std::string key = SerialDevicePath(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

void OpenSerialDevice(asio::serial_port& port, const std::string& name) {
  const std::string path = SerialDevicePath(name);
  std::error_code ec;
  // Asio opens the device for reading and writing, unshared and overlapped.
  port.open(path, ec);
  if (ec) throw std::system_error(ec, path);
  try {
    Configure(port.native_handle(), path);
  } catch (const std::system_error&) {
    port.close(ec);
    throw;
  }
}

// An unshared handle leaves nothing behind when it is closed.
void CloseSerialDevice(asio::serial_port& port) {
  std::error_code ec;
  port.close(ec);
}

}  // namespace ostrel::platform
