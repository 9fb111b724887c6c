#include "table_io.h"

#include "file_replace.h"
#include "operator_texts.h"
#include "table_file.h"

#include <algorithm>
#include <system_error>

namespace ostrel::configurator {

namespace {

namespace fs = std::filesystem;

// Any kind text that does not convert reads as a TCP entry.
constexpr std::int32_t kKindFallback = ostrel::kKindTcp;

std::string Reason(const std::error_code& error) { return error.message(); }

}  // namespace

LoadOutcome LoadTableFile(GridDocument& document, const fs::path& file, const LegacyCodePage& code_page,
                          TableEncoding plain_text) {
  std::error_code error;
  const bool exists = fs::exists(file, error);
  if (error) return {Reason(error)};
  if (!exists) return {};
  std::string content;
  try {
    content = ostrel::ReadWholeFile(file);
  } catch (const std::system_error& e) {
    return {Reason(e.code())};
  }
  // Like the line reader, the encoding looks only at the text before a NUL.
  content.resize(std::min(content.size(), content.find('\0')));
  const TableEncoding encoding = DetectTableEncoding(content, plain_text);
  const std::vector<std::string> lines = ostrel::SplitLines(content);

  std::vector<GridDocument::Row> rows(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    GridDocument::Row& row = rows[i];
    const std::string& line = lines[i];
    for (const int field : {ostrel::kFieldIncomingPort, ostrel::kFieldComTimeout, ostrel::kFieldTarget,
                            ostrel::kFieldComment}) {
      std::string bytes = ostrel::GetField(line, field);
      row[static_cast<std::size_t>(field)] = {DecodeTableText(bytes, encoding, code_page), std::move(bytes)};
    }
    // Any other kind leaves the cell empty.
    switch (ostrel::StrToIntDef(ostrel::GetField(line, ostrel::kFieldKind), kKindFallback)) {
      case ostrel::kKindSerial: row[ostrel::kFieldKind].text = operator_texts::kKindSerial; break;
      case ostrel::kKindTcp: row[ostrel::kFieldKind].text = operator_texts::kKindTcp; break;
      default: break;
    }
  }
  document.LoadRows(std::move(rows), encoding);
  return {std::nullopt, static_cast<int>(lines.size())};
}

bool RowIsSaved(const GridDocument& document, int row) {
  return !document.Cell(ostrel::kFieldIncomingPort, row).empty() && !document.Cell(ostrel::kFieldTarget, row).empty();
}

std::variant<std::string, UnwritableCell> ComposeLine(const GridDocument& document, int row,
                                                      const LegacyCodePage& code_page) {
  std::string line;
  for (int field = 1; field <= ostrel::kFieldCount; ++field) {
    if (field == ostrel::kFieldKind) {
      const bool serial = document.Cell(field, row) == operator_texts::kKindSerial;
      line += std::to_string(serial ? ostrel::kKindSerial : ostrel::kKindTcp) + ';';
      continue;
    }
    const GridCell& cell = document.CellAt(field, row);
    auto bytes = cell.file_bytes ? cell.file_bytes : EncodeTableText(cell.text, document.Encoding(), code_page);
    if (!bytes) return UnwritableCell{{field, row}};
    line += *bytes + ';';
  }
  return line;
}

std::variant<TableText, UnwritableCell> ComposeTable(const GridDocument& document, const LegacyCodePage& code_page) {
  TableText table;
  for (int r = 1; r < document.RowCount(); ++r) {
    if (!RowIsSaved(document, r)) {
      if (!document.RowIsBlank(r)) table.skipped_rows.push_back(r);
      continue;
    }
    auto line = ComposeLine(document, r, code_page);
    if (auto* unwritable = std::get_if<UnwritableCell>(&line)) return *unwritable;
    table.bytes += std::get<std::string>(line) + "\r\n";
    table.saved_rows.push_back(r);
  }
  return table;
}

std::optional<std::string> WriteTableFile(const fs::path& file, const TableText& text) {
  try {
    if (text.saved_rows.empty()) {
      RemoveTableFile(file);
    } else {
      ReplaceFileContents(file, text.bytes);
    }
  } catch (const std::system_error& e) {
    return Reason(e.code());
  }
  return std::nullopt;
}

}  // namespace ostrel::configurator
