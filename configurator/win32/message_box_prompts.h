// The operator's questions and failure reports as message boxes over the
// configurator's window.
#pragma once

#include "operator_prompts.h"

#include <windows.h>

namespace ostrel::configurator {

class MessageBoxPrompts : public OperatorPrompts {
 public:
  // The boxes belong to window, so they stay above it and block it.
  void SetOwner(HWND window) { owner_ = window; }

  void ReportFailure(const std::string& message) override;
  void ReportWarnings(const std::string& message) override;
  bool Confirm(const std::string& question) override;
  CloseChoice AskSaveBeforeClose() override;

 private:
  int Show(const std::string& text, UINT style);

  HWND owner_ = nullptr;
};

}  // namespace ostrel::configurator
