// The editing controller as a window drives it, with a window and an
// operator of its own that write down what they are told.
#pragma once

#include "document_fixture.h"
#include "editing_controller.h"

#include <set>
#include <string>
#include <vector>

namespace ostrel::test {

using namespace configurator;

class RecordingView : public GridView {
 public:
  void ShowCurrentCell(std::optional<CellPos> cell) override { current = cell; }
  void OpenPicker(const PickerContent& content) override { picker = content; }
  void ClosePicker() override { picker.reset(); }
  void ShowStatus(const std::string& text) override { status = text; }
  bool ColumnLegible(int column) const override { return !illegible.contains(column); }
  void ShowColumnOrder(const ColumnOrder& order) override { columns = order; }

  std::optional<CellPos> current;
  std::optional<PickerContent> picker;
  std::string status;
  // By field.
  std::set<int> illegible;
  ColumnOrder columns;
};

class ScriptedOperator : public OperatorPrompts {
 public:
  void ReportFailure(const std::string& message) override { failures.push_back(message); }
  void ReportWarnings(const std::string& message) override { warnings.push_back(message); }
  bool Confirm(const std::string& question) override {
    questions.push_back(question);
    return answer;
  }
  CloseChoice AskSaveBeforeClose() override {
    ++close_questions;
    return close_choice;
  }

  std::vector<std::string> failures;
  std::vector<std::string> warnings;
  std::vector<std::string> questions;
  bool answer = false;
  int close_questions = 0;
  CloseChoice close_choice = CloseChoice::kCancel;
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ControllerTest : public ::testing::Test {
 protected:
  std::filesystem::path Table() const { return dir_ / "cnf_port.cfg"; }

  // Opens the window on the table, or on none when bytes is empty.
  void Open(const std::string& bytes) {
    if (!bytes.empty()) WriteFile(Table(), bytes);
    controller_.Start();
  }
  const std::string& Cell(int column, int row) const { return controller_.Document().Cell(column, row); }
  void Select(int column, int row) { controller_.CurrentCellChanged({column, row}); }
  // Opens the cell editor and types, as one change of its text.
  std::string Edit(int column, int row, const std::string& text) {
    Select(column, row);
    controller_.EditStarted({column, row});
    return controller_.EditTextChanged(text);
  }

  TempDir dir_;
  RecordingView view_;
  ScriptedOperator operator_;
  std::vector<std::string> devices_ = {"/dev/ttyUSB0"};
  EditingController controller_{{Table(), &Windows1251(), [this] { return devices_; }}, view_, operator_};
};

}  // namespace ostrel::test
