/*
 * Decides whether the current row's serial device can be searched, and words the answer for the
 * operator. ScanOfferFor checks the row, then the service, then the devices named by running
 * entries, and stops at the first obstacle; ScanHint turns the result into text. The order
 * matters, since the entries tell nothing until the service is known to run and to list them.
 */
#include "scan_offer.h"

#include "line_settings.h"
#include "operator_texts.h"
#include "row_live_state.h"
#include "table_file.h"

#include <algorithm>

namespace ostrel::configurator {

namespace {

std::string_view WithoutLeadingBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Windows names a device in any case. On Linux two names that differ only
// in case are rare enough that the service, which knows, may decide them.
bool SameDevice(std::string_view a, std::string_view b) {
  // Folds only A to Z, whatever the locale: "com3" matches "COM3", and other bytes must be equal.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The device a running entry's line names, if it is a serial entry's.
std::optional<std::string_view> EntryDevice(std::string_view line, std::string& field) {
  // A kind that is not a number reads as 0 through the default.
  if (StrToIntDef(GetField(line, kFieldKind), 0) != kKindSerial) return std::nullopt;
  // The caller lends field as storage because the result is a view that may point into it; it must
  // outlive the use of the result.
  field = GetField(line, kFieldTarget);
  return PortNameOf(field);
}

}  // namespace

ScanOffer ScanOfferFor(const GridDocument& document, const LegacyCodePage& code_page, std::optional<int> current_row,
                       const ServiceStatus& status) {
  ScanOffer offer;
  // This and the next two early returns leave block at its default.
  if (!current_row || !document.IsDataRow(*current_row)) return offer;
  const int row = *current_row;
  offer.row = row;
  if (document.Cell(kFieldKind, row) != operator_texts::kKindSerial) return offer;
  const std::string_view device = PortNameOf(WithoutLeadingBlanks(document.Cell(kFieldTarget, row)));
  if (device.empty()) return offer;
  offer.device = device;
  if (status.reach != ServiceReach::kRunning || !status.service.entries_known) {
    offer.block = ScanBlock::kNoService;
    return offer;
  }
  const auto& entries = status.service.entries;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    std::string field;
    const auto held = EntryDevice(entries[e].line, field);
    // Only the running table counts. An entry holds its device whatever its port's state, while
    // another grid row naming the same device blocks nothing.
    if (!held || !SameDevice(*held, device)) continue;
    offer.block = ScanBlock::kDeviceHeld;
    offer.holder_entry = entries[e].number;
    const auto match = MatchRows(RowLines(document, code_page), entries);
    for (std::size_t r = 0; r < match.size(); ++r) {
      // The holder is found by its line, not its number. If that row was edited since the apply,
      // nothing matches and holder_row is left unset.
      if (match[r] == e) offer.holder_row = static_cast<int>(r);
    }
    return offer;
  }
  offer.block = ScanBlock::kNone;
  return offer;
}

std::string ScanHint(const ScanOffer& offer) {
  const std::string find = "Найти устройства";
  switch (offer.block) {
    case ScanBlock::kNone: return find + " на " + offer.device + " (строка " + std::to_string(offer.row) + ")";
    case ScanBlock::kNoSerialRow: return find + ": выберите строку СОМ-порта";
    case ScanBlock::kNoService: return find + ": поиск ведёт сервис, а он не запущен или не отвечает";
    case ScanBlock::kDeviceHeld: {
      // The operator's own row is tested first. With row 3 chosen, holder row 3 reads as this row
      // and 5 as row 5; 0, the header's index, means no row matched, so the entry's number is
      // given.
      const std::string holder = offer.holder_row == offer.row ? "этой строкой"
                                 : offer.holder_row != 0       ? "строкой " + std::to_string(offer.holder_row)
                                                               : "записью " + std::to_string(offer.holder_entry);
      return find + ": " + offer.device + " занят " + holder +
             " работающей таблицы; искать можно только на свободном устройстве";
    }
  }
  return find;
}

}  // namespace ostrel::configurator
