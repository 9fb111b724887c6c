// Whether the current row's device may be searched for its slaves, and if
// not, why. The search runs in the service, on a device that no entry of its
// running table holds (their masters use those), the row's own entry
// included: a row already applied must leave the table first. The service
// decides in the end; this only keeps the button off where it would refuse.
#pragma once

#include "grid_document.h"
#include "legacy_code_page.h"
#include "running_service.h"

#include <optional>
#include <string>

namespace ostrel::configurator {

enum class ScanBlock {
  kNone,
  kNoSerialRow,  // the current row is no serial entry with a device's name
  kNoService,    // the service's state is not known: it is not running, or not reached
  kDeviceHeld,   // an entry of the running table holds the device
};

struct ScanOffer {
  ScanBlock block = ScanBlock::kNoSerialRow;
  int row = 0;
  std::string device;  // the name before the Target's first comma
  // kDeviceHeld: the running entry's number, and the grid row that is that
  // entry (0 when no row is).
  int holder_entry = 0;
  int holder_row = 0;
  friend bool operator==(const ScanOffer&, const ScanOffer&) = default;
};

ScanOffer ScanOfferFor(const GridDocument& document, const LegacyCodePage& code_page, std::optional<int> current_row,
                       const ServiceStatus& status);

// The button's hint: what it does on this row, or why it is off.
std::string ScanHint(const ScanOffer& offer);

}  // namespace ostrel::configurator
