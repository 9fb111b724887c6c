#include "cell_picker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>
#include <QWheelEvent>

namespace ostrel::configurator {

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
  hide();
  connect(this, &QComboBox::activated, this, &CellPicker::ItemChosen);
  if (!accepts_text) return;
  setEditable(true);
  // The list stays as the window fills it, and a typed name stays exactly as
  // typed: no completion from the list.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  // A typed text that equals an item would otherwise come back as that item
  // chosen, on Enter and whenever the field loses the focus, even to the
  // settings picker beside it: typed text is reported as typed.
  disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
  disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
  lineEdit()->setValidator(new TextGuard(std::move(accepts_text), this));
  lineEdit()->installEventFilter(this);
  view()->installEventFilter(this);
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
  if (!isEditable() && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)) {
    emit EnterPressed();
    return true;
  }
  return false;
}

// The text field has the focus and sees the keys first; the open list sees
// them while it is open.
bool CellPicker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QComboBox::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == lineEdit() && Intercept(*key)) return true;
  const bool edits = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                     key->matches(QKeySequence::SelectAll) ||
                     (!key->text().isEmpty() && key->text().front().isPrint());
  if (watched == view() && lineEdit() != nullptr && edits) {
    hidePopup();
    QKeyEvent typed(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QApplication::sendEvent(lineEdit(), &typed);
    return true;
  }
  return QComboBox::eventFilter(watched, event);
}

void CellPicker::keyPressEvent(QKeyEvent* event) {
  if (Intercept(*event)) return;
  // A list without a text field would take Home, End, the page keys and
  // letters as a choice of item: only the keys that open the list go on.
  const bool opens_list = event->key() == Qt::Key_F4 || event->key() == Qt::Key_Space ||
                          ((event->modifiers() & Qt::AltModifier) &&
                           (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up));
  if (!isEditable() && !view()->isVisible() && !opens_list) return;
  QComboBox::keyPressEvent(event);
}

// The wheel over a closed list would choose items one after another.
void CellPicker::wheelEvent(QWheelEvent* event) {
  if (isEditable()) {
    QComboBox::wheelEvent(event);
  } else {
    event->ignore();
  }
}

bool CellPicker::FocusStaysWithThePickers() const {
  const QWidget* now = QApplication::focusWidget();
  if (now == nullptr) return false;
  // Opening the list hands the focus to the list's own window, and not always
  // with the popup reason.
  if (now->window() == view()->window()) return true;
  return partner_ != nullptr && partner_->isVisible() &&
         (now == partner_ || partner_->isAncestorOf(now) || now->window() == partner_->view()->window());
}

void CellPicker::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  if (isVisible() && event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason &&
      !FocusStaysWithThePickers()) {
    emit FocusLost();
  }
}

}  // namespace ostrel::configurator
