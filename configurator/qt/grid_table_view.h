// The grid's table view: keyboard movement as the editing controller directs
// it, and word of every scroll or resize that moves cells on the screen.
#pragma once

#include "editing_controller.h"

#include <QTableView>

#include <optional>

class GridTableView : public QTableView {
  Q_OBJECT

 public:
  GridTableView(const EditingController& controller, QWidget* parent);

 signals:
  // Cells moved on the screen: the view scrolled or changed size.
  void GeometryChanged();

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The movements the controller decides; the others stay Qt's.
  static std::optional<KeyMove> MoveOf(CursorAction action);

  const EditingController& controller_;
};
