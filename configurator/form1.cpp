#include "form1.h"

#include "cell_editor_delegate.h"
#include "cell_picker.h"
#include "connection_grid.h"
#include "platform/serial_ports.h"
#include "toolbar_icons.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <array>

namespace {

const QString kCaption = QStringLiteral("Конфигуратор Орвилан. Quendrix V 1.00");
constexpr QPoint kPosition{139, 80};
// The window's outer size, frame included.
constexpr QSize kOuterSize{1029, 611};
constexpr int kToolBarHeight = 51;
constexpr QSize kToolButtonSize{55, 49};
constexpr QSize kIconSize{32, 32};
constexpr int kDefaultRowHeight = 20;
constexpr int kDefaultColumnWidth = 20;
// Columns 0 to 5. Column 2, the serial time-out, is all but hidden and still
// loaded and saved.
constexpr std::array<int, ConnectionGrid::kColumnCount> kColumnWidths = {20, 163, 2, 183, 198, 243};
const std::array<QString, ConnectionGrid::kColumnCount - 1> kHeaders = {
    QStringLiteral("Входящий порт"),
    QStringLiteral("Таймаут для СОМ-порта"),
    QStringLiteral("СОМ-порт или ТСР IP"),
    QStringLiteral("Входящий ТСР порт или СОМ-порт"),
    QStringLiteral("Комментарий"),
};
constexpr int kKindColumn = 3;
constexpr int kTargetColumn = 4;
constexpr int kComPortCount = 38;

QString FailureText(const QString& what, const std::filesystem::path& file, const QString& reason) {
  return QStringLiteral("%1\n%2\n\n%3").arg(what, QDir::toNativeSeparators(QFileInfo(file).filePath()), reason);
}

}  // namespace

TForm1::TForm1(std::filesystem::path table_file, std::unique_ptr<OperatorPrompts> prompts, QWidget* parent)
    : QMainWindow(parent), table_file_(std::move(table_file)), prompts_(std::move(prompts)) {
  BuildWindow();
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::BuildWindow() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(kCaption);
  setWindowIcon(ProgramIcon());
  // Where the font is missing the system picks its closest match.
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  move(kPosition);
  resize(kOuterSize);

  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("ToolBar2"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setFixedHeight(kToolBarHeight);
  toolbar_->setIconSize(kIconSize);
  toolbar_->toggleViewAction()->setEnabled(false);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  AddToolButton("ToolButton5", QStringLiteral("Добавить строку"), AddRowIcon(), &TForm1::ToolButton5Click);
  AddToolButton("ToolButton6", QStringLiteral("Удалить строку"), DeleteRowIcon(), &TForm1::ToolButton6Click);
  AddToolButton("ToolButton7", QStringLiteral("Сохранить"), SaveIcon(), &TForm1::ToolButton7Click);

  model_ = new ConnectionGrid(this);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("StringGrid"));
  grid_->setModel(model_);
  setCentralWidget(grid_);
  // The vertical header is the fixed column 0 and the horizontal header the
  // fixed row 0; dragging them moves rows and columns.
  QHeaderView* fixed_row = grid_->horizontalHeader();
  QHeaderView* fixed_column = grid_->verticalHeader();
  for (QHeaderView* header : {fixed_row, fixed_column}) {
    header->setMinimumSectionSize(0);
    header->setSectionsMovable(true);
    header->setSectionsClickable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
  }
  fixed_row->setDefaultSectionSize(kDefaultColumnWidth);
  fixed_row->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  fixed_row->setFixedHeight(kDefaultRowHeight);
  fixed_column->setDefaultSectionSize(kDefaultRowHeight);
  fixed_column->setFixedWidth(kColumnWidths[0]);
  for (int c = 1; c < ConnectionGrid::kColumnCount; ++c) grid_->setColumnWidth(c - 1, kColumnWidths[c]);
  grid_->setShowGrid(true);
  grid_->setCornerButtonEnabled(false);
  grid_->setWordWrap(false);
  grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  grid_->setItemDelegate(new CellEditorDelegate(
      [this](const QModelIndex& cell, const QString& text) {
        const int column = ConnectionGrid::GridColumn(cell);
        const int row = ConnectionGrid::GridRow(cell);
        StringGridSetEditText(column, row, text);
        return model_->Cell(column, row);
      },
      grid_));

  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (current.isValid() && !rearranging_) {
      StringGridSelectCell(ConnectionGrid::GridColumn(current), ConnectionGrid::GridRow(current));
    }
  });
  // A click on the cell that is current already opens its picker again.
  connect(grid_, &QAbstractItemView::pressed, this, [this](const QModelIndex& cell) {
    if (kind_picker_->isHidden() && port_picker_->isHidden() && cell == grid_->currentIndex()) {
      StringGridSelectCell(ConnectionGrid::GridColumn(cell), ConnectionGrid::GridRow(cell));
    }
  });
  connect(fixed_row, &QHeaderView::sectionMoved, this,
          [this](int, int old_visual, int new_visual) { ColumnDragged(old_visual, new_visual); });
  connect(fixed_column, &QHeaderView::sectionMoved, this,
          [this](int, int old_visual, int new_visual) { RowDragged(old_visual, new_visual); });

  kind_picker_ = new CellPicker(this);
  kind_picker_->setObjectName(QStringLiteral("CB_id_Name"));
  connect(kind_picker_, &CellPicker::Changed, this, &TForm1::CB_id_NameChange);
  connect(kind_picker_, &CellPicker::Exited, this, &TForm1::CB_id_NameExit);
  port_picker_ = new CellPicker(this);
  port_picker_->setObjectName(QStringLiteral("CB_Com_Ports"));
  connect(port_picker_, &CellPicker::Changed, this, &TForm1::CB_Com_PortsChange);
  connect(port_picker_, &CellPicker::Exited, this, &TForm1::CB_Com_PortsExit);
}

