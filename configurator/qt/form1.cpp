#include "form1.h"

#include "cell_editor_delegate.h"
#include "cell_picker.h"
#include "grid_model.h"
#include "grid_table_view.h"
#include "monitor_target.h"
#include "monitor_texts.h"
#include "monitor_window.h"
#include "operator_texts.h"
#include "qt_text.h"
#include "serial_ports.h"
#include "status_line.h"
#include "toolbar_icons.h"
#include "window_layout.h"
#include "windows1251.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

namespace ostrel::configurator {

namespace {

QPoint ToQPoint(LayoutPoint point) { return {point.x, point.y}; }
QSize ToQSize(LayoutSize size) { return {size.width, size.height}; }

// The service's state is asked about once a second while the window is open.
constexpr int kLiveRefreshMs = 1000;

}  // namespace

TForm1::TForm1(std::filesystem::path table_file, std::unique_ptr<OperatorPrompts> prompts, QWidget* parent)
    : QMainWindow(parent),
      prompts_(std::move(prompts)),
      controller_({table_file, &Windows1251(), &SerialDevicesPresent}, *this, *prompts_),
      // Completions come back through this window's event queue; a posted
      // call dies with the window.
      channel_(&ostrel::platform::CallService,
               [this] { QMetaObject::invokeMethod(this, [this] { channel_.DeliverCompletions(); }, Qt::QueuedConnection); }),
      live_(controller_, Windows1251(), std::move(table_file), channel_, *this, *this, *prompts_) {
  BuildWindow();
}

// The widgets that reach the controller go first: QWidget deletes its
// children only after the controller, a member, is gone.
TForm1::~TForm1() {
  delete kind_picker_;
  delete port_picker_;
  delete line_picker_;
  delete grid_;
  delete model_;
}

void TForm1::BuildWindow() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(ToQString(operator_texts::kCaption));
  setWindowIcon(ProgramIcon());
  // Where the font is missing the system picks its closest match.
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  move(ToQPoint(kWindowLayout.position));
  resize(ToQSize(kWindowLayout.outer_size));

  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("ToolBar2"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setFixedHeight(kWindowLayout.toolbar.height);
  toolbar_->setIconSize({kWindowLayout.toolbar.picture, kWindowLayout.toolbar.picture});
  toolbar_->toggleViewAction()->setEnabled(false);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  AddToolButton("ToolButton5", operator_texts::kAddRowHint, AddRowIcon(), &TForm1::ToolButton5Click);
  AddToolButton("ToolButton6", operator_texts::kDeleteRowHint, DeleteRowIcon(), &TForm1::ToolButton6Click);
  AddToolButton("ToolButton7", operator_texts::kSaveHint, SaveIcon(), &TForm1::ToolButton7Click);
  apply_button_ = AddToolButton("ToolButton8", live_texts::kApplyHint, ApplyIcon(), &TForm1::ToolButton8Click);
  ShowApplyButton(false, live_texts::ApplyHint(ApplyBlock::kAsking));
  AddToolButton("ToolButton9", monitor_texts::kMonitorHint, MonitorIcon(), &TForm1::ToolButton9Click);

  BuildGrid();
  kind_picker_ = BuildPicker("CB_id_Name", true);
  port_picker_ = BuildPicker("CB_Com_Ports", true);
  line_picker_ = BuildPicker("CB_Line_Settings", false);
  line_picker_->setPlaceholderText(ToQString(operator_texts::kLinePicker));
  // Tab leads from the port's text to its settings.
  setTabOrder(port_picker_, line_picker_);
  port_picker_->SetPartner(line_picker_);
  line_picker_->SetPartner(port_picker_);
  statusBar()->setSizeGripEnabled(false);
  status_line_ = new StatusLine(statusBar());
  status_line_->setObjectName(QStringLiteral("StatusLine"));
  statusBar()->addWidget(status_line_, 1);
  live_timer_ = new QTimer(this);
  live_timer_->setInterval(kLiveRefreshMs);
  connect(live_timer_, &QTimer::timeout, this, [this] { live_.Tick(); });
  // Whatever changes the grid changes which rows are in the running table.
  const auto grid_changed = [this] { live_.GridChanged(); };
  connect(model_, &QAbstractItemModel::dataChanged, this, grid_changed);
  connect(model_, &QAbstractItemModel::rowsInserted, this, grid_changed);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, grid_changed);
  connect(model_, &QAbstractItemModel::rowsMoved, this, grid_changed);
  connect(model_, &QAbstractItemModel::modelReset, this, grid_changed);
  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, grid_changed);
}

