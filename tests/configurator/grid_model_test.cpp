// The grid document as a Qt item model, checked by Qt's own model tester
// while rows and columns are inserted, removed and moved through the
// standard calls and through the document.
#include "grid_model.h"
#include "table_io.h"
#include "temp_dir.h"
#include "windows1251.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <ostream>

namespace ostrel::test {

using namespace configurator;
namespace {

class GridModelTest : public ::testing::Test {
 protected:
  QString Cell(int row, int column) const { return model_.data(model_.index(row, column)).toString(); }
  QStringList Column(int column) const {
    QStringList cells;
    for (int row = 0; row < model_.rowCount(); ++row) cells << Cell(row, column);
    return cells;
  }
  void FillFirstColumn(int rows) {
    for (int row = 0; row < rows; ++row) model_.setData(model_.index(row, 0), QString::number(row + 1));
  }

  GridDocument document_;
  GridModel model_{document_, nullptr};
  // Fatal: any broken rule of the model aborts the test.
  QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(GridModelTest, ShowsTheDataRowsAndFieldsAndTheHeadersAsHeaders) {
  document_.SetCell(1, 0, "Входящий порт");
  document_.SetCell(1, 1, "4001");
  document_.SetCell(5, 1, "Котельная");
  EXPECT_EQ(model_.rowCount(), 19);
  EXPECT_EQ(model_.columnCount(), 5);
  EXPECT_EQ(model_.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Входящий порт"));
  EXPECT_EQ(model_.headerData(0, Qt::Vertical).toString(), QString());
  EXPECT_EQ(Cell(0, 0), QStringLiteral("4001"));
  EXPECT_EQ(Cell(0, 4), QStringLiteral("Котельная"));
  EXPECT_EQ(model_.IndexOf({5, 1}), model_.index(0, 4));
  EXPECT_EQ(GridModel::CellOf(model_.index(2, 3)), (CellPos{4, 3}));
}

TEST_F(GridModelTest, StandardRowCallsChangeTheDocument) {
  FillFirstColumn(5);
  ASSERT_TRUE(model_.insertRows(1, 2));
  EXPECT_EQ(document_.RowCount(), 22);
  EXPECT_EQ(Column(0).mid(0, 4), (QStringList{"1", "", "", "2"}));
  ASSERT_TRUE(model_.removeRows(0, 3));
  EXPECT_EQ(Column(0).mid(0, 2), (QStringList{"2", "3"}));
  EXPECT_FALSE(model_.removeRows(0, model_.rowCount() + 1));
  EXPECT_FALSE(model_.insertRows(-1, 1));
}

struct MoveCase {
  const char* name;
  int source;
  int count;
  int destination;
  bool moves;
  QStringList first_four;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class GridModelMoveTest : public GridModelTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(GridModelMoveTest, MoveRowsFollowsQtsRules) {
  FillFirstColumn(4);
  const auto& move = GetParam();
  EXPECT_EQ(model_.moveRows({}, move.source, move.count, {}, move.destination), move.moves);
  EXPECT_EQ(Column(0).mid(0, 4), move.first_four);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, GridModelMoveTest,
    ::testing::Values(MoveCase{"Down", 0, 1, 3, true, {"2", "3", "1", "4"}},
                      MoveCase{"Up", 3, 1, 0, true, {"4", "1", "2", "3"}},
                      MoveCase{"TwoRows", 0, 2, 4, true, {"3", "4", "1", "2"}},
                      MoveCase{"OntoItself", 1, 1, 1, false, {"1", "2", "3", "4"}},
                      MoveCase{"JustBelowItself", 1, 1, 2, false, {"1", "2", "3", "4"}},
                      MoveCase{"PastTheEnd", 0, 1, 20, false, {"1", "2", "3", "4"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridModelTest, ChangesMadeThroughTheDocumentReachTheViews) {
  QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
  QSignalSpy headers(&model_, &QAbstractItemModel::headerDataChanged);
  QSignalSpy reset(&model_, &QAbstractItemModel::modelReset);
  document_.SetCell(2, 3, "7");
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model_.index(2, 1));
  document_.SetCell(2, 0, "header");
  EXPECT_EQ(headers.size(), 1);
  document_.InsertRows(document_.RowCount(), 3);
  document_.RemoveRows(1, 2);
  document_.MoveRows(1, 2, 10);

  TempDir dir;
  WriteFile(dir / "cnf_port.cfg", "1;0;2;11;a;\r\n");
  ASSERT_FALSE(LoadTableFile(document_, dir / "cnf_port.cfg", Windows1251()).failure);
  EXPECT_EQ(reset.size(), 1);
  EXPECT_EQ(Cell(0, 4), QStringLiteral("a"));
}

}  // namespace
}  // namespace ostrel::test
