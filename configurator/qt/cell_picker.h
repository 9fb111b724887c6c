// A drop-down list with an editable text field that the window lays over one
// grid cell while the operator picks that cell's text. It only reports what
// the operator does; the editing controller decides what that means.
#pragma once

#include "editing_controller.h"

#include <QComboBox>

#include <functional>

class CellPicker : public QComboBox {
  Q_OBJECT

 public:
  // accepts_text judges each change of the typed text before it happens.
  CellPicker(std::function<bool(const QString&)> accepts_text, QWidget* parent);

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

 private:
  // Whether the key is one the picker reports instead of acting on it.
  bool Intercept(const QKeyEvent& key);
};
