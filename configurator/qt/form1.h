// TForm1, the configurator's main window: a toolbar to add a row, delete a
// row, save, apply the saved table to the running service and open the
// monitor of the current row's entry (MonitorWindow); the connection
// grid, whose fixed cells show each line's state in the service; the two
// pickers that open over the kind cells and over the port cells of serial
// entries, and the settings picker beside the port picker; and a status bar.
// The editing and live controllers decide what each click and key does; this
// class passes them on and draws what it is told.
#pragma once

#include "editing_controller.h"
#include "grid_view.h"
#include "live_controller.h"
#include "live_view.h"
#include "operator_prompts.h"
#include "threaded_service_channel.h"
#include "window_layout.h"

#include <QMainWindow>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class QToolBar;
class QToolButton;

namespace ostrel::configurator {

class CellPicker;
class GridModel;
class GridTableView;
class StatusLine;

class TForm1 : public QMainWindow, private GridView, private LiveView {
  Q_OBJECT

 public:
  // table_file is the connection table the window edits; prompts is how it
  // reaches the operator. The table is loaded once the window shows.
  TForm1(std::filesystem::path table_file, std::unique_ptr<OperatorPrompts> prompts, QWidget* parent = nullptr);
  ~TForm1() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void ToolButton5Click();
  void ToolButton6Click();
  void ToolButton7Click();
  void ToolButton8Click();
  void ToolButton9Click();

 private:
  void BuildWindow();
  // At the stated place and size where they fit the screen, else moved and
  // shrunk onto it (PlaceWindow).
  void PlaceOnScreen();
  void BuildGrid();
  // A picker with a text field, or (editable false) a list of choices.
  CellPicker* BuildPicker(const char* name, bool editable);
  QToolButton* AddToolButton(const char* name, std::string_view hint, const QIcon& icon, void (TForm1::*click)());
  // The settings picker beside the port picker's cell, or hidden without items.
  void ShowLinePicker(const std::vector<std::string>& items, const LayoutRect& cell);
  void ColumnDragged(int old_position, int new_position);
  void RowDragged(int old_position, int new_position);

  // GridView
  void ShowCurrentCell(std::optional<CellPos> cell) override;
  void OpenPicker(const PickerContent& picker) override;
  void ClosePicker() override;
  void ShowStatus(const std::string& text) override;
  bool ColumnLegible(int column) const override;
  void ShowColumnOrder(const ColumnOrder& order) override;

  // LiveView
  void ShowLineLooks(const std::vector<LineLook>& looks) override;
  void ShowServiceState(const std::string& text) override;
  void ShowApplyButton(bool enabled, const std::string& hint) override;

  const std::unique_ptr<OperatorPrompts> prompts_;
  EditingController controller_;
  ThreadedServiceChannel channel_;
  LiveController live_;
  GridModel* model_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QToolButton* apply_button_ = nullptr;
  StatusLine* status_line_ = nullptr;
  QTimer* live_timer_ = nullptr;
  GridTableView* grid_ = nullptr;
  CellPicker* kind_picker_ = nullptr;
  CellPicker* port_picker_ = nullptr;
  CellPicker* line_picker_ = nullptr;
  bool shown_ = false;
};

}  // namespace ostrel::configurator
