#include "grid_table_view.h"

#include "fitted_text.h"
#include "grid_model.h"
#include "operator_texts.h"
#include "qt_text.h"
#include "window_layout.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace ostrel::configurator {

namespace {

TextWidth WidthIn(const QFontMetrics& metrics) {
  return [metrics](std::string_view text) { return metrics.horizontalAdvance(ToQString(text)); };
}

// Shows tip at the event's place, or hides a tip shown before.
void ShowTip(const QHelpEvent& event, const std::string& tip, QWidget* over) {
  if (tip.empty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(event.globalPos(), ToQString(tip), over);
  }
}

}  // namespace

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

void GridTableView::WatchHeaders() {
  horizontalHeader()->viewport()->installEventFilter(this);
  // The view's own fitting measures the rows on the screen only.
  disconnect(horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
  connect(horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this,
          [this](int logical) { FitColumn(logical + 1); });
}

int GridTableView::HeaderMargins() const {
  return 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
}

void GridTableView::FitColumn(int field) {
  const GridDocument& document = controller_.Document();
  std::vector<std::string> texts;
  for (int row = 1; row < document.RowCount(); ++row) texts.push_back(document.Cell(field, row));
  const int cells = FittedColumnWidth(texts, kWindowLayout.grid.text_margins, WidthIn(fontMetrics()));
  const int header = FittedColumnWidth({document.Cell(field, 0)}, HeaderMargins(),
                                       WidthIn(horizontalHeader()->fontMetrics()));
  // A cell's rectangle leaves the column's last pixel to the grid line.
  const int grid_line = showGrid() ? 1 : 0;
  setColumnWidth(field - 1, std::max(cells + grid_line, header));
}

bool GridTableView::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
  const auto& help = *static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help.pos());
  std::string tip;
  if (index.isValid()) {
    const CellPos cell = GridModel::CellOf(index);
    tip = FitText(controller_.Document().Cell(cell.column, cell.row),
                  visualRect(index).width() - kWindowLayout.grid.text_margins, WidthIn(fontMetrics()))
              .tip;
  }
  ShowTip(help, tip, viewport());
  return true;
}

bool GridTableView::eventFilter(QObject* watched, QEvent* event) {
  QHeaderView* header = horizontalHeader();
  if (watched != header->viewport() || event->type() != QEvent::ToolTip) {
    return QTableView::eventFilter(watched, event);
  }
  const auto& help = *static_cast<QHelpEvent*>(event);
  const int logical = header->logicalIndexAt(help.pos());
  std::string tip;
  if (logical >= 0) {
    const int field = logical + 1;
    const std::string cut = FitText(controller_.Document().Cell(field, 0), header->sectionSize(logical) - HeaderMargins(),
                                    WidthIn(header->fontMetrics()))
                                .tip;
    tip = operator_texts::HeaderTip(field, cut);
  }
  ShowTip(help, tip, header->viewport());
  return true;
}

}  // namespace ostrel::configurator
