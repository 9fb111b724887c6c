#include "endpoint_events.h"

#include "entries/status_parts.h"
#include "log/log_lines.h"
#include "log/socket_error.h"
#include "platform/native_text.h"

namespace ostrel {

void LoggedListenerEvents::ClientFailed(const io::ClientConnection& client, const std::error_code& ec) {
  last_error_ = ErrorNow(client.PeerText() + ": " + platform::ErrorText(ec));
  log_.WriteException(ESocketError(ec.value()));
}

void LoggedListenerEvents::ClientDropped(const io::ClientConnection& client) {
  log_.WriteLog(log_lines::ClientStoppedReading(client.PeerText(), client.LocalPort()));
}

void LoggedListenerEvents::AcceptFailed(std::uint16_t bound_port, const std::error_code& ec) {
  const LogText line = log_lines::AcceptFailed(bound_port, ec);
  last_error_ = ErrorNow(Utf8(line));
  log_.WriteLog(line);
}

void LoggedListenerEvents::ClientRefused(std::uint16_t bound_port, std::size_t max_clients) {
  log_.WriteLog(log_lines::ClientRefused(bound_port, max_clients));
}

void LoggedSerialEvents::Lost(const std::error_code& ec) { log_.WriteLog(history_.Lost(name_, ec)); }

void LoggedSerialEvents::Reopened() { log_.WriteLog(history_.Reopened(name_)); }

void LoggedSerialEvents::WriteTimedOut(std::size_t dropped_bytes) {
  log_.WriteLog(history_.WriteTimedOut(name_, dropped_bytes));
}

void LoggedSerialEvents::SettingsRefused(const std::exception& e) {
  log_.WriteLog(history_.SettingsRefused(name_, e));
}

}  // namespace ostrel
