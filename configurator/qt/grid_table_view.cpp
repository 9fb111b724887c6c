#include "grid_table_view.h"

#include "grid_model.h"

std::optional<KeyMove> GridTableView::MoveOf(CursorAction action) {
  switch (action) {
    case MoveLeft: return KeyMove::kLeft;
    case MoveRight: return KeyMove::kRight;
    case MoveUp: return KeyMove::kUp;
    case MoveDown: return KeyMove::kDown;
    case MoveNext: return KeyMove::kNext;
    case MovePrevious: return KeyMove::kPrevious;
    default: return std::nullopt;
  }
}

GridTableView::GridTableView(const EditingController& controller, QWidget* parent)
    : QTableView(parent), controller_(controller) {}

QModelIndex GridTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = currentIndex();
  const auto move = MoveOf(action);
  auto* grid = qobject_cast<GridModel*>(model());
  if (!move || !current.isValid() || grid == nullptr) return QTableView::moveCursor(action, modifiers);
  return grid->IndexOf(controller_.KeyboardTarget(GridModel::CellOf(current), *move));
}

void GridTableView::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  emit GeometryChanged();
}

void GridTableView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  emit GeometryChanged();
}
