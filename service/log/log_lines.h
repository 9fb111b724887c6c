// The wording of every line the service logs, in one place. The components
// report what happened (a port, a count, an error code); these say it. Each
// returns the line without its time stamp. Texts from the table (a port name)
// go out as they stand, see log_text.h.
#pragma once

#include "line_settings.h"
#include "log_text.h"
#include "platform/line_setting_refused.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace ostrel::modbus {
enum class CloseReason;
}

namespace ostrel::log_lines {

// The activity log.
LogText ServiceStarted();
LogText ServiceExecute();
LogText SocketOpenFailed(std::int32_t port);
// Entry k's port field (field 1, or field 4 of a TCP entry) holds value,
// which names no TCP port: nothing listens for it.
LogText PortOutOfRange(std::int32_t k, int field, std::int32_t value);
LogText PortOutOfRangeProblem(int field, std::int32_t value);
LogText ComOpenFailed(std::string_view port_name);
// The line after ComOpenFailed that says why entry k's serial Target failed
// (target is the field as the table holds it).
LogText LineSettingsInvalid(std::int32_t k, std::string_view target, const LineSettingsError& error);
LogText LineSettingNotTaken(std::int32_t k, std::string_view target, const platform::LineSettingRefused& refusal);
LogText ComPortHeld(std::int32_t k, std::string_view target, std::int32_t holder);
// The system's reason (UTF-8) why entry k's device did not open.
LogText ComPortNotOpened(std::int32_t k, std::string_view target, std::string_view reason);
// The lines of the Modbus gateway's rules. Each follows ComOpenFailed or
// SocketOpenFailed; holder is the entry that keeps what entry k asked for.
// A raw entry k on a device that is a gateway line:
LogText DeviceIsGatewayLine(std::int32_t k, std::string_view target, std::int32_t holder);
// A gateway entry k on a device that a raw entry holds:
LogText GatewayDeviceHeldRaw(std::int32_t k, std::string_view target, std::int32_t holder);
// A gateway entry k whose settings differ from those of the line's first
// entry (holder_target is that entry's Target):
LogText GatewayLineDiffers(std::int32_t k, std::string_view target, std::int32_t holder,
                           std::string_view holder_target);
// A gateway entry k on a port that another entry holds:
LogText GatewayPortShared(std::int32_t k, std::int32_t port, std::int32_t holder);
// An entry k on a port that a gateway entry holds:
LogText PortHeldByGateway(std::int32_t k, std::int32_t port, std::int32_t holder);
// A gateway entry k refused on a port that gateway entries share by their
// unit ids, with one of the problems below:
LogText GatewayPortShareRefused(std::int32_t k, const LogText& problem);
// A client of a gateway entry closed for a stream that cannot be framed.
LogText ModbusClientClosed(std::string_view peer, std::int32_t port, modbus::CloseReason reason);
// A gateway line's unit stopped answering and is quarantined, or answers again.
LogText UnitQuarantined(std::string_view line, int unit, bool started);
// What is wrong with a serial entry, without the entry: the tail of the
// lines above, and the reason its status gives.
LogText LineSettingsProblem(const LineSettingsError& error);
LogText DeviceIsGatewayLineProblem(std::int32_t holder);
LogText GatewayDeviceHeldRawProblem(std::int32_t holder);
LogText GatewayLineDiffersProblem(std::int32_t holder, std::string_view holder_target);
LogText GatewayPortSharedProblem(std::int32_t port, std::int32_t holder);
LogText PortHeldByGatewayProblem(std::int32_t port, std::int32_t holder);
// Why a gateway entry may not share port with holder, the port's first
// entry or (units) the one whose range its units= overlaps.
LogText GatewayPortModeDiffersProblem(std::int32_t port, std::int32_t holder);
LogText GatewayPortUnitsMissingProblem(std::int32_t port, std::int32_t holder);
LogText GatewayPortUnitsOverlapProblem(std::int32_t port, std::int32_t holder, std::string_view units);
LogText GatewayPortListenerDiffersProblem(std::int32_t port, std::int32_t holder);
LogText LineSettingRefusal(const platform::LineSettingRefused& refusal);
LogText DeviceHeldBy(std::int32_t holder);
LogText ClientStoppedReading(std::string_view peer, std::int32_t port);
LogText AcceptFailed(std::int32_t port, const std::error_code& ec);
// No peer address: the line repeats for every refused client, and repeats
// of one text are kept to a few a second.
LogText ClientRefused(std::int32_t port, std::size_t max_clients);
// A TCP entry k whose Target's options do not parse: nothing of it opens.
LogText TcpTargetInvalid(std::int32_t k, std::string_view target, const LineSettingsError& error);
LogText TcpTargetProblem(const LineSettingsError& error);
// The rules of a listener (listener_options.h), each about one client. A
// listener says each of the first three at most once a minute per address.
// A client closed as it was accepted: its address is not on the allow list.
LogText ClientNotAdmitted(std::int32_t port, std::string_view address);
// A connected client closed: the allow list of a reload no longer admits it.
LogText ClientNoLongerAdmitted(std::string_view peer, std::int32_t port);
// A client closed as it was accepted: max_clients are connected already.
LogText ClientOverLimit(std::int32_t port, std::string_view address, std::size_t max_clients);
// An exclusive listener's client closed for a newcomer.
LogText ClientReplaced(std::string_view old_peer, std::int32_t port, std::string_view newcomer);
// A client closed after sending nothing for seconds.
LogText ClientIdleClosed(std::string_view peer, std::int32_t port, std::uint32_t seconds);
// A gateway entry k refused a master's request that is not a read
// (readonly, or the master is not on writers=).
LogText WriteRefused(std::int32_t k, std::string_view master, std::uint8_t unit, std::uint8_t function,
                     bool readonly);
// The audit log (path in UTF-8) stopped taking lines, and took them again
// after lost of them went missing.
LogText AuditLosing(std::string_view path);
LogText AuditLost(std::string_view path, std::uint64_t lost);
// eof is how a vanished device shows itself.
LogText ComPortLost(std::string_view port_name, const std::error_code& ec);
LogText ComPortReopened(std::string_view port_name);
// A kept port did not take the settings a reload gave it; reason is UTF-8.
LogText ComSettingsRefused(std::string_view port_name, std::string_view reason);
// A reload gave a kept port new settings (settings as a Target writes them).
LogText ComSettingsChanged(std::string_view port_name, std::string_view settings);
// A reload changed where the clients of a kept listener's port are routed.
LogText RouteChangedClientsClosed(std::int32_t port);
LogText ComWriteTimedOut(std::string_view port_name, std::size_t dropped);
// line is the repeated line as its file holds it.
LogText RepeatsLeftOut(std::uint64_t count, std::string_view line);
// A start that cannot read the table it found (reason in UTF-8).
LogText StartTableUnreadable(std::string_view reason);
// A reload of the table refused (reason in UTF-8), with nothing changed; the
// lines of a reload done are in entries/reload_lines.h.
LogText ReloadRefused(std::string_view reason);
// The service runs without its control channel; reason says why (UTF-8).
LogText ControlChannelMissing(std::string_view reason);
// The channel opened, but not as it stood: remark says what was mended (UTF-8).
LogText ControlChannelRemark(std::string_view remark);

// Told the terminal of a service started by hand alone, never kept in a log
// file: no table file at path (UTF-8), and the end of the run.
LogText TableNotFound(std::string_view path);
LogText ServiceStopped();

// The exception log.
LogText Exception(const std::exception& e);

// The system's event log; UTF-8, which each host converts.
std::string StartEvent();
std::string ServiceFailed(std::string_view step, const std::exception& e);
// reason says what is wrong with the command line.
std::string CommandLineRefused(std::string_view reason);

// What INSTALL and UNINSTALL tell the operator, in a message box on Windows
// and on the terminal on Linux; UTF-8, which each host converts. reason is
// the system's own text.
std::string InstallSucceeded();
std::string UninstallSucceeded();
std::string InstallFailed(std::string_view display_name, std::string_view reason);
std::string UninstallFailed(std::string_view display_name, std::string_view reason);
// The Windows host reached neither the service control manager nor a
// console.
std::string ServiceCannotStart(std::string_view display_name, std::string_view reason);

}  // namespace ostrel::log_lines
