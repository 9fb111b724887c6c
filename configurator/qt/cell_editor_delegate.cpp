#include "cell_editor_delegate.h"

#include "grid_model.h"
#include "qt_text.h"

#include <QLineEdit>
#include <QValidator>

namespace ostrel::configurator {

namespace {

// Asks the controller about each change before the editor shows it.
class EditGuard : public QValidator {
 public:
  EditGuard(EditingController& controller, QLineEdit* editor)
      : QValidator(editor), controller_(controller), editor_(editor) {}
  State validate(QString& input, int&) const override {
    return controller_.EditTextAcceptable(ToUtf8(editor_->text()), ToUtf8(input)) ? Acceptable : Invalid;
  }

 private:
  EditingController& controller_;
  QLineEdit* editor_;
};

}  // namespace

CellEditorDelegate::CellEditorDelegate(EditingController& controller, QObject* parent)
    : QStyledItemDelegate(parent), controller_(controller) {}

QWidget* CellEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
  controller_.EditStarted(GridModel::CellOf(index));
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  editor->setValidator(new EditGuard(controller_, editor));
  connect(editor, &QLineEdit::textEdited, editor, [this, editor](const QString& text) {
    const QString kept = ToQString(controller_.EditTextChanged(ToUtf8(text)));
    if (kept != text) editor->setText(kept);
  });
  return editor;
}

// The cell changes with each edit while the editor is open; setting the same
// text again would move the cursor to the end.
void CellEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  const QString text = index.data(Qt::EditRole).toString();
  if (line->text() != text) line->setText(text);
}

}  // namespace ostrel::configurator