void TForm1::BuildGrid() {
  model_ = new GridModel(controller_.Document(), this);
  grid_ = new GridTableView(controller_, this);
  grid_->setObjectName(QStringLiteral("StringGrid"));
  grid_->setModel(model_);
  grid_->WatchHeaders();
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
    connect(header, &QHeaderView::sectionResized, grid_, &GridTableView::GeometryChanged);
  }
  const GridLayout& layout = kWindowLayout.grid;
  fixed_row->setDefaultSectionSize(layout.default_column_width);
  fixed_row->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  fixed_row->setFixedHeight(layout.row_height);
  fixed_column->setDefaultSectionSize(layout.row_height);
  fixed_column->setFixedWidth(layout.column_widths[0]);
  for (int c = 1; c < GridDocument::kColumnCount; ++c) grid_->setColumnWidth(c - 1, layout.column_widths[c]);
  grid_->setShowGrid(true);
  grid_->setCornerButtonEnabled(false);
  grid_->setWordWrap(false);
  grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  auto* delegate = new CellEditorDelegate(controller_, grid_);
  grid_->setItemDelegate(delegate);
  connect(delegate, &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            if (hint == QAbstractItemDelegate::RevertModelCache) {
              controller_.EditCancelled();
            } else {
              controller_.EditFinished();
            }
          });

  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (current.isValid()) controller_.CurrentCellChanged(GridModel::CellOf(current));
  });
  connect(grid_, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& cell) { controller_.CellClicked(GridModel::CellOf(cell)); });
  connect(grid_, &GridTableView::GeometryChanged, this, [this] { controller_.GridGeometryChanged(); });
  connect(fixed_row, &QHeaderView::sectionMoved, this,
          [this](int, int old_visual, int new_visual) { ColumnDragged(old_visual, new_visual); });
  connect(fixed_column, &QHeaderView::sectionMoved, this,
          [this](int, int old_visual, int new_visual) { RowDragged(old_visual, new_visual); });
}

CellPicker* TForm1::BuildPicker(const char* name, bool editable) {
  std::function<bool(const QString&)> accepts_text;
  if (editable) {
    accepts_text = [this](const QString& text) { return controller_.PickerTextAcceptable(ToUtf8(text)); };
  }
  auto* picker = new CellPicker(std::move(accepts_text), this);
  picker->setObjectName(QString::fromLatin1(name));
  connect(picker, &CellPicker::ItemChosen, this, [this, editable](int index) {
    if (editable) {
      controller_.PickerItemChosen(static_cast<std::size_t>(index));
    } else {
      controller_.LineItemChosen(static_cast<std::size_t>(index));
    }
  });
  connect(picker, &CellPicker::EnterPressed, this, [this] { controller_.PickerEnterPressed(); });
  connect(picker, &CellPicker::EscapePressed, this, [this] { controller_.PickerEscapePressed(); });
  connect(picker, &CellPicker::ArrowPressed, this, [this](KeyMove move) { controller_.PickerArrowPressed(move); });
  connect(picker, &CellPicker::TextEdited, this,
          [this](const QString& text) { controller_.PickerTextEdited(ToUtf8(text)); });
  connect(picker, &CellPicker::FocusLost, this, [this] { controller_.PickerFocusLost(); });
  return picker;
}

