// What the window asks of the operator or tells them. The window reaches the
// operator only through this, so that tests can answer in their place.
#pragma once

#include <QString>

class QWidget;

class OperatorPrompts {
 public:
  enum class CloseChoice { kSave, kDiscard, kCancel };

  virtual ~OperatorPrompts() = default;
  // Tells the operator that something failed; returns when they have read it.
  virtual void ReportFailure(QWidget* window, const QString& message) = 0;
  // The table has unsaved edits and the window is closing.
  virtual CloseChoice AskSaveBeforeClose(QWidget* window) = 0;
};
