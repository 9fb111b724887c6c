// Columns dragged into another order on the screen: each stays its field,
// for every order the five columns can take.
#include "column_order.h"
#include "controller_fixture.h"
#include "table_file.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <ostream>

namespace ostrel::test {

using namespace configurator;
namespace {

using Fields = std::array<int, ColumnOrder::kCount>;

// Places count from 1 and the array from 0, hence the shift by one.
Fields FieldsOf(const ColumnOrder& order) {
  Fields fields{};
  for (int place = 1; place <= ColumnOrder::kCount; ++place) fields[place - 1] = order.FieldAt(place);
  return fields;
}

// The last member lists the field numbers from left to right after the move.
struct MoveCase {
  const char* name;
  int from;
  int to;
  Fields after;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class ColumnMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(ColumnMoveTest, TheDraggedColumnTakesItsNewPlace) {
  ColumnOrder order;
  order.Move(GetParam().from, GetParam().to);
  EXPECT_EQ(FieldsOf(order), GetParam().after);
  // PlaceOf must undo FieldAt at each place; if the two drifted apart, clicks and edits would
  // reach the wrong field.
  for (int place = 1; place <= ColumnOrder::kCount; ++place) EXPECT_EQ(order.PlaceOf(order.FieldAt(place)), place);
}

// A move takes the column out and inserts it at the target, and those between shift by one; it is
// no swap. From 5 to 3 turns 1 2 3 4 5 into 1 2 5 3 4. Place 0 is the fixed column and 6 lies past
// the five, so such moves leave the order alone.
INSTANTIATE_TEST_SUITE_P(Moves, ColumnMoveTest,
                         ::testing::Values(MoveCase{"CommentTwoPlacesLeft", 5, 3, {1, 2, 5, 3, 4}},
                                           MoveCase{"FirstToLast", 1, 5, {2, 3, 4, 5, 1}},
                                           MoveCase{"LastToFirst", 5, 1, {5, 1, 2, 3, 4}},
                                           MoveCase{"Neighbours", 3, 4, {1, 2, 4, 3, 5}},
                                           MoveCase{"OntoItself", 2, 2, {1, 2, 3, 4, 5}},
                                           MoveCase{"FromTheFixedColumn", 0, 3, {1, 2, 3, 4, 5}},
                                           MoveCase{"PastTheLastColumn", 2, 6, {1, 2, 3, 4, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColumnOrderTest, TheFixedColumnAndPlacesOutsideTheGridNameNoField) {
  const ColumnOrder order;
  // 0 serves as the answer for "no field" and "no place", which is why real fields and places
  // start at 1.
  EXPECT_EQ(order.FieldAt(0), 0);
  EXPECT_EQ(order.PlaceOf(0), 0);
  EXPECT_EQ(order.FieldAt(6), 0);
  EXPECT_EQ(order.PlaceOf(6), 0);
}

// One order of the fields on the screen, named by its fields: Fields54321.
struct OrderCase {
  Fields fields;
  std::string Name() const {
    std::string name = "Fields";
    for (const int field : fields) name += std::to_string(field);
    return name;
  }
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.Name(); }

// Starts from the sorted order, as next_permutation returns false once it wraps round to it; a
// later start would lose orders. The do loop keeps the sorted order itself in the list, giving 5!
// = 120.
std::vector<OrderCase> EveryOrder() {
  Fields fields{};
  std::iota(fields.begin(), fields.end(), 1);
  std::vector<OrderCase> orders;
  do {
    orders.push_back({fields});
  } while (std::next_permutation(fields.begin(), fields.end()));
  return orders;
}

// A table whose every line comes back as it was: Windows-1251 text, a byte
// that is no character, an empty time-out, settings and gateway options.
const std::string kTable =
    "4001;0;1;COM3,19200E81,modbus-rtu,timeout=500;\xEA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF;\r\n"
    "4002;;2;5002;\x98 hall;\r\n"
    "4003;250;1;/dev/ttyUSB0;;\r\n";

// The parameter comes through WithParamInterface because ControllerTest is already a test fixture;
// TestWithParam would add a second Test base.
class EveryColumnOrderTest : public ControllerTest, public ::testing::WithParamInterface<OrderCase> {
 protected:
  // Drags the columns one by one until they show in the wanted order.
  void DragInto(const Fields& wanted) {
    // Places are settled from the left, so a later drag never disturbs an earlier one. For 5 4 3 2
    // 1 the steps are 5 1 2 3 4, 5 4 1 2 3, 5 4 3 1 2 and 5 4 3 2 1. The place is looked up anew
    // each time, since every drag shifts other columns.
    for (int place = 1; place <= ColumnOrder::kCount; ++place) {
      const int from = controller_.Columns().PlaceOf(wanted[place - 1]);
      if (from != place) controller_.ColumnDragged(from, place);
    }
  }
};

TEST_P(EveryColumnOrderTest, TheTableIsSavedByFieldAndEveryRuleFollowsItsField) {
  const Fields& order = GetParam().fields;
  Open(kTable);
  DragInto(order);
  ASSERT_EQ(FieldsOf(controller_.Columns()), order);
  EXPECT_EQ(FieldsOf(view_.columns), order) << "the window shows the order the controller keeps";
  EXPECT_FALSE(controller_.Document().Modified()) << "a column's place is no edit";
  // Saving right after the drags shows that the file keeps its field order whatever the screen
  // shows.
  ASSERT_TRUE(controller_.SavePressed());
  EXPECT_EQ(ReadFile(Table()), kTable);

  // The pickers open over their fields.
  Select(ostrel::kFieldKind, 2);
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->kind, PickerKind::kKind);
  EXPECT_EQ(view_.picker->text, kTcp);
  Select(ostrel::kFieldTarget, 1);
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->kind, PickerKind::kPort);
  Select(ostrel::kFieldComment, 1);
  EXPECT_FALSE(view_.picker);

  // The numeric guard stays on the port and the time-out.
  EXPECT_EQ(Edit(ostrel::kFieldIncomingPort, 2, "4002a"), "4002");
  controller_.EditFinished();
  EXPECT_EQ(Edit(ostrel::kFieldComTimeout, 3, "250x"), "250");
  controller_.EditFinished();
  EXPECT_EQ(Edit(ostrel::kFieldComment, 3, "x1"), "x1");
  controller_.EditFinished();

  // Tab walks the places on the screen, over the narrow time-out.
  view_.illegible = {ostrel::kFieldComTimeout};
  std::vector<int> walked;
  // A cell names its field, not its place, so the walk starts from the field shown leftmost.
  CellPos cell{controller_.Columns().FieldAt(1), 1};
  // The walk must not begin on the time-out, which Tab skips; if it is leftmost, start one step
  // further.
  if (cell.column == ostrel::kFieldComTimeout) cell = controller_.KeyboardTarget(cell, KeyMove::kNext);
  for (; cell.row == 1; cell = controller_.KeyboardTarget(cell, KeyMove::kNext)) walked.push_back(cell.column);
  std::vector<int> shown(order.begin(), order.end());
  std::erase(shown, ostrel::kFieldComTimeout);
  EXPECT_EQ(walked, shown);
  EXPECT_EQ(cell, (CellPos{shown.front(), 2})) << "the row's last place leads to the next row's first";

  // Only the edited field changes.
  ASSERT_TRUE(controller_.SavePressed());
  std::string edited = kTable;
  // 14 is the length of the text searched for; the comment goes between its two semicolons.
  edited.replace(edited.find("/dev/ttyUSB0;;"), 14, "/dev/ttyUSB0;x1;");
  EXPECT_EQ(ReadFile(Table()), edited);
}

INSTANTIATE_TEST_SUITE_P(Orders, EveryColumnOrderTest, ::testing::ValuesIn(EveryOrder()),
                         [](const auto& info) { return info.param.Name(); });

TEST_F(ControllerTest, DraggingAColumnClosesThePickerAndKeepsTheRowsAsTheyWere) {
  Open(kTable);
  Select(ostrel::kFieldKind, 1);
  ASSERT_TRUE(view_.picker);
  controller_.ColumnDragged(5, 3);
  EXPECT_FALSE(view_.picker) << "its cell moved on the screen";
  // The table's byte 0x98 is shown as U+0098, two bytes in UTF-8, so it can be turned back into
  // the same byte on saving.
  EXPECT_EQ(Cell(ostrel::kFieldComment, 2), "\xC2\x98 hall");
  EXPECT_EQ(Cell(ostrel::kFieldKind, 2), kTcp);
  // The current cell is kept by field, so it needs no change when a column moves.
  EXPECT_EQ(controller_.CurrentCell(), (CellPos{ostrel::kFieldKind, 1}));
}

}  // namespace
}  // namespace ostrel::test
