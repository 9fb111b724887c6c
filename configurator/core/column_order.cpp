#include "column_order.h"

#include <algorithm>
#include <numeric>

namespace ostrel::configurator {

namespace {

bool IsPlace(int place) { return place >= 1 && place <= ColumnOrder::kCount; }

}  // namespace

ColumnOrder::ColumnOrder() { std::iota(fields_.begin(), fields_.end(), 1); }

int ColumnOrder::FieldAt(int place) const { return IsPlace(place) ? fields_[static_cast<std::size_t>(place - 1)] : 0; }

int ColumnOrder::PlaceOf(int field) const {
  const auto it = std::find(fields_.begin(), fields_.end(), field);
  return it == fields_.end() ? 0 : static_cast<int>(it - fields_.begin()) + 1;
}

void ColumnOrder::Move(int from, int to) {
  if (!IsPlace(from) || !IsPlace(to)) return;
  const auto begin = fields_.begin();
  if (from < to) {
    std::rotate(begin + from - 1, begin + from, begin + to);
  } else {
    std::rotate(begin + to - 1, begin + from - 1, begin + from);
  }
}

}  // namespace ostrel::configurator
