// The scan window over the main window, drawn off screen, beside the real
// ostrel: a row added to the grid names a pseudo-terminal whose far end has
// a libmodbus slave behind a simulated wire; the search finds it, and the
// find the operator picks goes into the row.
#include "form1.h"
#include "modbus_bus.h"
#include "ostrel_process.h"
#include "recording_prompts.h"
#include "scan_window.h"
#include "temp_dir.h"
#include "test_ports.h"
#include "wire_simulator.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <stdlib.h>

#include <cstdlib>

#include <memory>

namespace ostrel::test {

using namespace std::chrono_literals;

class ScanWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<OstrelProcess> ostrel_;
  QStringList failures_;
  std::unique_ptr<TForm1> form_;
  QAbstractItemModel* model_ = nullptr;
  QTableView* grid_ = nullptr;
  QToolButton* scan_ = nullptr;

  // The service runs a table of one TCP entry; the window edits that table
  // and adds a serial row on device, not applied, so its device is free.
  void Open(const std::string& device) {
    const std::uint16_t port = FreePort();
    std::uint16_t server_port = FreePort();
    while (server_port == port) server_port = FreePort();
    ostrel_ = std::make_unique<OstrelProcess>(
        *dir_, std::to_string(port) + ";0;2;" + std::to_string(server_port) + ";meter;\r\n");
    ostrel_->Start();
    QVERIFY(ostrel_->WaitUntilRunning());
    ::setenv("RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().c_str(), 1);
    form_ = std::make_unique<TForm1>(dir_->Path() / "cnf_port.cfg", std::make_unique<RecordingPrompts>(&failures_));
    form_->show();
    // Exposed, not active: an X server without a window manager activates nothing.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    grid_ = form_->findChild<QTableView*>("StringGrid");
    scan_ = form_->findChild<QToolButton*>("ToolButton10");
    QVERIFY(grid_ && scan_);
    model_ = grid_->model();
    QTRY_COMPARE(model_->data(model_->index(0, 0)).toString(), QString::number(port));
    // The first row runs a TCP entry: nothing to search there.
    grid_->setCurrentIndex(model_->index(0, 0));
    QTRY_VERIFY(scan_->toolTip().contains(QStringLiteral("выберите строку СОМ-порта")));
    QVERIFY(!scan_->isEnabled());

    model_->setData(model_->index(1, 0), QStringLiteral("4999"));
    model_->setData(model_->index(1, 2), QStringLiteral("СОМ-порт"));
    model_->setData(model_->index(1, 3), QString::fromStdString(device + ",19200E81,modbus-rtu"));
    grid_->setCurrentIndex(model_->index(1, 4));
    QTRY_VERIFY2(scan_->isEnabled(), qPrintable(scan_->toolTip()));
    QCOMPARE(scan_->toolTip(), QString::fromStdString("Найти устройства на " + device + " (строка 2)"));
  }

  ScanWindow* Press() {
    QTest::mouseClick(scan_, Qt::LeftButton);
    auto* window = form_->findChild<ScanWindow*>("ScanWindow");
    if (window == nullptr || !QTest::qWaitForWindowExposed(window)) return nullptr;
    return window;
  }

 private Q_SLOTS:
  void init() {
    dir_ = std::make_unique<TempDir>();
    failures_.clear();
  }
  void cleanup() {
    form_.reset();
    ostrel_.reset();
    dir_.reset();
    ::unsetenv("RUNTIME_DIRECTORY");
  }

  // The slave answers at 9600 8N1, the first settings tried: found at once.
  void aPickedFindGoesIntoTheRow() {
    WireSimulator wire(9600, 10, 1000us);
    ModbusSlave slave(wire.FarPath(), 1, 0ms, 9600, 'N', 30ms, 1);
    QVERIFY(slave.Connected());
    Open(wire.NearPath());
    if (QTest::currentTestFailed()) return;
    ScanWindow* window = Press();
    QVERIFY(window);
    QVERIFY(window->isModal() || window->windowModality() != Qt::NonModal);
    QCOMPARE(window->windowTitle(), QString::fromStdString("Поиск устройств на " + wire.NearPath() + " (строка 2)"));
    auto* found = window->findChild<QTreeWidget*>("ScanFound");
    auto* apply = window->findChild<QPushButton*>("ScanApply");
    auto* stop = window->findChild<QPushButton*>("ScanStop");
    auto* progress = window->findChild<QLabel*>("ScanProgress");
    auto* bar = window->findChild<QProgressBar*>("ScanBar");
    QVERIFY(found && apply && stop && progress && bar);
    QTRY_VERIFY_WITH_TIMEOUT(found->topLevelItemCount() == 1, 20000);
    QCOMPARE(found->topLevelItem(0)->text(0), QStringLiteral("9600 бод"));
    QCOMPARE(found->topLevelItem(0)->text(1), QStringLiteral("8N1"));
    QCOMPARE(found->topLevelItem(0)->text(2), QStringLiteral("1"));
    QVERIFY2(progress->text().startsWith(QStringLiteral("Проверено ")), qPrintable(progress->text()));
    // The rest of the units are still being asked.
    QVERIFY(stop->isEnabled());
    QVERIFY(!apply->isEnabled());

    found->setCurrentItem(found->topLevelItem(0));
    QVERIFY(apply->isEnabled());
    // For the documentation, drawn by an X server: the window as it searches.
    if (const char* picture = std::getenv("OSTREL_SCAN_PICTURE")) QVERIFY(window->grab().save(picture));
    QTest::mouseClick(apply, Qt::LeftButton);
    QTRY_VERIFY(form_->findChild<ScanWindow*>("ScanWindow") == nullptr);
    QCOMPARE(model_->data(model_->index(1, 3)).toString(), QString::fromStdString(wire.NearPath() + ",9600N81,modbus-rtu"));
    QVERIFY(failures_.isEmpty());
  }

  void stopKeepsTheWindowAndSaysSo() {
    WireSimulator wire(9600, 10, 1000us);
    Open(wire.NearPath());
    if (QTest::currentTestFailed()) return;
    ScanWindow* window = Press();
    QVERIFY(window);
    auto* stop = window->findChild<QPushButton*>("ScanStop");
    auto* progress = window->findChild<QLabel*>("ScanProgress");
    auto* state = window->findChild<QLabel*>("ScanState");
    auto* bar = window->findChild<QProgressBar*>("ScanBar");
    QVERIFY(stop && progress && state && bar);
    QTRY_VERIFY_WITH_TIMEOUT(progress->text().contains(QStringLiteral(", осталось около ")), 10000);
    QTest::mouseClick(stop, Qt::LeftButton);
    QCOMPARE(state->text(), QStringLiteral("Поиск остановлен: никто не ответил."));
    QVERIFY(!stop->isEnabled());
    QVERIFY(!progress->text().contains(QStringLiteral("осталось")));
    // The row is as it was; closing the window leaves it so.
    window->reject();
    QTRY_VERIFY(form_->findChild<ScanWindow*>("ScanWindow") == nullptr);
    QCOMPARE(model_->data(model_->index(1, 3)).toString(), QString::fromStdString(wire.NearPath() + ",19200E81,modbus-rtu"));
  }
};

}  // namespace ostrel::test

QTEST_MAIN(ostrel::test::ScanWindowTest)
#include "scan_window_test.moc"
