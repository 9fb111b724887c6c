// A drop-down list with an editable text field that the window lays over one
// grid cell while the operator picks that cell's text.
#pragma once

#include <QComboBox>

class CellPicker : public QComboBox {
  Q_OBJECT

 public:
  explicit CellPicker(QWidget* parent);

 signals:
  // An item was chosen from the list, or the typed text confirmed with Enter.
  // Typing alone does not count, so that a name can be typed in full.
  void Changed();
  // The focus went to another widget of the window. Opening the list or
  // switching to another application does not count.
  void Exited();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};
