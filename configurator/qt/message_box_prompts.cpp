#include "message_box_prompts.h"

#include "operator_texts.h"
#include "qt_text.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

namespace ostrel::configurator {

namespace {

// Buttons are named here rather than taken from Qt's translations, which may
// be missing.
QPushButton* AddButton(QMessageBox& box, std::string_view text, QMessageBox::ButtonRole role) {
  return box.addButton(ToQString(text), role);
}

QString Caption() { return ToQString(operator_texts::kCaption); }

// The box goes over the configurator's window, also while that window has not
// been activated yet (at start, a window manager may take its time).
QWidget* Window() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(widget) != nullptr && widget->isVisible()) return widget;
  }
  return nullptr;
}

}  // namespace

void MessageBoxPrompts::ReportFailure(const std::string& message) {
  QMessageBox::critical(Window(), Caption(), ToQString(message));
}

void MessageBoxPrompts::ReportWarnings(const std::string& message) {
  QMessageBox::warning(Window(), Caption(), ToQString(message));
}

bool MessageBoxPrompts::Confirm(const std::string& question) {
  QMessageBox box(QMessageBox::Warning, Caption(), ToQString(question), QMessageBox::NoButton,
                  Window());
  QPushButton* yes = AddButton(box, operator_texts::kYes, QMessageBox::YesRole);
  QPushButton* no = AddButton(box, operator_texts::kNo, QMessageBox::NoRole);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

OperatorPrompts::CloseChoice MessageBoxPrompts::AskSaveBeforeClose() {
  QMessageBox box(QMessageBox::Question, Caption(), ToQString(operator_texts::kSaveBeforeClose),
                  QMessageBox::NoButton, Window());
  QPushButton* save = AddButton(box, operator_texts::kSave, QMessageBox::AcceptRole);
  QPushButton* discard = AddButton(box, operator_texts::kDiscard, QMessageBox::DestructiveRole);
  QPushButton* cancel = AddButton(box, operator_texts::kCancel, QMessageBox::RejectRole);
  box.setDefaultButton(save);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == save) return CloseChoice::kSave;
  if (box.clickedButton() == discard) return CloseChoice::kDiscard;
  return CloseChoice::kCancel;
}

}  // namespace ostrel::configurator
