// The operator prompts as modal message boxes over the configurator's window.
#pragma once

#include "operator_prompts.h"

namespace ostrel::configurator {

class MessageBoxPrompts : public OperatorPrompts {
 public:
  void ReportFailure(const std::string& message) override;
  void ReportWarnings(const std::string& message) override;
  bool Confirm(const std::string& question) override;
  CloseChoice AskSaveBeforeClose() override;
};

}  // namespace ostrel::configurator
