// The grid's cell editor: a line edit that reports every change of its text
// as the operator types, and shows at once what the grid kept of it.
#pragma once

#include <QStyledItemDelegate>

#include <functional>

class CellEditorDelegate : public QStyledItemDelegate {
 public:
  // Returns the text the cell kept.
  using EditTextHandler = std::function<QString(const QModelIndex& cell, const QString& text)>;

  CellEditorDelegate(EditTextHandler on_edit_text, QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;

 private:
  EditTextHandler on_edit_text_;
};
