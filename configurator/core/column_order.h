// Where the window shows each field's column. The operator may drag the
// columns into any order to read them side by side; a column stays its
// field wherever it shows, so the save, the pickers, the numeric guard and
// the widths follow the field, never the place. Places and fields are 1 to
// 5, the fixed column 0 stays first.
#pragma once

#include "grid_document.h"

#include <array>

namespace ostrel::configurator {

class ColumnOrder {
 public:
  static constexpr int kCount = GridDocument::kColumnCount - 1;

  // Every field in its own place.
  ColumnOrder();

  // The field shown at a place; 0 for the fixed column's place 0 and for any
  // place outside the grid.
  int FieldAt(int place) const;
  // The place of a field; 0 for the fixed column and anything outside.
  int PlaceOf(int field) const;
  // The column at place from takes place to; those between move one place
  // towards from. Places outside 1 to 5 change nothing.
  void Move(int from, int to);

  friend bool operator==(const ColumnOrder&, const ColumnOrder&) = default;

 private:
  // fields_[p - 1] is the field at place p.
  std::array<int, kCount> fields_;
};

}  // namespace ostrel::configurator
