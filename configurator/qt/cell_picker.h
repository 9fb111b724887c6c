// A drop-down list with an editable text field that the window lays over one
// grid cell while the operator picks that cell's text; or, without the text
// field, a list of choices whose closed field only says what it is for. It
// only reports what the operator does; the editing controller decides what
// that means. Typing while the list is open closes it and types into the
// field, so that Enter takes the text typed rather than an item.
#pragma once

#include "editing_controller.h"

#include <QComboBox>

#include <functional>

namespace ostrel::configurator {

class CellPicker : public QComboBox {
  Q_OBJECT

 public:
  // accepts_text judges each change of the typed text before it happens; a
  // picker without it has no text field.
  CellPicker(std::function<bool(const QString&)> accepts_text, QWidget* parent);

  // A picker shown beside this one: the focus moving into it, or into its
  // list, is no focus lost.
  void SetPartner(const CellPicker* partner) { partner_ = partner; }

 signals:
  // An item was clicked in the opened list, or taken from it with Enter.
  void ItemChosen(int index);
  void EnterPressed();
  void EscapePressed();
  // ↑ or ↓ while the list is closed.
  void ArrowPressed(KeyMove move);
  void TextEdited(const QString& text);
  // The focus went to another widget of the window. Opening the list or
  // switching to another application does not count.
  void FocusLost();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Whether the key is one the picker reports instead of acting on it.
  bool Intercept(const QKeyEvent& key);
  // Whether the focus is now in this picker's list or in the partner.
  bool FocusStaysWithThePickers() const;

  const CellPicker* partner_ = nullptr;
};

}  // namespace ostrel::configurator
