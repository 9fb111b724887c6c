// Loading the table file into the grid document and writing the document
// back. Failures come back as the system's reason, in text.
#pragma once

#include "grid_document.h"
#include "legacy_code_page.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel::configurator {

struct LoadOutcome {
  // The system's reason when the file exists but cannot be read; the document
  // is then left as it was.
  std::optional<std::string> failure;
  // The lines the file held: each is an entry of the service.
  int line_count = 0;
};

// Fills the document from the file; a missing file leaves it as it is.
LoadOutcome LoadTableFile(GridDocument& document, const std::filesystem::path& file, const LegacyCodePage& code_page,
                          TableEncoding plain_text = TableEncoding::kUtf8);

// The file's new content: every data row with an incoming port and a target,
// in grid order, each field in the table's encoding.
struct TableText {
  std::string bytes;
  // The rows written, in order: row saved_rows[n] becomes entry n + 1.
  std::vector<int> saved_rows;
  // Rows with some text that lack the incoming port or the target.
  std::vector<int> skipped_rows;
};

// A cell holding a character the table's encoding cannot write.
struct UnwritableCell {
  CellPos cell;
};

std::variant<TableText, UnwritableCell> ComposeTable(const GridDocument& document, const LegacyCodePage& code_page);

// Whether a data row is saved: it has an incoming port and a target.
bool RowIsSaved(const GridDocument& document, int row);
// The line a saved row becomes, without its line break, in the table's
// encoding; an unwritable cell when the encoding cannot write one.
std::variant<std::string, UnwritableCell> ComposeLine(const GridDocument& document, int row,
                                                      const LegacyCodePage& code_page);

// Replaces the file with text in one step, or removes it when text holds no
// entry. Returns the system's reason on failure; the old file then stays.
std::optional<std::string> WriteTableFile(const std::filesystem::path& file, const TableText& text);

}  // namespace ostrel::configurator
