#include "entry_table.h"

#include "tcp_target.h"

#include "table_file.h"

#include <system_error>

namespace ostrel {

namespace {

std::span<const std::int32_t> Lookup(const std::unordered_map<std::int32_t, std::vector<std::int32_t>>& index,
                                     std::int32_t port) {
  const auto it = index.find(port);
  if (it == index.end()) return {};
  return it->second;
}

}  // namespace

EntryTable::EntryTable() : slots_(1), lines_(1) {}

std::span<const std::int32_t> EntryTable::EntriesWithIncomingPort(std::int32_t port) const {
  return Lookup(by_incoming_port_, port);
}

std::span<const std::int32_t> EntryTable::TcpEntriesWithTcpPort(std::int32_t port) const {
  return Lookup(tcp_by_tcp_port_, port);
}

void EntryTable::Clear() {
  slots_.assign(1, TSootv{});
  lines_.assign(1, std::string());
  by_incoming_port_.clear();
  tcp_by_tcp_port_.clear();
}

void EntryTable::Append(TSootv entry, std::string line) {
  const auto k = static_cast<std::int32_t>(slots_.size());
  by_incoming_port_[entry.IncomingPort].push_back(k);
  if (entry.Kind == ekTcpConnection) tcp_by_tcp_port_[entry.TcpPort].push_back(k);
  slots_.push_back(std::move(entry));
  lines_.push_back(std::move(line));
}

TSootv ParseEntry(std::string_view line) {
  TSootv e;
  e.IncomingPort = StrToIntDef(GetField(line, kFieldIncomingPort), 0);
  e.ComTimeout = StrToIntDef(GetField(line, kFieldComTimeout), 0);
  e.Kind = StrToIntDef(GetField(line, kFieldKind), 0);
  if (e.Kind == ekComPort) {
    e.ComPortName = GetField(line, kFieldTarget);
  } else {
    // The port is what comes before the options (tcp_target.h).
    e.TcpPort = StrToIntDef(TcpPortTextOf(GetField(line, kFieldTarget)), 0);
  }
  e.Comment = GetField(line, kFieldComment);
  return e;
}

bool LoadConfig(EntryTable& table, const std::filesystem::path& file) {
  table.Clear();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (ec) throw std::system_error(ec, "cannot read " + file.string());
    return false;
  }
  for (const auto& line : SplitLines(ReadWholeFile(file))) table.Append(ParseEntry(line), std::string(line));
  return true;
}

}  // namespace ostrel