QToolButton* TForm1::AddToolButton(const char* name, const QString& hint, const QIcon& icon,
                                   void (TForm1::*click)()) {
  QAction* action = toolbar_->addAction(icon, hint, this, click);
  action->setToolTip(hint);
  auto* button = static_cast<QToolButton*>(toolbar_->widgetForAction(action));
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(kToolButtonSize);
  button->setAutoRaise(true);
  // The grid keeps the focus, and with it its current cell, while a button is pressed.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

void TForm1::FormCreate() {
  for (int c = 1; c < ConnectionGrid::kColumnCount; ++c) model_->SetCell(c, 0, kHeaders[c - 1]);
  kind_picker_->clear();
  kind_picker_->addItems({kKindLabelSerial, kKindLabelTcp});
  FillPortPicker();
  Load_from_file();
  // The grid starts on its first data cell, so that the toolbar has a current
  // row to act on before the operator clicks.
  grid_->setCurrentIndex(model_->IndexOf(1, 1));
  grid_->setFocus();
}

void TForm1::Load_from_file() {
  const QScopedValueRollback quiet(rearranging_, true);
  if (const auto failure = model_->LoadFromFile(table_file_)) {
    prompts_->ReportFailure(this, FailureText(QStringLiteral("Не удалось прочитать таблицу соединений"),
                                              table_file_, *failure));
  }
}

// The serial devices present come first; they change while the window is
// open, so the list is made anew each time the picker opens.
void TForm1::FillPortPicker() {
  QStringList ports = SerialDevicesPresent();
  for (int n = 1; n <= kComPortCount; ++n) ports << QStringLiteral("COM%1").arg(n);
  port_picker_->clear();
  port_picker_->addItems(ports);
  port_picker_->view()->setMinimumWidth(port_picker_->view()->sizeHintForColumn(0));
}

void TForm1::StringGridSelectCell(int ACol, int ARow) {
  if (ARow == 0) return;
  if (ACol == kKindColumn) ShowPicker(kind_picker_, ACol, ARow);
  if (ACol == kTargetColumn && model_->Cell(kKindColumn, ARow) == kKindLabelSerial) {
    FillPortPicker();
    ShowPicker(port_picker_, ACol, ARow);
  }
}

void TForm1::ShowPicker(CellPicker* picker, int column, int row) {
  const QString text = model_->Cell(column, row);
  picker->setCurrentIndex(picker->findText(text));
  picker->setEditText(text);
  // The cell's rectangle in the window, with its right and bottom edges just
  // past the cell; the picker covers it and the grid lines right and below.
  const QRect cell = grid_->visualRect(model_->IndexOf(column, row));
  const QPoint top_left = grid_->viewport()->mapTo(this, cell.topLeft());
  const int left = top_left.x();
  const int top = top_left.y();
  const int right = left + cell.width();
  const int bottom = top + cell.height();
  picker->setGeometry(left + 1, top + 1, right - left + 1, bottom - top + 1);
  picker->show();
  picker->raise();
  picker->setFocus();
}

void TForm1::CommitPicker(CellPicker* picker) {
  if (picker->isHidden()) return;
  const QString text = picker->currentText();
  picker->hide();
  const QModelIndex current = grid_->currentIndex();
  if (current.isValid()) model_->SetCell(ConnectionGrid::GridColumn(current), ConnectionGrid::GridRow(current), text);
  grid_->setFocus();
}

// The toolbar buttons take no focus, so a picker can still be open when one is
// pressed; what it shows counts as chosen.
void TForm1::CommitOpenPicker() {
  CommitPicker(kind_picker_);
  CommitPicker(port_picker_);
}

void TForm1::CB_id_NameChange() { CommitPicker(kind_picker_); }
void TForm1::CB_id_NameExit() { CommitPicker(kind_picker_); }
void TForm1::CB_Com_PortsChange() { CommitPicker(port_picker_); }
void TForm1::CB_Com_PortsExit() { CommitPicker(port_picker_); }

void TForm1::StringGridSetEditText(int ACol, int ARow, const QString& Value) { model_->SetEditText(ACol, ARow, Value); }

// The header has moved its section; the grid moves the column's cells instead,
// so that every column keeps meaning the field of its position.
void TForm1::ColumnDragged(int old_position, int new_position) {
  QHeaderView* header = grid_->horizontalHeader();
  {
    const QSignalBlocker quiet(header);
    header->moveSection(new_position, old_position);
  }
  model_->MoveColumn(old_position + 1, new_position + 1);
}

void TForm1::RowDragged(int old_position, int new_position) {
  QHeaderView* header = grid_->verticalHeader();
  {
    const QSignalBlocker quiet(header);
    header->moveSection(new_position, old_position);
  }
  const QScopedValueRollback quiet(rearranging_, true);
  model_->MoveRow(old_position + 1, new_position + 1);
}

void TForm1::ToolButton5Click() {
  CommitOpenPicker();
  model_->AddRow();
}

void TForm1::ToolButton6Click() {
  CommitOpenPicker();
  const QModelIndex current = grid_->currentIndex();
  if (!current.isValid()) return;
  const QScopedValueRollback quiet(rearranging_, true);
  model_->DeleteRow(ConnectionGrid::GridRow(current));
}

void TForm1::ToolButton7Click() {
  CommitOpenPicker();
  SaveTable();
}

bool TForm1::SaveTable() {
  const auto failure = model_->SaveToFile(table_file_);
  if (!failure) return true;
  prompts_->ReportFailure(
      this, FailureText(QStringLiteral("Не удалось сохранить таблицу соединений; файл остался прежним."), table_file_,
                        *failure));
  return false;
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (outer_size_set_) return;
  outer_size_set_ = true;
  // The frame is known only once the window exists.
  resize(kOuterSize.shrunkBy(windowHandle()->frameMargins()));
}

void TForm1::closeEvent(QCloseEvent* event) {
  CommitOpenPicker();
  bool close = !model_->Modified();
  if (!close) {
    switch (prompts_->AskSaveBeforeClose(this)) {
      case OperatorPrompts::CloseChoice::kSave: close = SaveTable(); break;
      case OperatorPrompts::CloseChoice::kDiscard: close = true; break;
      case OperatorPrompts::CloseChoice::kCancel: break;
    }
  }
  if (close) {
    event->accept();
  } else {
    event->ignore();
  }
}