QToolButton* TForm1::AddToolButton(const char* name, std::string_view hint, const QIcon& icon,
                                   void (TForm1::*click)()) {
  QAction* action = toolbar_->addAction(icon, ToQString(hint), this, click);
  action->setToolTip(ToQString(hint));
  auto* button = static_cast<QToolButton*>(toolbar_->widgetForAction(action));
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(ToQSize(kWindowLayout.toolbar.button));
  button->setAutoRaise(true);
  // The grid keeps the focus, and with it its current cell, while a button is pressed.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// The header has moved its section on the screen; the column stays its
// field, and the controller keeps the new order.
void TForm1::ColumnDragged(int old_position, int new_position) {
  controller_.ColumnDragged(old_position + 1, new_position + 1);
}

void TForm1::RowDragged(int old_position, int new_position) {
  QHeaderView* header = grid_->verticalHeader();
  {
    const QSignalBlocker quiet(header);
    header->moveSection(new_position, old_position);
  }
  controller_.RowDragged(old_position + 1, new_position + 1);
}

void TForm1::ToolButton5Click() { controller_.AddRowPressed(); }
void TForm1::ToolButton6Click() { controller_.DeleteRowPressed(); }
void TForm1::ToolButton7Click() {
  controller_.SavePressed();
  live_.GridChanged();
}
void TForm1::ToolButton8Click() { live_.ApplyPressed(); }
void TForm1::ToolButton9Click() {
  const auto cell = controller_.CurrentCell();
  const auto target = cell ? MonitorTargetOf(controller_.Document(), cell->row) : std::nullopt;
  if (!target) {
    ShowStatus(std::string(monitor_texts::kNoPort));
    return;
  }
  // A window of its own beside the grid, which goes with this one.
  auto* monitor = new MonitorWindow(*target, this);
  monitor->show();
}

void TForm1::ShowCurrentCell(std::optional<CellPos> cell) {
  if (!cell) {
    grid_->selectionModel()->clear();
    return;
  }
  const QModelIndex index = model_->IndexOf(*cell);
  grid_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  grid_->scrollTo(index);
}

void TForm1::OpenPicker(const PickerContent& content) {
  CellPicker* picker = content.kind == PickerKind::kKind ? kind_picker_ : port_picker_;
  CellPicker* other = picker == kind_picker_ ? port_picker_ : kind_picker_;
  other->hide();
  QStringList items;
  for (const std::string& item : content.items) items << ToQString(item);
  const QString text = ToQString(content.text);
  {
    const QSignalBlocker quiet(picker);
    picker->clear();
    picker->addItems(items);
    picker->setCurrentIndex(picker->findText(text));
    picker->setEditText(text);
  }
  picker->view()->setMinimumWidth(picker->view()->sizeHintForColumn(0));
  const QRect cell = grid_->visualRect(model_->IndexOf(content.cell));
  const QPoint corner = grid_->viewport()->mapTo(this, cell.topLeft());
  const LayoutRect cell_rect{corner.x(), corner.y(), cell.width(), cell.height()};
  const LayoutRect field = PickerField(content.kind, cell_rect, kWindowLayout.grid);
  picker->setGeometry(field.left, field.top, field.width, field.height);
  picker->show();
  picker->raise();
  ShowLinePicker(content.line_items, cell_rect);
  picker->setFocus();
  // After the event that opened the picker: a list chosen from is still
  // closing itself.
  CellPicker* open = content.open_list == OpenList::kItems ? picker
                     : content.open_list == OpenList::kLine ? line_picker_
                                                            : nullptr;
  if (open == nullptr) return;
  if (open == line_picker_) line_picker_->setFocus();
  QTimer::singleShot(0, open, [open] {
    if (open->isVisible()) open->showPopup();
  });
}

void TForm1::ShowLinePicker(const std::vector<std::string>& items, const LayoutRect& cell) {
  if (items.empty()) {
    line_picker_->hide();
    return;
  }
  {
    const QSignalBlocker quiet(line_picker_);
    line_picker_->clear();
    for (const std::string& item : items) line_picker_->addItem(ToQString(item));
    // Nothing is chosen yet: the closed field shows what the list is for.
    line_picker_->setCurrentIndex(-1);
  }
  // The whole list at once: it is short, and its parts are read together.
  line_picker_->setMaxVisibleItems(line_picker_->count());
  line_picker_->view()->setMinimumWidth(line_picker_->view()->sizeHintForColumn(0));
  const LayoutRect field = PickerField(PickerKind::kLine, cell, kWindowLayout.grid);
  line_picker_->setGeometry(field.left, field.top, field.width, field.height);
  line_picker_->show();
  line_picker_->raise();
}

void TForm1::ClosePicker() {
  kind_picker_->hide();
  port_picker_->hide();
  line_picker_->hide();
  grid_->setFocus();
}

void TForm1::ShowStatus(const std::string& text) { status_line_->SetMessage(text); }

void TForm1::ShowLineLooks(const std::vector<LineLook>& looks) { model_->SetLineLooks(looks); }

void TForm1::ShowServiceState(const std::string& text) { status_line_->SetState(text); }

void TForm1::ShowApplyButton(bool enabled, const std::string& hint) {
  QAction* action = apply_button_->defaultAction();
  action->setEnabled(enabled);
  action->setToolTip(ToQString(hint));
}

void TForm1::ShowColumnOrder(const ColumnOrder& order) {
  QHeaderView* header = grid_->horizontalHeader();
  const QSignalBlocker quiet(header);
  for (int place = 1; place <= ColumnOrder::kCount; ++place) {
    const int shown_at = header->visualIndex(order.FieldAt(place) - 1);
    if (shown_at != place - 1) header->moveSection(shown_at, place - 1);
  }
}

bool TForm1::ColumnLegible(int column) const {
  const int digit = grid_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  return kWindowLayout.grid.ColumnLegible(grid_->columnWidth(column - 1), digit);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  PlaceOnScreen();
  // Loading waits for the window to be on the screen, so that a failure is
  // reported over it.
  QTimer::singleShot(0, this, [this] {
    controller_.Start();
    grid_->setFocus();
    live_.GridChanged();
    live_.Tick();
    live_timer_->start();
  });
}

// The frame is known only once the window exists. Sizes are Qt's own
// pixels, which the toolkit scales for the screen's DPI.
void TForm1::PlaceOnScreen() {
  const QPoint position = ToQPoint(kWindowLayout.position);
  QScreen* screen = QGuiApplication::screenAt(position);
  if (screen == nullptr) screen = windowHandle()->screen();
  const QRect work = screen->availableGeometry();
  const LayoutRect placed =
      PlaceWindow(kWindowLayout.position, kWindowLayout.outer_size, {work.x(), work.y(), work.width(), work.height()});
  move(placed.left, placed.top);
  resize(QSize(placed.width, placed.height).shrunkBy(windowHandle()->frameMargins()));
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (controller_.CloseRequested()) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace ostrel::configurator
