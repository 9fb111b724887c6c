#include "cell_picker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

namespace {

// Refuses a typed text before the field shows it, so that text and cursor
// stay as they were.
class TextGuard : public QValidator {
 public:
  TextGuard(std::function<bool(const QString&)> accepts, QObject* parent)
      : QValidator(parent), accepts_(std::move(accepts)) {}
  State validate(QString& input, int&) const override { return accepts_(input) ? Acceptable : Invalid; }

 private:
  std::function<bool(const QString&)> accepts_;
};

}  // namespace

CellPicker::CellPicker(std::function<bool(const QString&)> accepts_text, QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // The list stays as the window fills it, and a typed name stays exactly as
  // typed: no completion from the list.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  lineEdit()->setValidator(new TextGuard(std::move(accepts_text), this));
  lineEdit()->installEventFilter(this);
  hide();
  connect(this, &QComboBox::activated, this, &CellPicker::ItemChosen);
  connect(lineEdit(), &QLineEdit::returnPressed, this, &CellPicker::EnterPressed);
  connect(lineEdit(), &QLineEdit::textEdited, this, &CellPicker::TextEdited);
}

// Alt+↓ and F4 open the list as usual; while it is open, the arrows move its
// highlight.
bool CellPicker::Intercept(const QKeyEvent& key) {
  if (view()->isVisible()) return false;
  const bool plain = !(key.modifiers() & (Qt::AltModifier | Qt::ControlModifier));
  if (plain && (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down)) {
    emit ArrowPressed(key.key() == Qt::Key_Up ? KeyMove::kUp : KeyMove::kDown);
    return true;
  }
  if (key.key() == Qt::Key_Escape) {
    emit EscapePressed();
    return true;
  }
  return false;
}

// The text field has the focus and sees the keys first.
bool CellPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress && Intercept(*static_cast<QKeyEvent*>(event))) {
    return true;
  }
  return QComboBox::eventFilter(watched, event);
}

void CellPicker::keyPressEvent(QKeyEvent* event) {
  if (!Intercept(*event)) QComboBox::keyPressEvent(event);
}

void CellPicker::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Opening the list hands the focus to the list's own window, and not always
  // with the popup reason.
  const QWidget* now = QApplication::focusWidget();
  const bool into_own_list = now != nullptr && now->window() == view()->window();
  if (isVisible() && event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason &&
      !into_own_list) {
    emit FocusLost();
  }
}
