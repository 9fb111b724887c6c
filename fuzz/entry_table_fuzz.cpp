// Loading a table file of any bytes: every line becomes the entry that the
// reference readers give, and the port indexes list exactly the matching
// entries in ascending order.
#include "entries/entry_table.h"
#include "fuzz_check.h"
#include "table_file.h"
#include "table_reference.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using ostrel::fuzz::ReferenceGetField;
using ostrel::fuzz::ReferenceIntegerText;

std::int32_t ReferenceNumber(std::string_view line, std::int32_t n) {
  return ReferenceIntegerText(ReferenceGetField(line, n)).value_or(0);
}

void CheckEntry(const ostrel::TSootv& e, std::string_view line) {
  FUZZ_CHECK(e.IncomingPort == ReferenceNumber(line, ostrel::kFieldIncomingPort));
  FUZZ_CHECK(e.ComTimeout == ReferenceNumber(line, ostrel::kFieldComTimeout));
  FUZZ_CHECK(e.Kind == ReferenceNumber(line, ostrel::kFieldKind));
  if (e.Kind == ostrel::kKindSerial) {
    FUZZ_CHECK(e.ComPortName == ReferenceGetField(line, ostrel::kFieldTarget));
    FUZZ_CHECK(e.TcpPort == 0);
  } else {
    // The port is what comes before the Target's first comma; the options
    // follow it. A Target without one is the number it always was.
    const std::string target = ReferenceGetField(line, ostrel::kFieldTarget);
    FUZZ_CHECK(e.TcpPort == ReferenceIntegerText(target.substr(0, target.find(','))).value_or(0));
    FUZZ_CHECK(e.ComPortName.empty());
  }
  FUZZ_CHECK(e.Comment == ReferenceGetField(line, ostrel::kFieldComment));
}

std::vector<std::int32_t> Expected(const ostrel::EntryTable& table, bool tcp_side, std::int32_t port) {
  std::vector<std::int32_t> ks;
  for (std::int32_t k = 1; k <= table.EntryCount(); ++k) {
    const auto& e = table[k];
    if (!tcp_side && e.IncomingPort == port) ks.push_back(k);
    if (tcp_side && e.Kind == ostrel::kKindTcp && e.TcpPort == port) ks.push_back(k);
  }
  return ks;
}

// LoadConfig reads a file, so each input goes into one of this process's own.
class ScratchTable {
 public:
  ScratchTable() : dir_(std::filesystem::temp_directory_path() / ("ostrel_fuzz_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~ScratchTable() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path File() const { return dir_ / "cnf_port.cfg"; }

 private:
  std::filesystem::path dir_;
};

const std::filesystem::path& TableFile() {
  static const ScratchTable scratch;
  static const std::filesystem::path file = scratch.File();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(TableFile(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ostrel::EntryTable table;
  FUZZ_CHECK(ostrel::LoadConfig(table, TableFile()));

  const auto lines = ostrel::fuzz::ReferenceSplitLines(text);
  FUZZ_CHECK(table.EntryCount() == static_cast<std::int32_t>(lines.size()));
  std::set<std::int32_t> incoming_ports, tcp_ports;
  for (std::int32_t k = 1; k <= table.EntryCount(); ++k) {
    const std::string& line = lines[static_cast<std::size_t>(k - 1)];
    CheckEntry(table[k], line);
    const auto parsed = ostrel::ParseEntry(line);
    FUZZ_CHECK(parsed.IncomingPort == table[k].IncomingPort && parsed.Kind == table[k].Kind &&
               parsed.TcpPort == table[k].TcpPort && parsed.ComPortName == table[k].ComPortName &&
               parsed.Comment == table[k].Comment && parsed.ComTimeout == table[k].ComTimeout);
    incoming_ports.insert(table[k].IncomingPort);
    tcp_ports.insert(table[k].TcpPort);
  }
  for (const std::int32_t port : incoming_ports) {
    const auto found = table.EntriesWithIncomingPort(port);
    FUZZ_CHECK(std::vector<std::int32_t>(found.begin(), found.end()) == Expected(table, false, port));
  }
  for (const std::int32_t port : tcp_ports) {
    const auto found = table.TcpEntriesWithTcpPort(port);
    FUZZ_CHECK(std::vector<std::int32_t>(found.begin(), found.end()) == Expected(table, true, port));
  }
  // A port that no entry has finds nothing.
  std::int32_t absent = std::numeric_limits<std::int32_t>::min();
  while (incoming_ports.count(absent) != 0 || tcp_ports.count(absent) != 0) ++absent;
  FUZZ_CHECK(table.EntriesWithIncomingPort(absent).empty() && table.TcpEntriesWithTcpPort(absent).empty());

  table.Clear();
  FUZZ_CHECK(table.EntryCount() == 0);
  return 0;
}
