// The monitor window over the real ostrel: a gateway entry whose line is a
// libmodbus slave on a pseudo-terminal, asked by a libmodbus master, its
// transactions showing live; pause, clear and the capture; the service
// absent. Drawn off screen; with OSTREL_MONITOR_PICTURE set, the monitor is
// drawn into that file once it shows its lines, for the documentation.
#include "form1.h"
#include "whole_text.h"
#include "loopback.h"
#include "modbus_bus.h"
#include "ostrel_process.h"
#include "recording_prompts.h"
#include "temp_dir.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <modbus/modbus.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace ostrel::test {

using namespace configurator;

namespace {

// A Modbus TCP master on the gateway's port, connected for its life.
class Master {
 public:
  explicit Master(std::uint16_t port) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
    if (ctx_ == nullptr) return;
    modbus_set_response_timeout(ctx_, 5, 0);
    modbus_set_slave(ctx_, 1);
    connected_ = modbus_connect(ctx_) == 0;
  }
  ~Master() {
    if (ctx_ == nullptr) return;
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  bool Connected() const { return connected_; }
  bool Read(int address, int count) {
    std::uint16_t registers[8]{};
    return modbus_read_registers(ctx_, address, count, registers) == count;
  }
  bool Write(int address, std::uint16_t value) { return modbus_write_register(ctx_, address, value) == 1; }

 private:
  modbus_t* ctx_;
  bool connected_ = false;
};

}  // namespace

class MonitorWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ModbusBus> bus_;
  std::unique_ptr<OstrelProcess> ostrel_;
  QStringList failures_;
  std::unique_ptr<TForm1> form_;
  std::uint16_t port_ = 0;

  QWidget* monitor_ = nullptr;
  QPlainTextEdit* lines_ = nullptr;
  QLabel* status_ = nullptr;

  // A gateway entry on the bus's line; false when the service did not come up.
  bool StartGateway() {
    bus_ = std::make_unique<ModbusBus>(std::vector<int>{1});
    if (!bus_->SlavesConnected()) return false;
    port_ = FreePort();
    ostrel_ = std::make_unique<OstrelProcess>(
        *dir_, std::to_string(port_) + ";0;1;" + bus_->ServicePath() + ",19200E81,modbus-tcp,timeout=500;meters;\r\n");
    ostrel_->Start();
    return ostrel_->WaitUntilRunning();
  }

  // The main window on the table, the first row current, the monitor opened.
  void OpenMonitor() {
    ::setenv("RUNTIME_DIRECTORY", (dir_->Path() / "run").c_str(), 1);
    if (!ostrel_) {
      std::ofstream(dir_->Path() / "cnf_port.cfg") << "4001;0;2;5001;;\r\n";
    }
    form_ = std::make_unique<TForm1>(dir_->Path() / "cnf_port.cfg", std::make_unique<RecordingPrompts>(&failures_));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    auto* grid = form_->findChild<QTableView*>("StringGrid");
    QVERIFY(grid);
    QTRY_VERIFY(!grid->model()->data(grid->model()->index(0, 0)).toString().isEmpty());
    grid->setCurrentIndex(grid->model()->index(0, 1));
    auto* button = form_->findChild<QToolButton*>("ToolButton9");
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("Монитор"));
    QTest::mouseClick(button, Qt::LeftButton);
    monitor_ = form_->findChild<QWidget*>("MonitorWindow");
    QVERIFY(monitor_);
    QVERIFY(QTest::qWaitForWindowExposed(monitor_));
    lines_ = monitor_->findChild<QPlainTextEdit*>("MonitorLines");
    status_ = monitor_->findChild<QLabel*>("MonitorStatus");
    QVERIFY(lines_ && status_);
  }

  QPushButton* Button(const char* name) { return monitor_->findChild<QPushButton*>(name); }

  // Reads until the monitor shows a line: then the trace is surely attached.
  void WaitForTraffic(Master& master) {
    for (int i = 0; i < 100 && lines_->toPlainText().isEmpty(); ++i) {
      QVERIFY(master.Read(0, 2));
      QTest::qWait(50);
    }
    QVERIFY2(!lines_->toPlainText().isEmpty(), qPrintable(status_->text()));
  }

 private Q_SLOTS:
  void init() {
    dir_ = std::make_unique<TempDir>();
    failures_.clear();
  }
  void cleanup() {
    form_.reset();
    ostrel_.reset();
    bus_.reset();
    dir_.reset();
    ::unsetenv("RUNTIME_DIRECTORY");
  }

  void aGatewaysTransactionsShowLiveInWords() {
    QVERIFY(StartGateway());
    OpenMonitor();
    QCOMPARE(monitor_->windowTitle(), QString("Монитор: строка 1, порт %1, шлюз Modbus").arg(port_));
    QCOMPARE(Button("MonitorPause")->text(), QStringLiteral("Пауза"));
    QCOMPARE(Button("MonitorClear")->text(), QStringLiteral("Очистить"));
    QCOMPARE(Button("MonitorSave")->text(), QStringLiteral("Сохранить как…"));
    Master master(port_);
    QVERIFY(master.Connected());
    WaitForTraffic(master);
    QVERIFY(master.Write(5, 1234));
    QVERIFY(master.Read(3, 2));
    // 1000 * unit + address: the slave's own values, as the master got them.
    QTRY_VERIFY2(lines_->toPlainText().contains("read holding registers at 3, quantity 2 -> 1003 1004"),
                 qPrintable(lines_->toPlainText()));
    const QString text = lines_->toPlainText();
    QVERIFY2(text.contains(QString("port %1 master 127.0.0.1:").arg(port_)), qPrintable(text));
    QVERIFY2(text.contains("unit 1: write single register at 5 = 1234"), qPrintable(text));
    QVERIFY2(status_->text().startsWith("Трассировка идёт: получено "), qPrintable(status_->text()));
    // The grid stayed the operator's: the monitor is a window of its own.
    QVERIFY(form_->isVisible());

    if (const char* picture = std::getenv("OSTREL_MONITOR_PICTURE")) {
      for (int i = 0; i < 6; ++i) QVERIFY(master.Read(10 + i, 1 + i % 3));
      QVERIFY(master.Write(40, 7));
      QTest::qWait(300);
      QVERIFY(monitor_->grab().save(QString::fromLocal8Bit(picture)));
    }
  }

  void pauseHoldsTheLinesAndResumeShowsThem() {
    QVERIFY(StartGateway());
    OpenMonitor();
    Master master(port_);
    QVERIFY(master.Connected());
    WaitForTraffic(master);
    QTest::mouseClick(Button("MonitorPause"), Qt::LeftButton);
    QCOMPARE(Button("MonitorPause")->text(), QStringLiteral("Продолжить"));
    QTest::qWait(300);
    const QString frozen = lines_->toPlainText();
    QVERIFY(master.Write(7, 77));
    QTRY_VERIFY2(status_->text().contains("ждут показа 1"), qPrintable(status_->text()));
    QCOMPARE(lines_->toPlainText(), frozen);
    QTest::mouseClick(Button("MonitorPause"), Qt::LeftButton);
    QCOMPARE(Button("MonitorPause")->text(), QStringLiteral("Пауза"));
    QVERIFY2(lines_->toPlainText().contains("write single register at 7 = 77"), qPrintable(lines_->toPlainText()));

    QTest::mouseClick(Button("MonitorClear"), Qt::LeftButton);
    QVERIFY(lines_->toPlainText().isEmpty());
    QVERIFY(!Button("MonitorSave")->isEnabled());
    QVERIFY(master.Read(9, 1));
    QTRY_VERIFY(lines_->toPlainText().contains("read holding registers at 9, quantity 1"));
    QCOMPARE(lines_->document()->blockCount(), 1);
  }

  // The capture the window saves is the command line's: tshark reads the
  // write's register and value from it.
  void saveAsWritesACaptureThatTsharkDecodes() {
    QVERIFY(StartGateway());
    OpenMonitor();
    Master master(port_);
    QVERIFY(master.Connected());
    WaitForTraffic(master);
    QVERIFY(master.Write(12, 4321));
    QTRY_VERIFY(lines_->toPlainText().contains("write single register at 12 = 4321"));
    const auto file = dir_->Path() / "line.pcap";
    bool filled = false;
    // The dialog is open once the click's event loop runs.
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      dialog->selectFile(QString::fromStdString(file.string()));
      filled = true;
      // As its Save button does, through the dialog's public face.
      static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(Button("MonitorSave"), Qt::LeftButton);
    QVERIFY(filled);
    QVERIFY2(std::filesystem::exists(file), qPrintable(status_->text()));
    QVERIFY2(status_->text().contains("Захват записан в "), qPrintable(status_->text()));

    const auto fields = dir_->Path() / "fields.txt";
    const std::string command = "tshark -r '" + file.string() +
                                "' -Y 'modbus.func_code == 6' -T fields -e modbus.reference_num -e modbus.data > '" +
                                fields.string() + "' 2>/dev/null";
    QCOMPARE(std::system(command.c_str()), 0);
    std::ifstream in(fields);
    const std::string decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 4321 is 0x10e1: tshark gives a write's value as its data bytes.
    QVERIFY2(decoded.find("12\t10e1") != std::string::npos, decoded.c_str());
  }

  // The service runs 8 traces at once: monitors opened and closed one after
  // another more often than that each get theirs only if closing ends the
  // stream.
  void closingTheWindowEndsItsTrace() {
    QVERIFY(StartGateway());
    OpenMonitor();
    Master master(port_);
    QVERIFY(master.Connected());
    auto* button = form_->findChild<QToolButton*>("ToolButton9");
    for (int round = 0; round < 10; ++round) {
      WaitForTraffic(master);
      if (QTest::currentTestFailed()) return;
      monitor_->close();
      QTRY_VERIFY(form_->findChild<QWidget*>("MonitorWindow") == nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
      monitor_ = form_->findChild<QWidget*>("MonitorWindow");
      QVERIFY(monitor_);
      lines_ = monitor_->findChild<QPlainTextEdit*>("MonitorLines");
      status_ = monitor_->findChild<QLabel*>("MonitorStatus");
    }
    WaitForTraffic(master);
    QVERIFY2(status_->text().startsWith("Трассировка идёт"), qPrintable(status_->text()));
  }

  void aServiceThatStopsEndsTheTraceAndSaysSo() {
    QVERIFY(StartGateway());
    OpenMonitor();
    {
      Master master(port_);
      QVERIFY(master.Connected());
      WaitForTraffic(master);
    }
    QCOMPARE(ostrel_->Stop(), 0);
    QTRY_COMPARE(status_->text(), QStringLiteral("Сервис закончил трассировку."));
    QVERIFY(!Button("MonitorPause")->isEnabled());
    // What came stays to be read and saved.
    QVERIFY(!lines_->toPlainText().isEmpty());
    QVERIFY(Button("MonitorSave")->isEnabled());
  }

  void withNoServiceTheStatusSaysSo() {
    OpenMonitor();
    QTRY_COMPARE(status_->text(), QStringLiteral("Сервис не запущен: трассировки нет."));
    QVERIFY(!Button("MonitorPause")->isEnabled());
    QVERIFY(!Button("MonitorSave")->isEnabled());
    QCOMPARE(monitor_->windowTitle(), QStringLiteral("Монитор: строка 1, порт 4001, байты"));
  }

  void aRowWithoutAPortOpensNoMonitor() {
    std::ofstream(dir_->Path() / "cnf_port.cfg") << "4001;0;2;5001;;\r\n";
    form_ = std::make_unique<TForm1>(dir_->Path() / "cnf_port.cfg", std::make_unique<RecordingPrompts>(&failures_));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    auto* grid = form_->findChild<QTableView*>("StringGrid");
    grid->setCurrentIndex(grid->model()->index(4, 1));
    QTest::mouseClick(form_->findChild<QToolButton*>("ToolButton9"), Qt::LeftButton);
    QVERIFY(form_->findChild<QWidget*>("MonitorWindow") == nullptr);
    QCOMPARE(WholeText(form_->findChild<QLabel*>("StatusMessage")),
             QStringLiteral("Монитор: в строке нет входящего порта."));
  }
};

}  // namespace ostrel::test

QTEST_MAIN(ostrel::test::MonitorWindowTest)
#include "monitor_window_test.moc"
