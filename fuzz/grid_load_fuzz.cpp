// The configurator's core loading a table file of any bytes: every line fills
// its row from the shared field reader, the kind picks its label, and saving
// writes back the very bytes of every kept field, which the service then
// reads as the same entry.
#include "entries/entry_table.h"
#include "fuzz_check.h"
#include "grid_document.h"
#include "operator_texts.h"
#include "table_file.h"
#include "table_io.h"
#include "table_reference.h"
#include "windows1251.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace {

using ostrel::fuzz::ReferenceGetField;
using ostrel::fuzz::ReferenceIntegerText;
using namespace ostrel::configurator;

// The grid reads and writes real files: each input goes into this process's
// own folder, in memory where the system offers it.
class ScratchFolder {
 public:
  ScratchFolder() {
    const std::filesystem::path shm = "/dev/shm";
    const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    dir_ = base / ("ostrel_fuzz_grid_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path operator/(const char* name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

const ScratchFolder& Scratch() {
  static const ScratchFolder folder;
  return folder;
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ostrel::kFieldKind;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table_file = Scratch() / "cnf_port.cfg";
  const auto saved_file = Scratch() / "saved.cfg";
  WriteBytes(table_file, text);

  GridDocument grid;
  const LoadOutcome loaded = LoadTableFile(grid, table_file, Windows1251());
  FUZZ_CHECK(!loaded.failure.has_value());
  FUZZ_CHECK(!grid.Modified());
  const auto lines = ostrel::fuzz::ReferenceSplitLines(text);
  FUZZ_CHECK(loaded.line_count == static_cast<int>(lines.size()));
  FUZZ_CHECK(grid.RowCount() == std::max<int>(GridDocument::kInitialRowCount, static_cast<int>(lines.size()) + 1));

  const TableEncoding encoding = grid.Encoding();
  std::vector<std::array<std::string, ostrel::kFieldCount>> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    for (const int field : {ostrel::kFieldIncomingPort, ostrel::kFieldComTimeout, ostrel::kFieldTarget,
                            ostrel::kFieldComment}) {
      FUZZ_CHECK(grid.Cell(field, row) == DecodeTableText(ReferenceGetField(line, field), encoding, Windows1251()));
    }
    const auto kind = ReferenceIntegerText(ReferenceGetField(line, kFieldKind)).value_or(ostrel::kKindTcp);
    const std::string_view label = kind == ostrel::kKindSerial ? operator_texts::kKindSerial
                                   : kind == ostrel::kKindTcp  ? operator_texts::kKindTcp
                                                               : std::string_view();
    FUZZ_CHECK(grid.Cell(kFieldKind, row) == label);
    if (!grid.Cell(ostrel::kFieldIncomingPort, row).empty() && !grid.Cell(ostrel::kFieldTarget, row).empty()) {
      kept.push_back({ReferenceGetField(line, ostrel::kFieldIncomingPort),
                      ReferenceGetField(line, ostrel::kFieldComTimeout),
                      std::to_string(kind == ostrel::kKindSerial ? ostrel::kKindSerial : ostrel::kKindTcp),
                      ReferenceGetField(line, ostrel::kFieldTarget), ReferenceGetField(line, ostrel::kFieldComment)});
    }
  }

  const auto composed = ComposeTable(grid, Windows1251());
  FUZZ_CHECK(std::holds_alternative<TableText>(composed));
  const TableText& table = std::get<TableText>(composed);
  FUZZ_CHECK(table.saved_rows.size() == kept.size());
  FUZZ_CHECK(!WriteTableFile(saved_file, table).has_value());
  if (kept.empty()) {
    FUZZ_CHECK(!std::filesystem::exists(saved_file));
    return 0;
  }
  ostrel::EntryTable saved;
  FUZZ_CHECK(ostrel::LoadConfig(saved, saved_file));
  FUZZ_CHECK(saved.EntryCount() == static_cast<std::int32_t>(kept.size()));
  std::ifstream in(saved_file, std::ios::binary);
  const std::string saved_text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto saved_lines = ostrel::SplitLines(saved_text);
  FUZZ_CHECK(saved_lines.size() == kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (int field = 1; field <= ostrel::kFieldCount; ++field) {
      FUZZ_CHECK(ostrel::GetField(saved_lines[i], field) == kept[i][static_cast<std::size_t>(field - 1)]);
    }
  }
  std::filesystem::remove(saved_file);
  return 0;
}
