#include "platform/serial_device.h"

#include "comm_state.h"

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

static_assert(comm::kNoParity == NOPARITY && comm::kOddParity == ODDPARITY && comm::kEvenParity == EVENPARITY &&
              comm::kMarkParity == MARKPARITY && comm::kSpaceParity == SPACEPARITY);
static_assert(comm::kOneStopBit == ONESTOPBIT && comm::kOne5StopBits == ONE5STOPBITS &&
              comm::kTwoStopBits == TWOSTOPBITS);
static_assert(comm::kDtrDisable == DTR_CONTROL_DISABLE && comm::kDtrEnable == DTR_CONTROL_ENABLE);
static_assert(comm::kRtsDisable == RTS_CONTROL_DISABLE && comm::kRtsEnable == RTS_CONTROL_ENABLE &&
              comm::kRtsHandshake == RTS_CONTROL_HANDSHAKE && comm::kRtsToggle == RTS_CONTROL_TOGGLE);

[[noreturn]] void Refuse(LineSettingRefused::Setting setting, DWORD error) {
  throw LineSettingRefused(setting, std::error_code(static_cast<int>(error), asio::error::get_system_category()));
}

void Configure(HANDLE device, const std::string& path, const LineSettings& line) {
  const CommState state = CommStateFor(line);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(device, &dcb)) Throw(GetLastError(), path);
  dcb.BaudRate = state.baud_rate;
  dcb.ByteSize = state.byte_size;
  dcb.Parity = state.parity;
  dcb.StopBits = state.stop_bits;
  dcb.fBinary = TRUE;
  dcb.fParity = state.check_parity;
  dcb.fOutxCtsFlow = state.cts_flow;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = state.out_x;
  dcb.fInX = state.in_x;
  dcb.XonChar = kXon;
  dcb.XoffChar = kXoff;
  dcb.XonLim = kXonXoffLimit;
  dcb.XoffLim = kXonXoffLimit;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  dcb.fDtrControl = state.dtr_control;
  dcb.fRtsControl = state.rts_control;
  // The driver refuses what it cannot do as a whole (ERROR_INVALID_PARAMETER),
  // naming no field.
  if (!SetCommState(device, &dcb)) Refuse(LineSettingRefused::Setting::kFrame, GetLastError());
  DCB got{};
  got.DCBlength = sizeof got;
  if (!GetCommState(device, &got)) Throw(GetLastError(), path);
  if (!RateWithinTolerance(line.baud, got.BaudRate)) {
    throw LineSettingRefused(LineSettingRefused::Setting::kRate, {}, std::to_string(got.BaudRate));
  }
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

bool DeviceIsMissing(const std::error_code& ec) {
  // The system's codes, as CreateFile gives them for a COM port that is not there.
  if (ec.category() == asio::error::get_system_category() || ec.category() == std::system_category()) {
    return ec.value() == ERROR_FILE_NOT_FOUND || ec.value() == ERROR_PATH_NOT_FOUND ||
           ec.value() == ERROR_DEV_NOT_EXIST;
  }
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::no_such_device;
}

// A COM name is the device's own: it stays the key whether or not it is open.
std::string SerialPathKey(const std::string& name) { return SerialDeviceKey(name); }

std::string OpenSerialDeviceKey(asio::serial_port&, const std::string& open_name) {
  return SerialDeviceKey(open_name);
}

void OpenSerialDevice(asio::serial_port& port, const std::string& name, const LineSettings& line) {
  const std::string path = SerialDevicePath(name);
  std::error_code ec;
  // Asio opens the device for reading and writing, unshared and overlapped.
  port.open(path, ec);
  if (ec) throw std::system_error(ec, path);
  try {
    Configure(port.native_handle(), path, line);
  } catch (...) {
    port.close(ec);
    throw;
  }
}

std::size_t SerialOutputPending(asio::serial_port& port) {
  DWORD errors = 0;
  COMSTAT state{};
  if (!ClearCommError(port.native_handle(), &errors, &state)) return 0;
  return state.cbOutQue;
}

// Configure discards both queues; the output is sent by now.
void ChangeSerialLine(asio::serial_port& port, const std::string& name, const LineSettings& line) {
  Configure(port.native_handle(), SerialDevicePath(name), line);
}

// An unshared handle leaves nothing behind when it is closed.
namespace {

// The system's own device behind a name (COM3 is \Device\Serial2, and so
// is com3); empty when the name is no DOS device.
std::string DosDeviceTarget(const std::string& name) {
  char target[1024];
  const DWORD length = QueryDosDeviceA(name.c_str(), target, sizeof target);
  return length == 0 ? std::string() : std::string(target);
}

}  // namespace

bool SameSerialDevice(asio::serial_port&, const std::string& open_name, const std::string& name) {
  const std::string held = DosDeviceTarget(open_name);
  return !held.empty() && held == DosDeviceTarget(name);
}

void CloseSerialDevice(asio::serial_port& port) {
  std::error_code ec;
  port.close(ec);
}

}  // namespace ostrel::platform
