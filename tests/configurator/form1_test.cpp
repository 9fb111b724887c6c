// The configurator's window, driven with the mouse and the keyboard as an
// operator drives it, and drawn off screen.
#include "cell_picker.h"
#include "connection_grid.h"
#include "form1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

Q_DECLARE_METATYPE(OperatorPrompts::CloseChoice)

namespace {

// Answers in the operator's place and remembers what it was told.
class ScriptedPrompts : public OperatorPrompts {
 public:
  ScriptedPrompts(QStringList* failures, CloseChoice* choice, int* questions)
      : failures_(failures), choice_(choice), questions_(questions) {}
  void ReportFailure(QWidget*, const QString& message) override { failures_->append(message); }
  CloseChoice AskSaveBeforeClose(QWidget*) override {
    ++*questions_;
    return *choice_;
  }

 private:
  QStringList* failures_;
  CloseChoice* choice_;
  int* questions_;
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
    form_ = std::make_unique<TForm1>(path.toStdString(),
                                     std::make_unique<ScriptedPrompts>(&failures_, &close_choice_, &questions_));
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    grid_ = form_->findChild<QTableView*>("StringGrid");
    QVERIFY(grid_);
    model_ = qobject_cast<ConnectionGrid*>(grid_->model());
    QVERIFY(model_);
    kind_picker_ = form_->findChild<CellPicker*>("CB_id_Name");
    port_picker_ = form_->findChild<CellPicker*>("CB_Com_Ports");
    QVERIFY(kind_picker_ && port_picker_);
  }
  QString TablePath() const { return dir_->filePath("cnf_port.cfg"); }
  QRect CellRect(int column, int row) const { return grid_->visualRect(model_->IndexOf(column, row)); }
  void ClickCell(int column, int row) {
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, CellRect(column, row).center());
  }
  void ClickButton(const char* name) {
    auto* button = form_->findChild<QToolButton*>(name);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  QLineEdit* CellEditor() const { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }
  // Types into whatever has the focus, key by key, as the keyboard does.
  static void Type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QStringList failures_;
  OperatorPrompts::CloseChoice close_choice_ = OperatorPrompts::CloseChoice::kCancel;
  int questions_ = 0;
  std::unique_ptr<TForm1> form_;
  QTableView* grid_ = nullptr;
  ConnectionGrid* model_ = nullptr;
  CellPicker* kind_picker_ = nullptr;
  CellPicker* port_picker_ = nullptr;

 private Q_SLOTS:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    failures_.clear();
    close_choice_ = OperatorPrompts::CloseChoice::kCancel;
    questions_ = 0;
  }
  void cleanup() {
    close_choice_ = OperatorPrompts::CloseChoice::kDiscard;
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
    QCOMPARE(model_->RowCount(), 20);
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
        {"ToolButton5", "Добавить строку"}, {"ToolButton6", "Удалить строку"}, {"ToolButton7", "Сохранить"}};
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
    QCOMPARE(kind_picker_->count(), 2);
    QCOMPARE(kind_picker_->itemText(0), kSerial);
    QCOMPARE(kind_picker_->itemText(1), kTcp);
    QVERIFY(port_picker_->count() >= 38);
    for (int n = 1; n <= 38; ++n) {
      QCOMPARE(port_picker_->itemText(port_picker_->count() - 39 + n), QStringLiteral("COM%1").arg(n));
    }
    QVERIFY(failures_.isEmpty());
  }

  void kindPickerOpensOverExactlyTheClickedCell() {
    Open("4001;0;1;COM3;a;\r\n4002;0;2;5002;b;\r\n4003;0;7;5003;c;\r\n");
    ClickCell(3, 2);
    QVERIFY(kind_picker_->isVisible());
    QVERIFY(port_picker_->isHidden());
    QCOMPARE(kind_picker_->currentText(), kTcp);
    QVERIFY(kind_picker_->hasFocus());
    const QRect cell = CellRect(3, 2);
    const QPoint corner = grid_->viewport()->mapTo(form_.get(), cell.topLeft());
    QCOMPARE(kind_picker_->geometry(), QRect(corner.x() + 1, corner.y() + 1, cell.width() + 1, cell.height() + 1));

    ClickCell(3, 3);
    QVERIFY(kind_picker_->isVisible());
    QCOMPARE(kind_picker_->currentText(), QString());
    QCOMPARE(model_->Cell(3, 2), kTcp);
  }

  void choosingAKindCommitsItAtOnce_data() {
    QTest::addColumn<bool>("fromTheList");
    QTest::newRow("clicked in the opened list") << true;
    QTest::newRow("arrow key") << false;
  }
  void choosingAKindCommitsItAtOnce() {
    QFETCH(bool, fromTheList);
    Open("4003;0;7;5003;c;\r\n");
    ClickCell(3, 1);
    QVERIFY(kind_picker_->isVisible());
    if (fromTheList) {
      kind_picker_->showPopup();
      QAbstractItemView* list = kind_picker_->view();
      QTRY_VERIFY(list->isVisible());
      QVERIFY2(kind_picker_->isVisible(), "opening the list must not close the picker");
      QCOMPARE(model_->Cell(3, 1), QString());
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    } else {
      QTest::keyClick(kind_picker_, Qt::Key_Down);
    }
    QTRY_VERIFY(kind_picker_->isHidden());
    QCOMPARE(model_->Cell(3, 1), kSerial);
    QVERIFY(grid_->hasFocus());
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
    model_->SetCell(3, 2, kind);
    model_->SetCell(4, 2, "COM7");
    ClickCell(4, 2);
    QCOMPARE(port_picker_->isVisible(), picker);
    QVERIFY(kind_picker_->isHidden());
    if (picker) {
      QCOMPARE(port_picker_->currentText(), QStringLiteral("COM7"));
      const QRect cell = CellRect(4, 2);
      const QPoint corner = grid_->viewport()->mapTo(form_.get(), cell.topLeft());
      QCOMPARE(port_picker_->geometry(), QRect(corner.x() + 1, corner.y() + 1, cell.width() + 1, cell.height() + 1));
    }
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
    QCOMPARE(model_->Cell(4, 1), QStringLiteral("COM3"));
    if (enter) {
      QTest::keyClick(port_picker_, Qt::Key_Return);
    } else {
      ClickCell(5, 1);
    }
    QVERIFY(port_picker_->isHidden());
    QCOMPARE(model_->Cell(4, 1), QStringLiteral("/dev/ttyUSB7"));
  }

  void numericColumnsTakeBackWhatIsNoNumber_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::newRow("12a") << 1 << QString() << false << "12a" << "12";
    QTest::newRow("blank after a digit") << 1 << "7" << false << " " << "7";
    QTest::newRow("minus into an empty cell") << 1 << QString() << false << "-" << "";
    QTest::newRow("minus in front of 5") << 1 << "5" << true << "-" << "-5";
    QTest::newRow("time-out column") << 2 << QString() << false << "3x" << "3";
    QTest::newRow("comment column takes anything") << 5 << QString() << false << "12a" << "12a";
  }
  void numericColumnsTakeBackWhatIsNoNumber() {
    QFETCH(int, column);
    QFETCH(QString, before);
    QFETCH(bool, atStart);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    Open({});
    grid_->setColumnWidth(1, 60);
    model_->SetCell(column, 1, before);
    ClickCell(column, 1);
    if (!before.isEmpty()) {
      QTest::keyClick(grid_, Qt::Key_F2);
      QVERIFY(CellEditor());
      QTest::keyClick(CellEditor(), atStart ? Qt::Key_Home : Qt::Key_End);
    }
    Type(typed);
    QLineEdit* editor = CellEditor();
    QVERIFY(editor);
    QCOMPARE(editor->text(), after);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(model_->Cell(column, 1), after);
  }

  void deletingRowTwoOfFive() {
    const QByteArray table = NumberedLines(5);
    Open(table);
    ClickCell(1, 2);
    ClickButton("ToolButton6");
    QCOMPARE(model_->RowCount(), 19);
    QStringList ports;
    for (int r = 1; r <= 5; ++r) ports << model_->Cell(1, r);
    QCOMPARE(ports, QStringList({"1", "3", "4", "5", ""}));
    QCOMPARE(ReadAll(TablePath()), table);
  }

  void theFirstDataRowIsCurrentAtStart() {
    Open(NumberedLines(3));
    ClickButton("ToolButton6");
    QCOMPARE(model_->Cell(1, 1), QStringLiteral("2"));
    QCOMPARE(model_->RowCount(), 19);
  }

  void addingARowAfterLoadingThirtyLines() {
    Open(NumberedLines(30));
    QCOMPARE(model_->RowCount(), 31);
    ClickButton("ToolButton5");
    QCOMPARE(model_->RowCount(), 32);
  }

  void draggedColumnsAndRowsAreSavedInTheirNewPlaces() {
    Open("4001;7;1;COM3;boiler;\r\n4002;8;2;5002;hall;\r\n");
    QHeaderView* columns = grid_->horizontalHeader();
    columns->moveSection(4, 3);
    QCOMPARE(model_->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Комментарий"));
    QCOMPARE(columns->logicalIndex(3), 3);
    QCOMPARE(grid_->columnWidth(3), 243);
    QCOMPARE(grid_->columnWidth(4), 198);
    grid_->verticalHeader()->moveSection(1, 0);
    QCOMPARE(grid_->verticalHeader()->logicalIndex(0), 0);
    ClickButton("ToolButton7");
    QCOMPARE(ReadAll(TablePath()), QByteArray("4002;8;2;hall;5002;\r\n4001;7;1;boiler;COM3;\r\n"));
    QVERIFY(failures_.isEmpty());
  }

  void saveCommitsAnOpenPicker() {
    Open("4001;0;1;COM3;a;\r\n");
    ClickCell(3, 1);
    QVERIFY(kind_picker_->isVisible());
    QCOMPARE(kind_picker_->currentText(), kSerial);
    kind_picker_->lineEdit()->selectAll();
    Type("x");
    ClickButton("ToolButton7");
    QVERIFY(kind_picker_->isHidden());
    QCOMPARE(model_->Cell(3, 1), QStringLiteral("x"));
    QCOMPARE(ReadAll(TablePath()), QByteArray("4001;0;2;COM3;a;\r\n"));
  }

  void anUnreadableTableIsReportedAndTheWindowOpens() {
    QVERIFY(QDir(dir_->path()).mkdir("cnf_port.cfg"));
    OpenOn(TablePath());
    QCOMPARE(failures_.size(), 1);
    QVERIFY2(failures_[0].contains(TablePath()), qPrintable(failures_[0]));
    QVERIFY2(failures_[0].contains(QString::fromStdString(std::make_error_code(std::errc::is_a_directory).message())),
             qPrintable(failures_[0]));
    QVERIFY(form_->isVisible());
    QCOMPARE(model_->RowCount(), 20);
  }

  void aFailedSaveIsReported() {
    WriteAll(dir_->filePath("folder"), "a file, not a folder");
    const QString table = dir_->filePath("folder/cnf_port.cfg");
    OpenOn(table);
    model_->SetCell(1, 1, "4001");
    model_->SetCell(4, 1, "5001");
    ClickButton("ToolButton7");
    QCOMPARE(failures_.size(), 1);
    QVERIFY2(failures_[0].contains(table), qPrintable(failures_[0]));
    QVERIFY2(failures_[0].contains(QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message())),
             qPrintable(failures_[0]));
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
    QTest::keyClick(CellEditor(), Qt::Key_Return);
    close_choice_ = choice;
    QCOMPARE(form_->close(), closes);
    QCOMPARE(questions_, 1);
    QCOMPARE(form_->isVisible(), !closes);
    QCOMPARE(ReadAll(TablePath()), saved);
  }

  void closingWithoutEditsAsksNothing() {
    Open("4001;0;2;5001;old;\r\n");
    ClickCell(3, 1);
    ClickCell(1, 1);
    QVERIFY(form_->close());
    QCOMPARE(questions_, 0);
  }

  void closingAfterAFailedSaveStaysOpen() {
    WriteAll(dir_->filePath("folder"), "a file, not a folder");
    OpenOn(dir_->filePath("folder/cnf_port.cfg"));
    model_->SetCell(1, 1, "4001");
    model_->SetCell(4, 1, "5001");
    close_choice_ = OperatorPrompts::CloseChoice::kSave;
    QVERIFY(!form_->close());
    QCOMPARE(failures_.size(), 1);
  }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
