// What the configurator asks of the operator or tells them in a box that
// waits for an answer. Front ends show these modally over their window; tests
// answer in the operator's place. All texts are UTF-8.
#pragma once

#include <string>

namespace ostrel::configurator {

class OperatorPrompts {
 public:
  enum class CloseChoice { kSave, kDiscard, kCancel };

  virtual ~OperatorPrompts() = default;
  // Tells the operator that something failed; returns when they have read it.
  virtual void ReportFailure(const std::string& message) = 0;
  // Tells the operator of something done that may not work as they meant,
  // one point a line; returns when they have read it.
  virtual void ReportWarnings(const std::string& message) = 0;
  // A question with the answers Yes and No (OperatorTexts' kYes, kNo); No is
  // the default, also for a box closed without an answer.
  virtual bool Confirm(const std::string& question) = 0;
  // The table has unsaved edits and the window is closing.
  virtual CloseChoice AskSaveBeforeClose() = 0;
};

}  // namespace ostrel::configurator
