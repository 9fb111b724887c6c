#include "status_parts.h"

#include "platform/native_text.h"

#include <chrono>
#include <system_error>

namespace ostrel {

std::string Utf8(const LogText& text) { return platform::NativeNarrowToUtf8(text.Native()); }

std::string ReasonOf(const std::exception& e) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) return platform::ErrorText(system->code());
  return e.what();
}

control::LastError ErrorNow(std::string text) { return {std::chrono::system_clock::now(), std::move(text)}; }

void AddClients(const io::ServerSocket& socket, control::EntryStatus& status) {
  status.bytes_from_clients += socket.BytesFromClients();
  status.bytes_to_clients += socket.BytesToClients();
  for (const auto& client : socket.Connections()) {
    if (!client->Connected()) continue;
    control::ClientStatus c;
    c.address = client->PeerAddress();
    c.port = client->PeerPort();
    c.since = client->Since();
    c.bytes_from = client->BytesFrom();
    c.bytes_to = client->BytesTo();
    c.queued_bytes = client->QueuedBytes();
    status.clients.push_back(std::move(c));
  }
}

void TakeLater(std::optional<control::LastError>& last, const std::optional<control::LastError>& other) {
  if (other && (!last || other->time > last->time)) last = other;
}

}  // namespace ostrel
