// The grid's cell editor: a line edit whose every change goes to the editing
// controller as the operator types. A change the controller refuses never
// shows, so the text and the cursor stay as they were.
#pragma once

#include "editing_controller.h"

#include <QStyledItemDelegate>

namespace ostrel::configurator {

class CellEditorDelegate : public QStyledItemDelegate {
 public:
  CellEditorDelegate(EditingController& controller, QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // The cell holds each change already.
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

 private:
  EditingController& controller_;
};

}  // namespace ostrel::configurator
