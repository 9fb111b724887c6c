// TForm1, the configurator's one window: a toolbar to add a row, delete a row
// and save, the connection grid, and the two pickers that open over the kind
// cells and over the port cells of serial entries. The grid's rules live in
// ConnectionGrid; this class only maps the operator's clicks and keys onto it.
#pragma once

#include "operator_prompts.h"

#include <QMainWindow>

#include <filesystem>
#include <memory>

class CellPicker;
class ConnectionGrid;
class QTableView;
class QToolBar;
class QToolButton;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // table_file is the connection table the window edits; prompts is how it
  // reaches the operator.
  TForm1(std::filesystem::path table_file, std::unique_ptr<OperatorPrompts> prompts, QWidget* parent = nullptr);
  ~TForm1() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void ToolButton5Click();
  void ToolButton6Click();
  void ToolButton7Click();
  void CB_id_NameChange();
  void CB_id_NameExit();
  void CB_Com_PortsChange();
  void CB_Com_PortsExit();

 private:
  void BuildWindow();
  QToolButton* AddToolButton(const char* name, const QString& hint, const QIcon& icon, void (TForm1::*click)());
  void FormCreate();
  void Load_from_file();
  // A cell became the current one.
  void StringGridSelectCell(int ACol, int ARow);
  // The cell editor's text changed.
  void StringGridSetEditText(int ACol, int ARow, const QString& Value);
  void ColumnDragged(int old_position, int new_position);
  void RowDragged(int old_position, int new_position);

  void ShowPicker(CellPicker* picker, int column, int row);
  void CommitPicker(CellPicker* picker);
  void CommitOpenPicker();
  void FillPortPicker();
  // Saves the grid; on failure tells the operator and returns false.
  bool SaveTable();

  const std::filesystem::path table_file_;
  const std::unique_ptr<OperatorPrompts> prompts_;
  ConnectionGrid* model_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QTableView* grid_ = nullptr;
  CellPicker* kind_picker_ = nullptr;
  CellPicker* port_picker_ = nullptr;
  bool outer_size_set_ = false;
  // Set while the grid rearranges its rows, which moves the current cell
  // without the operator selecting one.
  bool rearranging_ = false;
};
