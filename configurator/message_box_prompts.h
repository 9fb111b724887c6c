// The operator prompts as modal message boxes.
#pragma once

#include "operator_prompts.h"

class MessageBoxPrompts : public OperatorPrompts {
 public:
  void ReportFailure(QWidget* window, const QString& message) override;
  CloseChoice AskSaveBeforeClose(QWidget* window) override;
};
