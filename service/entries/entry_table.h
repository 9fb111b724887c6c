// The connection table in memory: one TSootv per line of the table file,
// numbered from 1 in file order, and an index from port to entry numbers so
// that the relay finds its targets in constant time however long the table.
#pragma once

#include "table_file.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel {

enum EntryKind : std::int32_t { ekComPort = kKindSerial, ekTcpConnection = kKindTcp };

struct TSootv {
  std::string Comment;
  std::string ComPortName;  // set when Kind is ekComPort
  std::int32_t IncomingPort = 0;
  std::int32_t TcpPort = 0;  // set when Kind is not ekComPort
  std::int32_t ComTimeout = 0;
  std::int32_t Kind = 0;
};

class EntryTable {
 public:
  EntryTable();

  // Entries occupy slots 1..EntryCount(); slot 0 is never used.
  std::int32_t EntryCount() const { return static_cast<std::int32_t>(slots_.size()) - 1; }
  const TSootv& operator[](std::int32_t k) const { return slots_[static_cast<std::size_t>(k)]; }

  // Entry numbers, ascending, whose IncomingPort equals port.
  std::span<const std::int32_t> EntriesWithIncomingPort(std::int32_t port) const;
  // Entry numbers, ascending, of TCP entries whose TcpPort equals port.
  std::span<const std::int32_t> TcpEntriesWithTcpPort(std::int32_t port) const;

  // Entry k's line of the table file, as it stands.
  const std::string& LineOf(std::int32_t k) const { return lines_[static_cast<std::size_t>(k)]; }

  void Clear();
  void Append(TSootv entry, std::string line = {});

 private:
  std::vector<TSootv> slots_;
  std::vector<std::string> lines_;
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> by_incoming_port_;
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> tcp_by_tcp_port_;
};

// Fills the table from the file, one entry per line, with no upper bound.
// Returns false when the file does not exist; throws std::system_error when it
// exists but cannot be read.
bool LoadConfig(EntryTable& table, const std::filesystem::path& file);

// Fills one entry from one line of the table file.
TSootv ParseEntry(std::string_view line);

}  // namespace ostrel
