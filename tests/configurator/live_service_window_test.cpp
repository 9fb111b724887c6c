// The window beside the real ostrel, which runs the very table the window
// edits, drawn off screen.
#include "form1.h"
#include "whole_text.h"
#include "loopback.h"
#include "modbus_bus.h"
#include "ostrel_process.h"
#include "recording_prompts.h"
#include "temp_dir.h"

#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <memory>

namespace ostrel::test {

using namespace configurator;

namespace {

using ostrel::test::OstrelProcess;
using ostrel::test::TempDir;

}  // namespace

class LiveServiceWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<OstrelProcess> ostrel_;
  QStringList failures_;
  std::unique_ptr<TForm1> form_;
  QAbstractItemModel* model_ = nullptr;
  QToolButton* apply_ = nullptr;
  std::uint16_t port_ = 0;
  QLabel* state_ = nullptr;

  // ostrel on a table of one TCP entry, "meter" on port_, with this test's
  // client finding its channel; false when it did not come up.
  bool StartMeterService() {
    port_ = ostrel::test::FreePort();
    std::uint16_t server_port = ostrel::test::FreePort();
    while (server_port == port_) server_port = ostrel::test::FreePort();
    ostrel_ = std::make_unique<OstrelProcess>(
        *dir_, std::to_string(port_) + ";0;2;" + std::to_string(server_port) + ";meter;\r\n");
    ostrel_->Start();
    if (!ostrel_->WaitUntilRunning()) return false;
    ::setenv("RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().c_str(), 1);
    return true;
  }

  void Open() {
    form_ = std::make_unique<TForm1>(dir_->Path() / "cnf_port.cfg", std::make_unique<RecordingPrompts>(&failures_));
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    auto* grid = form_->findChild<QTableView*>("StringGrid");
    apply_ = form_->findChild<QToolButton*>("ToolButton8");
    state_ = form_->findChild<QLabel*>("ServiceState");
    QVERIFY(grid && apply_ && state_);
    model_ = grid->model();
    QTRY_COMPARE(model_->data(model_->index(0, 0)).toString(), QString::number(port_));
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

  void theRunningServiceIsSeenAndItsStopToo() {
    QVERIFY(StartMeterService());
    Open();
    QTRY_VERIFY2(WholeText(state_).contains("Сервис работает с "), qPrintable(WholeText(state_)));
    // The service runs this window's table: Apply is on until an edit.
    QVERIFY2(apply_->isEnabled(), qPrintable(apply_->defaultAction()->toolTip()));
    model_->setData(model_->index(0, 4), QStringLiteral("gas meter"));
    QVERIFY(!apply_->isEnabled());

    QCOMPARE(ostrel_->Stop(), 0);
    QTRY_VERIFY2(WholeText(state_).endsWith("Сервис не запущен."), qPrintable(WholeText(state_)));
    const auto grey = live_texts::LineColour(LineState::kUnknown);
    QCOMPARE(model_->headerData(0, Qt::Vertical, Qt::BackgroundRole).value<QBrush>().color(),
             QColor(grey->red, grey->green, grey->blue));
    QVERIFY(!apply_->isEnabled());
  }

  void anEditedLineIsAppliedWithoutDroppingTheOthers() {
    std::vector<std::uint16_t> ports;
    while (ports.size() < 5) {
      const std::uint16_t port = ostrel::test::FreePort();
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    const std::uint16_t edited = ports[0], edited_server = ports[1], kept = ports[2], kept_server = ports[3],
                        moved_to = ports[4];
    port_ = edited;
    ostrel_ = std::make_unique<OstrelProcess>(
        *dir_, std::to_string(edited) + ";0;2;" + std::to_string(edited_server) + ";edited;\r\n" +
                   std::to_string(kept) + ";0;2;" + std::to_string(kept_server) + ";kept;\r\n");
    ostrel_->Start();
    QVERIFY(ostrel_->WaitUntilRunning());
    ::setenv("RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().c_str(), 1);
    // A device and a server talking through the line that is not edited.
    ostrel::test::TcpClient device(kept);
    ostrel::test::TcpClient server(kept_server);
    ostrel::test::WaitUntilAccepted(kept);
    ostrel::test::WaitUntilAccepted(kept_server);
    Open();
    const auto green = [] {
      const auto c = live_texts::LineColour(LineState::kListening);
      return QColor(c->red, c->green, c->blue);
    }();
    const auto colour = [this](int row) {
      return model_->headerData(row - 1, Qt::Vertical, Qt::BackgroundRole).value<QBrush>().color();
    };
    QTRY_COMPARE(colour(1), green);
    QCOMPARE(colour(2), green);

    // The operator edits the first line's port, saves and applies.
    model_->setData(model_->index(0, 0), QString::number(moved_to));
    QVERIFY(!model_->headerData(0, Qt::Vertical, Qt::BackgroundRole).isValid());
    QTest::mouseClick(form_->findChild<QToolButton*>("ToolButton7"), Qt::LeftButton);
    QTRY_VERIFY(apply_->isEnabled());
    QTest::mouseClick(apply_, Qt::LeftButton);
    // The new listener opened, the old one closed; both of the kept line's
    // listeners and the edited line's server side stay.
    QTRY_COMPARE(WholeText(form_->findChild<QLabel*>("StatusMessage")),
                 QStringLiteral("Применено: открыт 1 порт, закрыт 1, без изменений 3"));
    QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join("\n")));
    QTRY_COMPARE(colour(1), green);
    const QString tip = model_->headerData(0, Qt::Vertical, Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QString("Входящий порт %1 слушает").arg(moved_to)), qPrintable(tip));
    QCOMPARE(colour(2), green);
    // The untouched line kept its connections.
    device.Send("ping");
    QCOMPARE(server.Receive(4), std::string("ping"));
  }

  void aTableTheServiceCannotReadIsReportedAndChangesNothing() {
    QVERIFY(StartMeterService());
    Open();
    QTRY_VERIFY(apply_->isEnabled());
    // The table is replaced behind the window's back by something no one can read.
    std::filesystem::remove(dir_->Path() / "cnf_port.cfg");
    std::filesystem::create_directory(dir_->Path() / "cnf_port.cfg");
    QTest::mouseClick(apply_, Qt::LeftButton);
    QTRY_COMPARE(failures_.size(), 1);
    QVERIFY2(failures_[0].startsWith("Сервис не принял таблицу соединений и работает по-прежнему."),
             qPrintable(failures_[0]));
    QVERIFY2(WholeText(form_->findChild<QLabel*>("StatusMessage")).startsWith("Таблица не применена: "),
             qPrintable(WholeText(form_->findChild<QLabel*>("StatusMessage"))));
    // The service runs on with what it had.
    QVERIFY(ostrel::test::PortAcceptsConnections(port_));
    const auto c = live_texts::LineColour(LineState::kListening);
    QTRY_COMPARE(model_->headerData(0, Qt::Vertical, Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(c->red, c->green, c->blue));
  }

  void eachLineShowsItsRealState() {
    // A TCP entry that listens, one whose incoming port another program
    // holds, and a serial entry whose device vanishes.
    // Five distinct free ports: two incoming TCP, one incoming serial, two targets.
    std::vector<std::uint16_t> ports;
    while (ports.size() < 5) {
      const std::uint16_t port = ostrel::test::FreePort();
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    const std::uint16_t listening = ports[0], blocked = ports[1], serial = ports[2], server = ports[3],
                        server_of_blocked = ports[4];
    ostrel::test::PortBlocker holder(blocked);
    ostrel::test::PtyDevice device;
    port_ = listening;
    ostrel_ = std::make_unique<OstrelProcess>(
        *dir_, std::to_string(listening) + ";0;2;" + std::to_string(server) + ";meter;\r\n" +
                   std::to_string(blocked) + ";0;2;" + std::to_string(server_of_blocked) + ";taken;\r\n" +
                   std::to_string(serial) + ";0;1;" + device.SlavePath() + ",9600N81;pump;\r\n");
    ostrel_->Start();
    QVERIFY(ostrel_->WaitUntilRunning());
    ::setenv("RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().c_str(), 1);
    Open();

    const auto colour = [this](int row) {
      return model_->headerData(row - 1, Qt::Vertical, Qt::BackgroundRole).value<QBrush>().color();
    };
    const auto tip = [this](int row) { return model_->headerData(row - 1, Qt::Vertical, Qt::ToolTipRole).toString(); };
    const auto rgb = [](LineState state) {
      const auto c = live_texts::LineColour(state);
      return QColor(c->red, c->green, c->blue);
    };
    QTRY_COMPARE(colour(1), rgb(LineState::kListening));
    // The TCP entry's server side shows its client too.
    ostrel::test::TcpClient scada(server);
    QTRY_VERIFY2(tip(1).contains("Клиенты сервера:\n  127.0.0.1:"), qPrintable(tip(1)));
    QCOMPARE(colour(2), rgb(LineState::kFailed));
    QVERIFY2(tip(2).contains(QString("Входящий порт %1 не открыт: ").arg(blocked)), qPrintable(tip(2)));
    QCOMPARE(colour(3), rgb(LineState::kListening));
    QVERIFY2(tip(3).contains("СОМ-порт открыт"), qPrintable(tip(3)));

    device.Close();
    QTRY_COMPARE_WITH_TIMEOUT(colour(3), rgb(LineState::kLost), 10000);
    QVERIFY2(tip(3).contains("СОМ-порт потерян с "), qPrintable(tip(3)));
    QCOMPARE(colour(1), rgb(LineState::kListening));
  }

  // A Modbus TCP master asks the slave on the line and a unit nobody
  // answers for, which its one timeout puts in quarantine; the gateway's row
  // says so.
  void aGatewayRowShowsItsLinesRequestsTimeoutsAndQuarantine() {
    ostrel::test::ModbusBus bus({1});
    QVERIFY(bus.SlavesConnected());
    port_ = ostrel::test::FreePort();
    ostrel_ = std::make_unique<OstrelProcess>(
        *dir_, std::to_string(port_) + ";0;1;" + bus.ServicePath() +
                   ",19200E81,modbus-tcp,timeout=500,quarantine=1;meters;\r\n");
    ostrel_->Start();
    QVERIFY(ostrel_->WaitUntilRunning());
    ::setenv("RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().c_str(), 1);
    {
      modbus_t* master = modbus_new_tcp("127.0.0.1", port_);
      QVERIFY(master != nullptr);
      QCOMPARE(modbus_connect(master), 0);
      modbus_set_response_timeout(master, 5, 0);
      std::array<std::uint16_t, 2> registers{};
      modbus_set_slave(master, 1);
      const int answered = modbus_read_registers(master, 0, 2, registers.data());
      modbus_set_slave(master, 2);
      const int unanswered = modbus_read_registers(master, 0, 2, registers.data());
      modbus_close(master);
      modbus_free(master);
      QCOMPARE(answered, 2);
      QCOMPARE(registers[1], std::uint16_t{1001});
      QCOMPARE(unanswered, -1);
    }
    Open();
    const auto tip = [this] { return model_->headerData(0, Qt::Vertical, Qt::ToolTipRole).toString(); };
    QTRY_VERIFY2(tip().contains("Шлюз Modbus TCP, счётчики линии: запросы 2, ответы 1, тайм-ауты 1,"), qPrintable(tip()));
    // The first row is current: the status bar says the line's health too.
    QTRY_VERIFY2(WholeText(state_).contains("шлюз Modbus TCP: 2 запроса, 1 тайм-аут, на карантине устройство 2. "
                                            "Сервис работает"),
                 qPrintable(WholeText(state_)));
  }
};

}  // namespace ostrel::test

QTEST_MAIN(ostrel::test::LiveServiceWindowTest)
#include "live_service_window_test.moc"
