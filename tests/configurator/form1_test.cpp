// The configurator's window, driven with the mouse and the keyboard as an
// operator drives it, and drawn off screen. Cells are read and written
// through the grid's item model only, as the window's views see them.
#include "cell_picker.h"
#include "form1.h"
#include "whole_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <memory>

Q_DECLARE_METATYPE(ostrel::configurator::OperatorPrompts::CloseChoice)

namespace ostrel::test {

using namespace configurator;

namespace {

// Answers in the operator's place and remembers what it was told, and
// whether the window was on the screen at the time.
struct Operator {
  QStringList failures;
  QStringList warnings;
  QStringList questions;
  bool answer = false;
  OperatorPrompts::CloseChoice close_choice = OperatorPrompts::CloseChoice::kCancel;
  int close_questions = 0;
  bool window_shown_at_failure = false;
};

bool WindowShown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "Form1" && widget->isVisible()) return true;
  }
  return false;
}

class ScriptedPrompts : public OperatorPrompts {
 public:
  explicit ScriptedPrompts(Operator* person) : operator_(person) {}
  void ReportFailure(const std::string& message) override {
    operator_->failures << QString::fromStdString(message);
    operator_->window_shown_at_failure = WindowShown();
  }
  void ReportWarnings(const std::string& message) override { operator_->warnings << QString::fromStdString(message); }
  bool Confirm(const std::string& question) override {
    operator_->questions << QString::fromStdString(question);
    return operator_->answer;
  }
  CloseChoice AskSaveBeforeClose() override {
    ++operator_->close_questions;
    return operator_->close_choice;
  }

 private:
  Operator* operator_;
};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray NumberedLines(int count) {
  QByteArray table;
  for (int n = 1; n <= count; ++n) table += QByteArray::number(n) + ";0;2;" + QByteArray::number(1000 + n) + ";;\r\n";
  return table;
}

