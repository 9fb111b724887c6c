/*
 * Builds the pieces that entry statuses have in common: text as UTF-8, exceptions as reasons, and
 * a ServerSocket's counters and connections copied into plain structs. AddClients and
 * AddServerClients add to what the status already holds, so calling one twice for the same socket
 * would count it twice. FillListener instead overwrites the fields it sets.
 */
#include "status_parts.h"

#include "platform/native_text.h"

#include <chrono>
#include <system_error>

namespace ostrel {

std::string Utf8(const LogText& text) { return platform::NativeNarrowToUtf8(text.Native()); }

std::string ReasonOf(const std::exception& e) {
  // A system_error is worded from its code; for other exceptions what() is all there is.
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    const std::string text = platform::ErrorText(system->code());
    // The system's words for it often speak of rights or of a busy device.
    if (platform::HeldElsewhere(system->code())) return "another program has it open (" + text + ")";
    return text;
  }
  return platform::ToUtf8(e.what());
}

LastError ErrorNow(std::string text) { return {std::chrono::system_clock::now(), std::move(text)}; }

namespace {

void AddConnected(const io::ServerSocket& socket, std::vector<ClientStatus>& clients) {
  for (const auto& client : socket.Connections()) {
    // The socket's list may hold connections that are not connected; they get no row in the
    // status.
    if (!client->Connected()) continue;
    ClientStatus c;
    c.address = client->PeerAddress();
    c.port = client->PeerPort();
    c.since = client->Since();
    c.bytes_from = client->BytesFrom();
    c.bytes_to = client->BytesTo();
    c.queued_bytes = client->QueuedBytes();
    clients.push_back(std::move(c));
  }
}

}  // namespace

void AddClients(const io::ServerSocket& socket, EntryStatus& status) {
  status.bytes_from_clients += socket.BytesFromClients();
  status.bytes_to_clients += socket.BytesToClients();
  AddConnected(socket, status.clients);
}

void AddServerClients(const io::ServerSocket& socket, EntryStatus& status) {
  status.server_bytes_from_clients += socket.BytesFromClients();
  status.server_bytes_to_clients += socket.BytesToClients();
  AddConnected(socket, status.server_clients);
}

void TakeLater(std::optional<LastError>& last, const std::optional<LastError>& other) {
  // With equal times the error already in last stays; an empty other changes nothing, and an empty
  // last takes whatever other holds.
  if (other && (!last || other->time > last->time)) last = other;
}

void FillListener(const io::ServerSocket& socket, ListenerStatus& status) {
  const io::ListenerRules& rules = socket.Rules();
  status.port = socket.BoundPort();
  status.address = socket.BoundAddress().to_string();
  status.allow = rules.allow.Size();
  std::string rule;
  // Puts a comma before each part but the first: a limit of 2, exclusive and an idle count of 60
  // give "maxclients=2,exclusive,idle=60". A rule that is 0 or false adds no part.
  const auto add = [&rule](const std::string& part) { rule += (rule.empty() ? "" : ",") + part; };
  if (rules.max_clients != 0) add("maxclients=" + std::to_string(rules.max_clients));
  if (rules.exclusive) add("exclusive");
  if (rules.idle.count() != 0) add("idle=" + std::to_string(rules.idle.count()));
  status.rule = std::move(rule);
  status.refused_by_address = socket.RefusedByAddress();
  status.refused_over_limit = socket.RefusedOverLimit();
  status.replaced = socket.Replaced();
  status.closed_idle = socket.ClosedIdle();
  status.closed_no_longer_admitted = socket.ClosedNoLongerAdmitted();
}

}  // namespace ostrel
