#include "cell_picker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>

CellPicker::CellPicker(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // The list stays as the window fills it, and a typed name stays exactly as
  // typed: no completion from the list.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  hide();
  connect(this, &QComboBox::activated, this, &CellPicker::Changed);
  connect(lineEdit(), &QLineEdit::returnPressed, this, &CellPicker::Changed);
}

void CellPicker::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Opening the list hands the focus to the list's own window, and not always
  // with the popup reason.
  const QWidget* now = QApplication::focusWidget();
  const bool into_own_list = now != nullptr && now->window() == view()->window();
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason && !into_own_list) {
    emit Exited();
  }
}
