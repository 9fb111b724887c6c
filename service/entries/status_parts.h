// The parts of an entry's status that every kind of endpoint gives alike:
// reasons and errors in UTF-8 on every system, each error with the time it
// happened and the latest one winning, and a listener's clients.
#pragma once

#include "status_snapshot.h"
#include "io/server_socket.h"
#include "log/log_text.h"

#include <exception>
#include <optional>
#include <string>

namespace ostrel {

// A log line's text as the control channel gives it.
std::string Utf8(const LogText& text);
// The system's words for why an endpoint did not open or failed, in UTF-8;
// a file or device that another program holds open is said to be so.
std::string ReasonOf(const std::exception& e);
// An error that happens now.
LastError ErrorNow(std::string text);
// Keeps in last whichever of the two errors is the later.
void TakeLater(std::optional<LastError>& last, const std::optional<LastError>& other);
// Adds a listener's byte counts and its connected clients to status: those
// of the entry's incoming port, or of a TCP entry's server side.
void AddClients(const io::ServerSocket& socket, EntryStatus& status);
void AddServerClients(const io::ServerSocket& socket, EntryStatus& status);
// A listening socket's port, address, rules and what its rules refused.
void FillListener(const io::ServerSocket& socket, ListenerStatus& status);

}  // namespace ostrel
