#include "cell_editor_delegate.h"

#include <QLineEdit>

CellEditorDelegate::CellEditorDelegate(EditTextHandler on_edit_text, QObject* parent)
    : QStyledItemDelegate(parent), on_edit_text_(std::move(on_edit_text)) {}

QWidget* CellEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  const QPersistentModelIndex cell(index);
  connect(editor, &QLineEdit::textEdited, editor, [this, cell, editor](const QString& text) {
    if (!cell.isValid()) return;
    const QString kept = on_edit_text_(cell, text);
    if (kept != text) editor->setText(kept);
  });
  return editor;
}

// The grid writes each edit back into the cell while the editor is open;
// setting the same text again would move the cursor to the end.
void CellEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  const QString text = index.data(Qt::EditRole).toString();
  if (line->text() != text) line->setText(text);
}
