// The configurator loading a table file of any bytes: every line fills its
// row from the shared field reader, the kind picks its label, and saving
// writes back the very bytes of every kept field, which the service then
// reads as the same entry.
#include "connection_grid.h"
#include "entry_table.h"
#include "fuzz_check.h"
#include "table_file.h"
#include "table_reference.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using ostrel::fuzz::ReferenceGetField;
using ostrel::fuzz::ReferenceIntegerText;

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
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table_file = Scratch() / "cnf_port.cfg";
  const auto saved_file = Scratch() / "saved.cfg";
  WriteBytes(table_file, text);

  ConnectionGrid grid;
  FUZZ_CHECK(!grid.LoadFromFile(table_file).has_value());
  FUZZ_CHECK(!grid.Modified());
  const auto lines = ostrel::fuzz::ReferenceSplitLines(text);
  FUZZ_CHECK(grid.RowCount() == std::max<int>(ConnectionGrid::kInitialRowCount, static_cast<int>(lines.size()) + 1));

  const TableEncoding encoding = grid.Encoding();
  std::vector<std::vector<std::string>> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    for (const int column : {1, 2, 4, 5}) {
      const std::string field = ReferenceGetField(line, column);
      FUZZ_CHECK(grid.Cell(column, row) == DecodeTableText(field, encoding));
    }
    const auto kind = ReferenceIntegerText(ReferenceGetField(line, 3)).value_or(2);
    const QString label = kind == 1 ? kKindLabelSerial : kind == 2 ? kKindLabelTcp : QString();
    FUZZ_CHECK(grid.Cell(3, row) == label);
    if (!grid.Cell(1, row).isEmpty() && !grid.Cell(4, row).isEmpty()) {
      kept.push_back({ReferenceGetField(line, 1), ReferenceGetField(line, 2), kind == 1 ? "1" : "2",
                      ReferenceGetField(line, 4), ReferenceGetField(line, 5)});
    }
  }

  FUZZ_CHECK(!grid.SaveToFile(saved_file).has_value());
  FUZZ_CHECK(!grid.Modified());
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
    for (int column = 1; column <= 5; ++column) {
      FUZZ_CHECK(ostrel::GetField(saved_lines[i], column) == kept[i][static_cast<std::size_t>(column - 1)]);
    }
  }
  std::filesystem::remove(saved_file);
  return 0;
}
