// The Target field of a serial entry: the port's name, then, after commas,
// the line's settings:
//
//     <port>[,<line>][,<option>]...      COM3,19200E81   ttyUSB0,38400,rtscts
//
// The options include those of the entry's incoming port (listener_options.h:
// bind=, allow=, and for a byte relay the client rules), and for a Modbus
// gateway who may write through it (readonly, writers=LIST) and which unit
// ids of a port shared with other gateway entries it serves (units=A-B[:C]).
//
// <line> is <baud>[<parity>[<data bits>[<stop bits>]]], what is left out
// being N, 8 and 1. A Target with no comma is the plain name, at 9600 8N1,
// no flow control, DTR and RTS off. The service and both configurators read
// the field with this one grammar, on every system.
//
// Nothing is ever ignored: a text that does not parse is refused as a whole,
// so an option added later fails safely where it is not known.
#pragma once

#include "ip_address.h"
#include "listener_options.h"
#include "modbus/modbus_mode.h"
#include "unit_range.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

enum class Parity : char { kNone = 'N', kEven = 'E', kOdd = 'O', kMark = 'M', kSpace = 'S' };

struct LineSettings {
  std::uint32_t baud = 9600;
  Parity parity = Parity::kNone;
  int data_bits = 8;  // 5 to 8
  int stop_bits = 1;  // 1 or 2; 2 with 5 data bits is 1.5 on the wire

  bool rtscts = false;   // hardware flow control
  bool xonxoff = false;  // software flow control
  bool dtr = false;      // the control lines' level while the port is open
  bool rts = false;
  // The driver switches a two-wire RS-485 transmitter, with these delays
  // around each send (Linux only; zero is no delay).
  bool rs485 = false;
  std::uint32_t rs485_before_ms = 0;
  std::uint32_t rs485_after_ms = 0;

  // A Modbus gateway instead of the byte relay: clients speak RTU frames or
  // Modbus TCP, and the line serves one transaction at a time. A service
  // that cannot run the gateway must fail such an entry: relaying its bytes
  // raw would hand Modbus TCP frames to the slaves.
  std::optional<ModbusMode> modbus{};  // none: the byte relay
  std::uint32_t modbus_timeout_ms = 1000;  // from the request leaving the wire
  bool modbus_broadcast = false;           // unit 0 with a write goes to every slave
  // The silence that ends an answer whose length its function code does
  // not state; never shorter than 3.5 characters.
  std::uint32_t modbus_silence_ms = 20;
  // Quiet kept after every answer before the next request, for slaves known
  // to send an answer twice.
  std::uint32_t modbus_guard_ms = 0;
  // Times a read that got no good answer is sent again before its master
  // is told; writes are never sent twice.
  std::uint32_t modbus_retries = 0;
  // Requests in a row to one unit that time out, after which the unit is
  // quarantined: answered at once and probed now and then; 0 is off.
  std::uint32_t modbus_quarantine = 0;
  // Who may write through the gateway: nobody (readonly), or only masters
  // from these addresses and networks (writers=, empty: everyone let in).
  // Reads always pass.
  bool modbus_readonly = false;
  std::vector<IpNetwork> modbus_writers{};
  // The unit ids the entry serves of a port it shares with other gateway
  // entries, and their ids on its line (unit_range.h). None: the port is the
  // entry's alone and every unit id goes to its line as it is.
  std::optional<UnitRange> modbus_units{};

  // The entry's incoming port: where it listens, whom it lets in, and for a
  // byte relay how its clients share it.
  ListenerOptions listener{};

  bool operator==(const LineSettings&) const = default;
};

// What a Target text names.
struct SerialTarget {
  std::string port;  // exactly as stored, trailing blanks included
  LineSettings line;

  bool operator==(const SerialTarget&) const = default;
};

// Why a Target text does not parse, and the part of it that is at fault.
struct LineSettingsError {
  enum class Kind {
    kEmptyPort,        // nothing before the first comma
    kBlank,            // a blank after the first comma
    kEmptyPart,        // COM3, or COM3,,19200
    kBadLine,          // a part that starts with a digit but is no <line>
    kZeroBaud,         // baud 0 means hang-up
    kTwoLines,         // a second <line>
    kLineAfterOption,  // the <line> must follow the name
    kUnknownOption,
    kRepeatedOption,
    kBadValue,         // a known option with a value it does not take
    kConflict,         // two options that cannot hold at once; part names both
                       // (a client rule beside a gateway: the mode and the rule)
    kNeedsModbus,      // an option of the Modbus gateway without modbus-rtu or modbus-tcp
  };
  Kind kind;
  std::string part;

  bool operator==(const LineSettingsError&) const = default;
};

struct SerialTargetParse {
  // The port is known even when the settings are not.
  SerialTarget target;
  std::optional<LineSettingsError> error;

  bool ok() const { return !error; }
};

SerialTargetParse ParseSerialTarget(std::string_view text);

// The port's name: everything before the first comma.
std::string_view PortNameOf(std::string_view text);
// What follows the port's name, its first comma included; empty for a plain
// name. Kept byte for byte when another port is picked.
std::string_view SettingsTextOf(std::string_view text);

// The settings as a Target writes them: the full <line> (19200E81) and then
// the options that are on, in a fixed order. Parses back to the same settings.
std::string PrintLineSettings(const LineSettings& line);

// The line's own settings, without what belongs to one entry: its
// listener's options, its write rules and its unit ids. Entries that share a line agree
// on these and nothing more; a reload that changes only the entry's part
// leaves the device as it runs.
LineSettings LinePart(LineSettings line);
// The plain name when the settings are the default, else name,settings.
std::string PrintSerialTarget(const SerialTarget& target);

}  // namespace ostrel