const QString kSerial = QStringLiteral("СОМ-порт");
const QString kTcp = QStringLiteral("ТСР IP соединение");

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT

 private:
  // Opens the window on table, or on no table at all when table is null.
  void Open(const QByteArray& table) {
    if (!table.isNull()) WriteAll(TablePath(), table);
    OpenOn(TablePath());
  }
  void OpenOn(const QString& path) {
    form_ = std::make_unique<TForm1>(path.toStdString(), std::make_unique<ScriptedPrompts>(&operator_));
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    grid_ = form_->findChild<QTableView*>("StringGrid");
    QVERIFY(grid_);
    model_ = grid_->model();
    // The table loads once the window is on the screen.
    QTRY_COMPARE(model_->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Входящий порт"));
    kind_picker_ = form_->findChild<CellPicker*>("CB_id_Name");
    port_picker_ = form_->findChild<CellPicker*>("CB_Com_Ports");
    line_picker_ = form_->findChild<CellPicker*>("CB_Line_Settings");
    QVERIFY(kind_picker_ && port_picker_ && line_picker_);
  }
  QString TablePath() const { return dir_->filePath("cnf_port.cfg"); }
  QModelIndex Index(int column, int row) const { return model_->index(row - 1, column - 1); }
  QString Cell(int column, int row) const { return model_->data(Index(column, row)).toString(); }
  void SetCell(int column, int row, const QString& text) { model_->setData(Index(column, row), text); }
  int RowCount() const { return model_->rowCount() + 1; }
  QStringList Column(int column, int rows) const {
    QStringList cells;
    for (int r = 1; r <= rows; ++r) cells << Cell(column, r);
    return cells;
  }
  QRect CellRect(int column, int row) const { return grid_->visualRect(Index(column, row)); }
  QRect PickerPlace(int column, int row) const {
    const QRect cell = CellRect(column, row);
    const QPoint corner = grid_->viewport()->mapTo(form_.get(), cell.topLeft());
    return {corner.x() + 1, corner.y() + 1, cell.width() + 1, cell.height() + 1};
  }
  void ClickCell(int column, int row) {
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, CellRect(column, row).center());
  }
  void ClickButton(const char* name) {
    auto* button = form_->findChild<QToolButton*>(name);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // The editor's message, whole.
  QString Status() const { return WholeText(form_->findChild<QLabel*>("StatusMessage")); }
  QLineEdit* CellEditor() const { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }
  // Types into whatever has the focus, key by key, as the keyboard does.
  static void Type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  }
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }

  std::unique_ptr<QTemporaryDir> dir_;
  Operator operator_;
  std::unique_ptr<TForm1> form_;
  QTableView* grid_ = nullptr;
  QAbstractItemModel* model_ = nullptr;
  CellPicker* kind_picker_ = nullptr;
  CellPicker* port_picker_ = nullptr;
  CellPicker* line_picker_ = nullptr;

  // The settings picker's item that begins with words, marked or not.
  int LineItem(const QString& words) const {
    for (int i = 0; i < line_picker_->count(); ++i) {
      QString item = line_picker_->itemText(i);
      if (item.startsWith(QStringLiteral("• "))) item.remove(0, 2);
      if (item.startsWith(words)) return i;
    }
    return -1;
  }
  // The tip a widget shows for the pointer resting at pos; empty for none.
  static QString TipAt(QWidget* widget, QPoint pos) {
    QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }
  QString CellTip(int column, int row) const { return TipAt(grid_->viewport(), CellRect(column, row).center()); }
  QString HeaderTip(int column) const {
    QHeaderView* header = grid_->horizontalHeader();
    const int left = header->sectionViewportPosition(column - 1);
    return TipAt(header->viewport(), {left + header->sectionSize(column - 1) / 2, header->height() / 2});
  }
  // Drags a header's section by the mouse into the first quarter of another
  // (the header takes a drop past a section's middle for the place after
  // it), in steps, as a hand does.
  static void DragHeader(QHeaderView* header, int logical, int onto_visual) {
    const auto point = [header](int section, int quarters) {
      const int along = header->sectionViewportPosition(section) + header->sectionSize(section) * quarters / 4;
      return header->orientation() == Qt::Horizontal ? QPoint(along, header->height() / 2)
                                                     : QPoint(header->width() / 2, along);
    };
    const QPoint from = point(logical, 2);
    const QPoint to = point(header->logicalIndex(onto_visual), 1);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 5; ++step) QTest::mouseMove(header->viewport(), from + (to - from) * step / 5);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);
  }
  // Opens the settings picker's list with a click and clicks the item; what
  // follows from the choice has happened on return.
  void ClickLineItem(const QString& words) {
    QTest::mouseClick(line_picker_, Qt::LeftButton);
    QAbstractItemView* list = line_picker_->view();
    QTRY_VERIFY(list->isVisible());
    // A list opened by a click takes no click for a double-click's time,
    // as a hand would not either.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QVERIFY2(port_picker_->isVisible(), "opening the settings list must not close the port picker");
    const int item = LineItem(words);
    QVERIFY(item >= 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(item, 0)).center());
    QTest::qWait(50);
  }
  // Escape in an open list closes the list only.
  static void CloseList(CellPicker* picker) {
    QTRY_VERIFY(picker->view()->isVisible());
    QTest::keyClick(picker->view(), Qt::Key_Escape);
    QTRY_VERIFY(!picker->view()->isVisible());
    QVERIFY(picker->isVisible());
  }

 private Q_SLOTS:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    operator_ = {};
  }
  void cleanup() {
    operator_.close_choice = OperatorPrompts::CloseChoice::kDiscard;
    form_.reset();
    dir_.reset();
  }

  void captionHeadersAndLayout() {
    Open({});
    QCOMPARE(form_->windowTitle(), QStringLiteral("Конфигуратор Орвилан. Quendrix V 1.00"));
    QCOMPARE(form_->frameGeometry(), QRect(139, 80, 1029, 611));
    QCOMPARE(form_->font().pointSize(), 8);

    const QStringList headers = {"Входящий порт", "Таймаут для СОМ-порта", "СОМ-порт или ТСР IP",
                                 "Входящий ТСР порт или СОМ-порт", "Комментарий"};
    for (int c = 1; c <= 5; ++c) QCOMPARE(model_->headerData(c - 1, Qt::Horizontal).toString(), headers[c - 1]);
    QCOMPARE(RowCount(), 20);
    QCOMPARE(grid_->verticalHeader()->width(), 20);
    const int widths[] = {163, 2, 183, 198, 243};
    for (int c = 1; c <= 5; ++c) QCOMPARE(grid_->columnWidth(c - 1), widths[c - 1]);
    QCOMPARE(grid_->rowHeight(0), 20);
    QCOMPARE(grid_->horizontalHeader()->height(), 20);

    auto* toolbar = form_->findChild<QToolBar*>("ToolBar2");
    QVERIFY(toolbar);
    QCOMPARE(toolbar->height(), 51);
    QCOMPARE(toolbar->geometry().top(), 0);
    QCOMPARE(grid_->geometry().top(), 51);
    const std::pair<const char*, QString> buttons[] = {
        {"ToolButton5", "Добавить строку"}, {"ToolButton6", "Удалить строку"}, {"ToolButton7", "Сохранить"},
        {"ToolButton9", "Монитор"}};
    int left = -1;
    for (const auto& [name, hint] : buttons) {
      auto* button = form_->findChild<QToolButton*>(name);
      QVERIFY(button);
      QCOMPARE(button->toolTip(), hint);
      QCOMPARE(button->size(), QSize(55, 49));
      QCOMPARE(button->iconSize(), QSize(32, 32));
      QVERIFY(!button->icon().isNull());
      QVERIFY2(button->x() > left, name);
      left = button->x();
    }
    QVERIFY(kind_picker_->isHidden());
    QVERIFY(port_picker_->isHidden());
    QVERIFY(line_picker_->isHidden());
    QVERIFY(operator_.failures.isEmpty());
  }

  void kindPickerOpensOverExactlyTheClickedCell() {
    Open("4001;0;1;COM3;a;\r\n4002;0;2;5002;b;\r\n4003;0;7;5003;c;\r\n");
    ClickCell(3, 2);
    QVERIFY(kind_picker_->isVisible());
    QVERIFY(port_picker_->isHidden());
    QVERIFY(line_picker_->isHidden());
    QCOMPARE(kind_picker_->count(), 2);
    QCOMPARE(kind_picker_->itemText(0), kSerial);
    QCOMPARE(kind_picker_->itemText(1), kTcp);
    QCOMPARE(kind_picker_->currentText(), kTcp);
    QVERIFY(kind_picker_->hasFocus());
    QCOMPARE(kind_picker_->geometry(), PickerPlace(3, 2));

    ClickCell(3, 3);
    QVERIFY(kind_picker_->isVisible());
    QCOMPARE(kind_picker_->currentText(), QString());
    QCOMPARE(Cell(3, 2), kTcp);
  }

  void choosingAKindFromTheListCommitsIt_data() {
    QTest::addColumn<bool>("click");
    QTest::newRow("clicked in the opened list") << true;
    QTest::newRow("Alt+Down, Down, Enter") << false;
  }
  void choosingAKindFromTheListCommitsIt() {
    QFETCH(bool, click);
    Open("4003;0;7;5003;c;\r\n");
    ClickCell(3, 1);
    QVERIFY(kind_picker_->isVisible());
    QAbstractItemView* list = kind_picker_->view();
    if (click) {
      kind_picker_->showPopup();
      QTRY_VERIFY(list->isVisible());
      QVERIFY2(kind_picker_->isVisible(), "opening the list must not close the picker");
      QCOMPARE(Cell(3, 1), QString());
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    } else {
      Key(Qt::Key_Down, Qt::AltModifier);
      QTRY_VERIFY(list->isVisible());
      list->setCurrentIndex(list->model()->index(0, 0));
      QTest::keyClick(list, Qt::Key_Down);
      QVERIFY2(Cell(3, 1).isEmpty(), "moving the highlight writes nothing");
      QTest::keyClick(list, Qt::Key_Return);
    }
    QTRY_VERIFY(kind_picker_->isHidden());
    QCOMPARE(Cell(3, 1), kTcp);
    QVERIFY(grid_->hasFocus());
  }

  // A click on a kind or a port cell opens the list over it, as a
  // drop-down's user expects; a cell reached by the keyboard shows its
  // picker closed, and typing into an open list's field closes the list and
  // is taken as typed.
  void aClickOnAPickersCellOpensItsList() {
    Open("4001;0;1;COM3,19200E81;a;\r\n4002;0;2;5002;b;\r\n");
    ClickCell(3, 2);
    QTRY_VERIFY(kind_picker_->view()->isVisible());
    CloseList(kind_picker_);
    Key(Qt::Key_Escape);
    QVERIFY(kind_picker_->isHidden());
    QCOMPARE(Cell(3, 2), kTcp);

    ClickCell(1, 1);
    Key(Qt::Key_Tab);
    QVERIFY(kind_picker_->isVisible());
    QTest::qWait(50);
    QVERIFY(!kind_picker_->view()->isVisible());
    Key(Qt::Key_Escape);

    ClickCell(4, 1);
    QTRY_VERIFY(port_picker_->view()->isVisible());
    QVERIFY(line_picker_->isVisible());
    QVERIFY(!line_picker_->view()->isVisible());
    Key(Qt::Key_A, Qt::ControlModifier);
    Type("COM7");
    QVERIFY(!port_picker_->view()->isVisible());
    QCOMPARE(port_picker_->lineEdit()->text(), QStringLiteral("COM7"));
    QCOMPARE(Cell(4, 1), QStringLiteral("COM3,19200E81"));
    Key(Qt::Key_Return);
    QVERIFY(port_picker_->isHidden());
    QCOMPARE(Cell(4, 1), QStringLiteral("COM7"));
  }

  void arrowKeysInTheKindPickerMoveWithoutChangingKinds() {
    const QByteArray table = "4001;0;1;COM3;a;\r\n4002;0;2;5002;b;\r\n4003;0;1;COM5;c;\r\n";
    Open(table);
    ClickCell(3, 1);
    QVERIFY(kind_picker_->isVisible());
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    QVERIFY(kind_picker_->isVisible());
    QCOMPARE(kind_picker_->geometry(), PickerPlace(3, 3));
    QCOMPARE(kind_picker_->currentText(), kSerial);
    Key(Qt::Key_Up);
    QCOMPARE(kind_picker_->geometry(), PickerPlace(3, 2));
    QCOMPARE(kind_picker_->currentText(), kTcp);
    QCOMPARE(grid_->currentIndex(), Index(3, 2));
    QCOMPARE(Column(3, 3), (QStringList{kSerial, kTcp, kSerial}));
    ClickButton("ToolButton7");
    QCOMPARE(ReadAll(TablePath()), table);
  }

  void portPickerOpensOnlyForSerialRows_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("picker");
    QTest::newRow("serial") << kSerial << true;
    QTest::newRow("tcp") << kTcp << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("latin C") << QStringLiteral("COM-порт") << false;
    QTest::newRow("lower case") << QStringLiteral("сом-порт") << false;
  }
  void portPickerOpensOnlyForSerialRows() {
    QFETCH(QString, kind);
    QFETCH(bool, picker);
    Open({});
    SetCell(3, 2, kind);
    SetCell(4, 2, "COM7");
    ClickCell(4, 2);
    QCOMPARE(port_picker_->isVisible(), picker);
    QVERIFY(kind_picker_->isHidden());
    if (!picker) return;
    QCOMPARE(port_picker_->currentText(), QStringLiteral("COM7"));
    QCOMPARE(port_picker_->geometry(), PickerPlace(4, 2));
    QVERIFY(port_picker_->count() >= 38);
    for (int n = 1; n <= 38; ++n) {
      QCOMPARE(port_picker_->itemText(port_picker_->count() - 39 + n), QStringLiteral("COM%1").arg(n));
    }
  }

  void aPickedPortKeepsTheLineSettingsAndTheStatusBarSaysThem() {
    Open("4001;0;1;COM3,19200E81;a;\r\n");
    ClickCell(4, 1);
    QVERIFY(port_picker_->isVisible());
    QCOMPARE(Status(), QStringLiteral("СОМ-порт «COM3»: 19200 бод, чётность, 8 бит данных, 1 стоповый бит."));
    QAbstractItemView* list = port_picker_->view();
    port_picker_->showPopup();
    QTRY_VERIFY(list->isVisible());
    const int com4 = port_picker_->findText(QStringLiteral("COM4"));
    QVERIFY(com4 >= 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(com4, 0)).center());
    QTRY_VERIFY(port_picker_->isHidden());
    QCOMPARE(Cell(4, 1), QStringLiteral("COM4,19200E81"));
    QCOMPARE(Status(), QStringLiteral("СОМ-порт «COM4»: 19200 бод, чётность, 8 бит данных, 1 стоповый бит."));
  }

  void theSettingsPickerWritesTheSettings() {
    Open("4001;0;1;COM3,19200N81,rtscts;a;\r\n4002;0;2;5002;b;\r\n");
    ClickCell(4, 1);
    QVERIFY(port_picker_->isVisible());
    QVERIFY(line_picker_->isVisible());
    const QRect port = PickerPlace(4, 1);
    QCOMPARE(line_picker_->geometry(), QRect(port.right() + 1, port.top(), 130, port.height()));
    QCOMPARE(line_picker_->currentText(), QString());
    QCOMPARE(line_picker_->placeholderText(), QStringLiteral("Настройки линии"));
    QCOMPARE(line_picker_->count(), 20);
    QCOMPARE(line_picker_->itemText(LineItem("19200")), QStringLiteral("• 19200 бод"));
    QVERIFY(port_picker_->hasFocus());

    ClickLineItem("8E1");
    QCOMPARE(Cell(4, 1), QStringLiteral("COM3,19200E81,rtscts"));
    QCOMPARE(Status(), QStringLiteral("СОМ-порт «COM3»: 19200 бод, чётность, 8 бит данных, 1 стоповый бит, "
                                      "аппаратное управление потоком (RTS/CTS)."));
    // Both stay for the next choice, the port picker showing the new text
    // and the settings list open again.
    QVERIFY(port_picker_->isVisible());
    QCOMPARE(port_picker_->currentText(), QStringLiteral("COM3,19200E81,rtscts"));
    QVERIFY(line_picker_->itemText(LineItem("8E1")).startsWith(QStringLiteral("• ")));
    QTRY_VERIFY(line_picker_->view()->isVisible());
    ClickLineItem("57600");
    QCOMPARE(Cell(4, 1), QStringLiteral("COM3,57600E81,rtscts"));
    CloseList(line_picker_);
    QVERIFY(port_picker_->isVisible());
    QVERIFY(line_picker_->hasFocus());

    // By the keyboard: Shift+Tab to the port, Tab into the settings,
    // Alt+Down, the item, Enter.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(port_picker_->hasFocus());
    QVERIFY2(line_picker_->isVisible(), "Shift+Tab back to the port picker must not close the settings picker");
    Key(Qt::Key_Tab);
    QVERIFY(line_picker_->hasFocus());
    QVERIFY2(port_picker_->isVisible(), "Tab into the settings picker must not close the port picker");
    Key(Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* list = line_picker_->view();
    QTRY_VERIFY(list->isVisible());
    list->setCurrentIndex(list->model()->index(LineItem("rtscts"), 0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(Cell(4, 1), QStringLiteral("COM3,57600E81"));
    CloseList(line_picker_);

    // Keys and the wheel on the closed list choose nothing.
    line_picker_->setFocus();
    QTest::keyClick(line_picker_, Qt::Key_End);
    QTest::keyClick(line_picker_, Qt::Key_A);
    QWheelEvent wheel(QPointF(5, 5), line_picker_->mapToGlobal(QPointF(5, 5)), {}, {0, -120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(line_picker_, &wheel);
    QCOMPARE(Cell(4, 1), QStringLiteral("COM3,57600E81"));
    QVERIFY(line_picker_->isVisible());
    // Escape closes both.
    QTest::keyClick(line_picker_, Qt::Key_Escape);
    QVERIFY(line_picker_->isHidden());
    QVERIFY(port_picker_->isHidden());
    ClickButton("ToolButton7");
    QCOMPARE(ReadAll(TablePath()), QByteArray("4001;0;1;COM3,57600E81;a;\r\n4002;0;2;5002;b;\r\n"));
  }

  void theSettingsPickerTakesTheTypedPort() {
    Open("4001;0;1;COM3;a;\r\n");
    ClickCell(4, 1);
    port_picker_->lineEdit()->selectAll();
    Type("COM9");
    ClickLineItem("8N2");
    QCOMPARE(Cell(4, 1), QStringLiteral("COM9,9600N82"));
    // Down on the closed settings list moves to the row below, as in the port picker.
    CloseList(line_picker_);
    Key(Qt::Key_Down);
    QCOMPARE(grid_->currentIndex(), Index(4, 2));
    QCOMPARE(Cell(4, 1), QStringLiteral("COM9,9600N82"));
  }

  void aClickElsewhereFromTheSettingsPickerLeavesBoth() {
    Open("4001;0;1;COM3;a;\r\n");
    ClickCell(4, 1);
    port_picker_->lineEdit()->selectAll();
    Type("COM8");
    Key(Qt::Key_Tab);
    QVERIFY(line_picker_->hasFocus());
    ClickCell(5, 1);
    QVERIFY(port_picker_->isHidden());
    QVERIFY(line_picker_->isHidden());
    QCOMPARE(Cell(4, 1), QStringLiteral("COM8"));
  }

  void aChoiceOnSettingsThatDoNotParseIsRefusedWithAWord() {
    Open("4001;0;1;COM3,19200,turbo;a;\r\n");
    ClickCell(4, 1);
    ClickLineItem("9600");
    QCOMPARE(Cell(4, 1), QStringLiteral("COM3,19200,turbo"));
    QVERIFY2(Status().startsWith(QStringLiteral("Настройки линии в «COM3,19200,turbo» не разобраны")),
             qPrintable(Status()));
    QVERIFY(port_picker_->isVisible());
  }

  void aTypedPortNameIsKept_data() {
    QTest::addColumn<bool>("enter");
    QTest::newRow("confirmed with Enter") << true;
    QTest::newRow("left by a click elsewhere") << false;
  }
  void aTypedPortNameIsKept() {
    QFETCH(bool, enter);
    Open("4001;0;1;COM3;a;\r\n");
    ClickCell(4, 1);
    QVERIFY(port_picker_->isVisible());
    port_picker_->lineEdit()->selectAll();
    Type("/dev/ttyUSB7");
    QVERIFY2(port_picker_->isVisible(), "typing alone must not close the picker");
    QCOMPARE(Cell(4, 1), QStringLiteral("COM3"));
    if (enter) {
      Key(Qt::Key_Return);
    } else {
      ClickCell(5, 1);
    }
    QVERIFY(port_picker_->isHidden());
    QCOMPARE(Cell(4, 1), QStringLiteral("/dev/ttyUSB7"));
  }

  // A typed name that is also in the list is still the whole Target.
  void aTypedPortThatIsInTheListIsTakenAsTyped_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Enter") << 0;
    QTest::newRow("a click elsewhere") << 1;
    QTest::newRow("Tab into the settings, then a click elsewhere") << 2;
  }
  void aTypedPortThatIsInTheListIsTakenAsTyped() {
    QFETCH(int, how);
    Open("4001;0;1;COM3,19200E81;a;\r\n");
    ClickCell(4, 1);
    port_picker_->lineEdit()->selectAll();
    Type("COM7");
    if (how == 0) {
      Key(Qt::Key_Return);
    } else {
      if (how == 2) {
        Key(Qt::Key_Tab);
        QVERIFY(line_picker_->hasFocus());
        QVERIFY(port_picker_->isVisible());
        QCOMPARE(Cell(4, 1), QStringLiteral("COM3,19200E81"));
      }
      ClickCell(5, 1);
    }
    QVERIFY(port_picker_->isHidden());
    QCOMPARE(Cell(4, 1), QStringLiteral("COM7"));
  }

  void escapeInAPickerWritesNothing() {
    Open("4001;0;1;COM3;a;\r\n");
    ClickCell(4, 1);
    port_picker_->lineEdit()->selectAll();
    Type("COM9");
    Key(Qt::Key_Escape);
    QVERIFY(port_picker_->isHidden());
    QCOMPARE(Cell(4, 1), QStringLiteral("COM3"));
    ClickCell(5, 1);
    QCOMPARE(Cell(4, 1), QStringLiteral("COM3"));
  }

  void aPickerClosesWhenItsCellMoves_data() {
    QTest::addColumn<bool>("scroll");
    QTest::newRow("grid scrolled") << true;
    QTest::newRow("row above resized") << false;
  }
  void aPickerClosesWhenItsCellMoves() {
    QFETCH(bool, scroll);
    QByteArray table = "4000;0;2;5000;a;\r\n4001;0;7;5001;b;\r\n";
    table += NumberedLines(60);
    Open(table);
    ClickCell(3, 2);
    QVERIFY(kind_picker_->isVisible());
    const QRect old_place = kind_picker_->geometry();
    if (scroll) {
      grid_->verticalScrollBar()->setValue(10);
    } else {
      grid_->verticalHeader()->resizeSection(0, 40);
    }
    QVERIFY(kind_picker_->isHidden());
    const int row_under_old_place =
        grid_->rowAt(grid_->viewport()->mapFrom(form_.get(), old_place.center()).y()) + 1;
    QVERIFY(row_under_old_place != 2);
    QCOMPARE(Cell(3, row_under_old_place), kTcp);
    QTest::mouseClick(form_.get(), Qt::LeftButton, {}, old_place.center());
    QCOMPARE(Cell(3, 2), QString());
    QCOMPARE(Cell(3, row_under_old_place), kTcp);
  }

  void numericColumnsKeepTheTextWhenAKeystrokeWouldSpoilIt_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");  // -1: the editor opens by typing over the cell
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::newRow("12a") << 1 << QString() << -1 << "12a" << "12";
    QTest::newRow("blank after a digit") << 1 << "7" << 1 << " " << "7";
    QTest::newRow("minus into an empty cell") << 1 << QString() << -1 << "-" << "";
    QTest::newRow("minus in front of 5") << 1 << "5" << 0 << "-" << "-5";
    QTest::newRow("letter over a selected 4002") << 1 << "4002" << -1 << "a" << "4002";
    QTest::newRow("letter after the minus of -5") << 1 << "-5" << 1 << "a" << "-5";
    QTest::newRow("time-out column") << 2 << QString() << -1 << "3x" << "3";
    QTest::newRow("comment column takes anything") << 5 << QString() << -1 << "12a" << "12a";
  }
  void numericColumnsKeepTheTextWhenAKeystrokeWouldSpoilIt() {
    QFETCH(int, column);
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    Open({});
    grid_->setColumnWidth(1, 60);
    SetCell(column, 1, before);
    ClickCell(column, 1);
    if (cursor >= 0) {
      Key(Qt::Key_F2);
      QVERIFY(CellEditor());
      CellEditor()->setCursorPosition(cursor);
    }
    Type(typed);
    QLineEdit* editor = CellEditor();
    QVERIFY(editor);
    QCOMPARE(editor->text(), after);
    Key(Qt::Key_Return);
    QCOMPARE(Cell(column, 1), after);
  }

  void separatorsAndLineBreaksAreRefusedWithAWord_data() {
    QTest::addColumn<bool>("paste");
    QTest::newRow("typed") << false;
    QTest::newRow("pasted") << true;
  }
  void separatorsAndLineBreaksAreRefusedWithAWord() {
    QFETCH(bool, paste);
    Open("4001;0;1;COM3;boiler;\r\n");
    ClickCell(5, 1);
    Key(Qt::Key_F2);
    Key(Qt::Key_End);
    if (paste) {
      QApplication::clipboard()->setText(QStringLiteral(" room;2"));
      Key(Qt::Key_V, Qt::ControlModifier);
    } else {
      Type(";");
    }
    QCOMPARE(CellEditor()->text(), QStringLiteral("boiler"));
    QCOMPARE(Status(), QStringLiteral("Знак «;» в поле недопустим: он отделяет поля друг от друга."));
    Key(Qt::Key_Return);
    QCOMPARE(Cell(5, 1), QStringLiteral("boiler"));

    ClickCell(4, 1);
    QVERIFY(port_picker_->isVisible());
    Type(";");
    QCOMPARE(port_picker_->currentText(), QStringLiteral("COM3"));
  }

  void escapeInTheCellEditorRestoresTheText() {
    Open("4001;0;1;COM3;boiler;\r\n");
    ClickCell(5, 1);
    Key(Qt::Key_F2);
    Key(Qt::Key_End);
    Type(" room");
    QCOMPARE(Cell(5, 1), QStringLiteral("boiler room"));
    Key(Qt::Key_Escape);
    QCOMPARE(Cell(5, 1), QStringLiteral("boiler"));
    QVERIFY(form_->close());
    QCOMPARE(operator_.close_questions, 0);
  }

  void keyboardMovementPassesOverTheHiddenTimeoutColumn() {
    Open("4001;7;1;COM3;a;\r\n4002;8;2;5002;b;\r\n");
    ClickCell(1, 1);
    Key(Qt::Key_Tab);
    QCOMPARE(grid_->currentIndex(), Index(3, 1));
    Key(Qt::Key_Escape);
    Key(Qt::Key_Left);
    QCOMPARE(grid_->currentIndex(), Index(1, 1));
    Key(Qt::Key_Right);
    QCOMPARE(grid_->currentIndex(), Index(3, 1));
    grid_->setColumnWidth(1, 60);
    ClickCell(1, 2);
    Key(Qt::Key_Right);
    QCOMPARE(grid_->currentIndex(), Index(2, 2));
  }

  void deletePressedTwiceOnRowTwoOfFive() {
    const QByteArray table = NumberedLines(5);
    Open(table);
    ClickCell(1, 2);
    ClickButton("ToolButton6");
    QCOMPARE(RowCount(), 19);
    QCOMPARE(Column(1, 5), (QStringList{"1", "3", "4", "5", ""}));
    QCOMPARE(grid_->currentIndex(), Index(1, 2));
    QVERIFY(grid_->selectionModel()->isSelected(Index(1, 2)));
    ClickButton("ToolButton6");
    QCOMPARE(Column(1, 4), (QStringList{"1", "4", "5", ""}));
    QCOMPARE(grid_->currentIndex(), Index(1, 2));
    QCOMPARE(ReadAll(TablePath()), table);
  }

  void theFirstDataRowIsCurrentAtStart() {
    Open(NumberedLines(3));
    ClickButton("ToolButton6");
    QCOMPARE(Cell(1, 1), QStringLiteral("2"));
    QCOMPARE(RowCount(), 19);
  }

  void addingARowAfterLoadingThirtyLines() {
    Open(NumberedLines(30));
    QCOMPARE(RowCount(), 31);
    ClickButton("ToolButton5");
    QCOMPARE(RowCount(), 32);
  }

  // A column dragged by its header shows in its new place and stays its
  // field; a row dragged by its left cell becomes the entry of its new place.
  void aDraggedColumnStaysItsFieldAndADraggedRowMoves() {
    const QByteArray table = "4001;7;1;COM3,19200E81;boiler;\r\n4002;8;2;5002;hall;\r\n";
    Open(table);
    QHeaderView* columns = grid_->horizontalHeader();
    // The comment two places left, onto the kind's place.
    DragHeader(columns, 4, 2);
    QCOMPARE(columns->logicalIndex(2), 4);
    QCOMPARE(columns->logicalIndex(3), 2);
    QCOMPARE(columns->logicalIndex(4), 3);
    QCOMPARE(model_->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Комментарий"));
    QCOMPARE(columns->sectionSize(4), 243);
    QCOMPARE(columns->sectionSize(2), 183);
    QCOMPARE(Cell(5, 1), QStringLiteral("boiler"));
    ClickButton("ToolButton7");
    QCOMPARE(ReadAll(TablePath()), table);

    // Each rule follows its field: the kind picker over the kind wherever it
    // shows, none over the comment in the kind's old place, and Tab in the
    // order on the screen.
    ClickCell(5, 1);
    QVERIFY(kind_picker_->isHidden());
    ClickCell(3, 1);
    QVERIFY(kind_picker_->isVisible());
    QCOMPARE(kind_picker_->geometry(), PickerPlace(3, 1));
    QCOMPARE(kind_picker_->currentText(), kSerial);
    Key(Qt::Key_Escape);
    ClickCell(1, 1);
    Key(Qt::Key_Tab);
    QCOMPARE(grid_->currentIndex(), Index(5, 1));
    Key(Qt::Key_Tab);
    QCOMPARE(grid_->currentIndex(), Index(3, 1));

    DragHeader(grid_->verticalHeader(), 1, 0);
    QCOMPARE(grid_->verticalHeader()->logicalIndex(0), 0);
    ClickButton("ToolButton7");
    QCOMPARE(ReadAll(TablePath()), QByteArray("4002;8;2;5002;hall;\r\n4001;7;1;COM3,19200E81;boiler;\r\n"));
    QVERIFY(operator_.failures.isEmpty());
  }

  // A cell or header that its column cuts off shows its text whole in a tip,
  // and a double click on the line after a header fits the column to its
  // widest text; the target's header explains the field.
  void cutTextShowsWholeInATipAndADoubleClickFitsTheColumn() {
    const QString gateway = QStringLiteral("COM6,19200E81,modbus-tcp,timeout=500,broadcast");
    Open("502;0;1;" + gateway.toUtf8() + ";meters;\r\n4002;0;2;5002;b;\r\n");
    QCOMPARE(CellTip(4, 1), gateway);
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    QCOMPARE(CellTip(4, 2), QString());
    QCOMPARE(CellTip(5, 1), QString());
    QCOMPARE(HeaderTip(2), QStringLiteral("Таймаут для СОМ-порта"));
    const QString target = HeaderTip(4);
    QVERIFY2(target.startsWith(QStringLiteral("Входящий ТСР порт или СОМ-порт\nСОМ-порт: имя, затем через запятую")),
             qPrintable(target));
    QVERIFY2(target.contains(QStringLiteral("COM3,19200E81,rs485")) && target.contains(QStringLiteral("modbus-rtu")),
             qPrintable(target));
    QCOMPARE(target.count('\n'), 2);

    QHeaderView* header = grid_->horizontalHeader();
    const QPoint line(header->sectionViewportPosition(3) + header->sectionSize(3) - 1, header->height() / 2);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, line);
    QCOMPARE(grid_->columnWidth(3), grid_->fontMetrics().horizontalAdvance(gateway) + 6 + 1);
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    QCOMPARE(CellTip(4, 1), QString());
    // The header shows whole now: only the explanation is left.
    QCOMPARE(HeaderTip(4).count(QLatin1Char(0x0a)), 1);
  }

  void saveTakesTheTextTypedIntoAnOpenPicker() {
    Open("4001;0;1;COM3;a;\r\n");
    ClickCell(3, 1);
    QVERIFY(kind_picker_->isVisible());
    QCOMPARE(kind_picker_->currentText(), kSerial);
    kind_picker_->lineEdit()->selectAll();
    Type("x");
    ClickButton("ToolButton7");
    QVERIFY(kind_picker_->isHidden());
    QCOMPARE(Cell(3, 1), QStringLiteral("x"));
    QCOMPARE(ReadAll(TablePath()), QByteArray("4001;0;2;COM3;a;\r\n"));
  }

  void aSaveSaysWhatItWroteSkippedAndWarnsOf() {
    Open("4001;0;1;COM3;a;\r\n4001;0;2;5002;b;\r\n;;;;only a comment;\r\n");
    ClickButton("ToolButton7");
    QCOMPARE(Status(), QStringLiteral("Таблица соединений сохранена, записей: 2. "
                                      "Не сохранены строки без входящего порта или цели: 3. "
                                      "Внимание: Входящий порт 4001 указан в нескольких строках: 1, 2."));
    QCOMPARE(operator_.warnings, QStringList{QStringLiteral("Таблица соединений сохранена, записей: 2.\n"
                                                            "Не сохранены строки без входящего порта или цели: 3.\n\n"
                                                            "Внимание:\n"
                                                            "• Входящий порт 4001 указан в нескольких строках: 1, 2.")});
    QCOMPARE(ReadAll(TablePath()), QByteArray("4001;0;1;COM3;a;\r\n4001;0;2;5002;b;\r\n"));
  }

  // A message longer than its part of the status bar is cut off there and
  // whole in its tip; the service's part beside it is never covered.
  void theStatusBarsTwoPartsShareItAtEveryWidth_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("1029") << 1029;
    QTest::newRow("640") << 640;
    QTest::newRow("300") << 300;
    QTest::newRow("2400") << 2400;
  }
  void theStatusBarsTwoPartsShareItAtEveryWidth() {
    QFETCH(int, width);
    Open("4001;0;1;COM3;a;\r\n4001;0;2;COM4;b;\r\n");
    ClickButton("ToolButton7");
    const QString saved = QStringLiteral(
        "Таблица соединений сохранена, записей: 2. Внимание: Строка 2: порт ТСР «COM4» не число; служба этот "
        "порт не откроет. Входящий порт 4001 указан в нескольких строках: 1, 2.");
    form_->resize(width, form_->height());
    auto* message = form_->findChild<QLabel*>("StatusMessage");
    auto* state = form_->findChild<QLabel*>("ServiceState");
    QVERIFY(message && state);
    QTRY_COMPARE(form_->statusBar()->width(), form_->width());
    QTRY_VERIFY(!state->text().isEmpty());
    QCOMPARE(WholeText(message), saved);
    QVERIFY2(message->geometry().right() < state->geometry().left(),
             qPrintable(QStringLiteral("%1 / %2").arg(message->geometry().right()).arg(state->geometry().left())));
    for (QLabel* part : {message, state}) {
      QVERIFY(part->isVisible());
      QVERIFY2(part->fontMetrics().horizontalAdvance(part->text()) <= part->contentsRect().width(),
               qPrintable(part->text()));
      QVERIFY(part->mapTo(form_.get(), QPoint(part->width(), 0)).x() <= form_->width());
      const bool cut = part->text() != WholeText(part);
      if (cut) QVERIFY2(part->text().endsWith(QStringLiteral("…")), qPrintable(part->text()));
      QCOMPARE(part->toolTip().isEmpty(), !cut);
    }
    QCOMPARE(message->text() == saved, width == 2400);
  }

  void anUnreadableTableIsReportedOverTheWindow() {
    QVERIFY(QDir(dir_->path()).mkdir("cnf_port.cfg"));
    OpenOn(TablePath());
    QTRY_COMPARE(operator_.failures.size(), 1);
    QVERIFY2(operator_.failures[0].contains(TablePath()), qPrintable(operator_.failures[0]));
    const auto reason = QString::fromStdString(std::make_error_code(std::errc::is_a_directory).message());
    QVERIFY2(operator_.failures[0].contains(reason), qPrintable(operator_.failures[0]));
    QVERIFY(operator_.window_shown_at_failure);
    QCOMPARE(RowCount(), 20);
  }

  // The folder stands for a table this process could not read; by the time
  // Save is pressed it is a file again, which only the operator may replace.
  void saveAsksBeforeReplacingATableThatCouldNotBeRead_data() {
    QTest::addColumn<bool>("agree");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
  }
  void saveAsksBeforeReplacingATableThatCouldNotBeRead() {
    QFETCH(bool, agree);
    QVERIFY(QDir(dir_->path()).mkdir("cnf_port.cfg"));
    OpenOn(TablePath());
    QTRY_COMPARE(operator_.failures.size(), 1);
    QVERIFY(QDir(dir_->path()).rmdir("cnf_port.cfg"));
    const QByteArray unread = NumberedLines(25);
    WriteAll(TablePath(), unread);
    operator_.answer = agree;
    ClickButton("ToolButton7");
    QCOMPARE(operator_.questions.size(), 1);
    QVERIFY2(operator_.questions[0].contains(TablePath()), qPrintable(operator_.questions[0]));
    QCOMPARE(QFile::exists(TablePath()), !agree);
    if (!agree) QCOMPARE(ReadAll(TablePath()), unread);
  }

  void aFailedSaveIsReported() {
    WriteAll(dir_->filePath("folder"), "a file, not a folder");
    const QString table = dir_->filePath("folder/cnf_port.cfg");
    OpenOn(table);
    SetCell(1, 1, "4001");
    SetCell(4, 1, "5001");
    ClickButton("ToolButton7");
    QCOMPARE(operator_.failures.size(), 1);
    QVERIFY2(operator_.failures[0].contains(table), qPrintable(operator_.failures[0]));
    const auto reason = QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message());
    QVERIFY2(operator_.failures[0].contains(reason), qPrintable(operator_.failures[0]));
  }

  void closingWithUnsavedEditsAsks_data() {
    QTest::addColumn<OperatorPrompts::CloseChoice>("choice");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("save") << OperatorPrompts::CloseChoice::kSave << true << QByteArray("4001;0;2;5001;new;\r\n");
    QTest::newRow("discard") << OperatorPrompts::CloseChoice::kDiscard << true << QByteArray("4001;0;2;5001;old;\r\n");
    QTest::newRow("cancel") << OperatorPrompts::CloseChoice::kCancel << false << QByteArray("4001;0;2;5001;old;\r\n");
  }
  void closingWithUnsavedEditsAsks() {
    QFETCH(OperatorPrompts::CloseChoice, choice);
    QFETCH(bool, closes);
    QFETCH(QByteArray, saved);
    Open("4001;0;2;5001;old;\r\n");
    ClickCell(5, 1);
    Type("new");
    Key(Qt::Key_Return);
    operator_.close_choice = choice;
    QCOMPARE(form_->close(), closes);
    QCOMPARE(operator_.close_questions, 1);
    QCOMPARE(form_->isVisible(), !closes);
    QCOMPARE(ReadAll(TablePath()), saved);
  }

  void closingWithoutEditsAsksNothing() {
    Open("4001;0;2;5001;old;\r\n");
    ClickCell(3, 1);
    ClickCell(1, 1);
    QVERIFY(form_->close());
    QCOMPARE(operator_.close_questions, 0);
  }

  void closingAfterAFailedSaveStaysOpen() {
    WriteAll(dir_->filePath("folder"), "a file, not a folder");
    OpenOn(dir_->filePath("folder/cnf_port.cfg"));
    SetCell(1, 1, "4001");
    SetCell(4, 1, "5001");
    operator_.close_choice = OperatorPrompts::CloseChoice::kSave;
    QVERIFY(!form_->close());
    QCOMPARE(operator_.failures.size(), 1);
  }
};

}  // namespace ostrel::test

QTEST_MAIN(ostrel::test::Form1Test)
#include "form1_test.moc"
