#include "message_box_prompts.h"

#include <QMessageBox>
#include <QPushButton>

void MessageBoxPrompts::ReportFailure(QWidget* window, const QString& message) {
  QMessageBox::critical(window, window->windowTitle(), message);
}

OperatorPrompts::CloseChoice MessageBoxPrompts::AskSaveBeforeClose(QWidget* window) {
  QMessageBox box(QMessageBox::Question, window->windowTitle(),
                  QStringLiteral("Таблица соединений изменена. Сохранить изменения?"), QMessageBox::NoButton, window);
  // Named here rather than taken from Qt's translations, which may be missing.
  QPushButton* save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
  box.setDefaultButton(save);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == save) return CloseChoice::kSave;
  if (box.clickedButton() == discard) return CloseChoice::kDiscard;
  return CloseChoice::kCancel;
}
