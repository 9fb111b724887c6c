// Prompts for window tests: every failure and warning the window reports is
// recorded, every question is answered yes, and a close discards unsaved
// edits.
#pragma once

#include "operator_prompts.h"

#include <QString>
#include <QStringList>

#include <string>

namespace ostrel::test {

using namespace configurator;

class RecordingPrompts : public OperatorPrompts {
 public:
  explicit RecordingPrompts(QStringList* failures) : failures_(failures) {}
  void ReportFailure(const std::string& message) override { *failures_ << QString::fromStdString(message); }
  void ReportWarnings(const std::string& message) override { warnings << QString::fromStdString(message); }
  bool Confirm(const std::string&) override { return true; }
  CloseChoice AskSaveBeforeClose() override { return CloseChoice::kDiscard; }

  QStringList warnings;

 private:
  QStringList* failures_;
};

}  // namespace ostrel::test
