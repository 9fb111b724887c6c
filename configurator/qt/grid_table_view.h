// The grid's table view: keyboard movement as the editing controller directs
// it, word of every scroll or resize that moves cells on the screen, the
// whole text of a cell or header its column cuts off in a tip (with the
// target header's explanation), and a double click on the line after a
// column's header fitting the column to its widest text.
#pragma once

#include "editing_controller.h"

#include <QTableView>

#include <optional>

namespace ostrel::configurator {

class GridTableView : public QTableView {
  Q_OBJECT

 public:
  GridTableView(const EditingController& controller, QWidget* parent);

  // Call once the model is set: the headers exist then.
  void WatchHeaders();
  // The column of field (1 to 5) as wide as its widest text, header included.
  void FitColumn(int field);

 signals:
  // Cells moved on the screen: the view scrolled or changed size.
  void GeometryChanged();

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The movements the controller decides; the others stay Qt's.
  static std::optional<KeyMove> MoveOf(CursorAction action);
  // What a header's text needs beside it.
  int HeaderMargins() const;

  const EditingController& controller_;
};

}  // namespace ostrel::configurator
