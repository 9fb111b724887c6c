// The window beside a running service, drawn off screen: the service is a
// stand-in on a real socket in the test's folder, answering as the test says.
#include "fake_control_service.h"
#include "form1.h"
#include "whole_text.h"
#include "recording_prompts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBrush>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace ostrel::test {

using namespace configurator;

namespace {

using nlohmann::json;
using ostrel::test::FakeControlService;

const QByteArray kTable =
    "4001;0;2;5001;meter;\r\n"
    "4002;0;1;/dev/ttyS0,19200E81;boiler;\r\n"
    "4003;0;1;/dev/ttyS1;pump;\r\n";

json Entry(int number, const std::string& line, const json& listener, const json& serial) {
  return {{"entry", number},     {"line", line},      {"port", std::stoi(line)}, {"kind", serial.is_null() ? 2 : 1},
          {"listener", listener}, {"serial", serial}, {"bytes_from_clients", 0}, {"bytes_to_clients", 0},
          {"last_error", nullptr}, {"clients", json::array()}};
}

bool Asked(const FakeControlService& service, const std::string& verb) {
  const auto verbs = service.Verbs();
  return std::find(verbs.begin(), verbs.end(), verb) != verbs.end();
}

QColor Rgb(LineState state) {
  const auto colour = live_texts::LineColour(state);
  return colour ? QColor(colour->red, colour->green, colour->blue) : QColor();
}

}  // namespace

class LiveWindowTest : public QObject {
  Q_OBJECT

 private:
  QString TablePath() const { return dir_->filePath("cnf_port.cfg"); }

  void Open(const QByteArray& table) {
    QFile file(TablePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(table);
    file.close();
    form_ = std::make_unique<TForm1>(TablePath().toStdString(), std::make_unique<RecordingPrompts>(&failures_));
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    grid_ = form_->findChild<QTableView*>("StringGrid");
    apply_ = form_->findChild<QToolButton*>("ToolButton8");
    state_ = form_->findChild<QLabel*>("ServiceState");
    QVERIFY(grid_ && apply_ && state_);
    model_ = grid_->model();
    QTRY_COMPARE(model_->data(model_->index(0, 0)).toString(), QStringLiteral("4001"));
  }

  // The service runs this window's table, its lines in these states.
  void Serve(json entries) {
    const std::string table = TablePath().toStdString();
    service_->Answer([table, entries, this](const json& request) {
      if (request.value("request", "") == "reload") return reload_;
      return FakeControlService::Reply{
          FakeControlService::Result({{"service",
                                       {{"version", "1.0.0"}, {"started", "2026-12-15T18:07:17Z"}, {"table", table},
                                        {"clients", 1}}},
                                      {"entries", entries}}),
          {}};
    });
  }

  json Running() const {
    return json::array({Entry(1, "4001;0;2;5001;meter;", {{"state", "listening"}}, nullptr),
                        Entry(2, "4002;0;1;/dev/ttyS0,19200E81;boiler;", {{"state", "listening"}},
                              {{"state", "open"}, {"settings", "19200 8E1"}}),
                        Entry(3, "4003;0;1;/dev/ttyS1;pump;", {{"state", "listening"}},
                              {{"state", "lost"}, {"since", "2026-12-15T18:10:00Z"}, {"reason", "No such device"}})});
  }

  QColor FixedCellColour(int row) const {
    return model_->headerData(row - 1, Qt::Vertical, Qt::BackgroundRole).value<QBrush>().color();
  }
  QString FixedCellTip(int row) const { return model_->headerData(row - 1, Qt::Vertical, Qt::ToolTipRole).toString(); }
  QString Status() const { return WholeText(form_->findChild<QLabel*>("StatusMessage")); }
  void ClickApply() { QTest::mouseClick(apply_, Qt::LeftButton); }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<FakeControlService> service_;
  std::unique_ptr<ostrel::test::RuntimeDirectory> env_;
  FakeControlService::Reply reload_;
  QStringList failures_;
  std::unique_ptr<TForm1> form_;
  QTableView* grid_ = nullptr;
  QAbstractItemModel* model_ = nullptr;
  QToolButton* apply_ = nullptr;
  QLabel* state_ = nullptr;

 private Q_SLOTS:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    env_ = std::make_unique<ostrel::test::RuntimeDirectory>(dir_->path().toStdString());
    failures_.clear();
    reload_ = {};
  }
  void cleanup() {
    form_.reset();
    service_.reset();
    env_.reset();
    dir_.reset();
  }

  void theFourthButtonAppliesAndSaysSo() {
    service_ = std::make_unique<FakeControlService>(dir_->path().toStdString());
    Open(kTable);
    QCOMPARE(apply_->defaultAction()->text(), QStringLiteral("Применить к работающему сервису"));
    QVERIFY(apply_->x() > form_->findChild<QToolButton*>("ToolButton7")->x());
    QVERIFY(!apply_->icon().isNull());
  }

  void fixedCellsShowEachLinesStateByColourAndInWords() {
    service_ = std::make_unique<FakeControlService>(dir_->path().toStdString());
    json entries = Running();
    entries[0]["listener"] = {{"state", "failed"}, {"reason", "Address already in use"}};
    Serve(entries);
    Open(kTable);
    QTRY_COMPARE(FixedCellColour(1), Rgb(LineState::kFailed));
    QCOMPARE(FixedCellColour(2), Rgb(LineState::kListening));
    QCOMPARE(FixedCellColour(3), Rgb(LineState::kLost));
    QVERIFY(!model_->headerData(3, Qt::Vertical, Qt::BackgroundRole).isValid());  // a blank row
    for (int row = 1; row <= 3; ++row) QCOMPARE(model_->headerData(row - 1, Qt::Vertical).toString(), QString());
    QVERIFY2(FixedCellTip(1).contains("Address already in use"), qPrintable(FixedCellTip(1)));
    QVERIFY2(FixedCellTip(2).contains("19200 8E1"), qPrintable(FixedCellTip(2)));
    QVERIFY2(FixedCellTip(3).contains("No such device"), qPrintable(FixedCellTip(3)));
    // The first row is current: the status bar says its state.
    QVERIFY2(WholeText(state_).startsWith("Строка 1: Ошибка."), qPrintable(WholeText(state_)));
    QVERIFY2(WholeText(state_).contains("Сервис работает с 15.12.2026 18:07:17 UTC, 1 клиент."), qPrintable(WholeText(state_)));
  }

  void applyIsOnForASavedTableAndReportsTheResult() {
    service_ = std::make_unique<FakeControlService>(dir_->path().toStdString());
    Serve(Running());
    reload_ = {FakeControlService::Result({{"opened", {{{"what", "listener"}, {"port", 4005}}}},
                                           {"closed", {{{"what", "listener"}, {"port", 4009}}}},
                                           {"changed", json::array()},
                                           {"kept", {{}, {}, {}, {}, {}, {}}},
                                           {"failed", json::array()},
                                           {"clients_closed", 0}}),
               {}};
    Open(kTable);
    QTRY_VERIFY(apply_->isEnabled());
    QCOMPARE(apply_->defaultAction()->toolTip(), QStringLiteral("Применить к работающему сервису"));
    // An edit turns it off, and its row's colour with it, until saved.
    model_->setData(model_->index(0, 4), QStringLiteral("gas meter"));
    QVERIFY(!apply_->isEnabled());
    QVERIFY2(apply_->defaultAction()->toolTip().contains("сначала сохраните"),
             qPrintable(apply_->defaultAction()->toolTip()));
    QVERIFY(!model_->headerData(0, Qt::Vertical, Qt::BackgroundRole).isValid());
    QTest::mouseClick(form_->findChild<QToolButton*>("ToolButton7"), Qt::LeftButton);
    QVERIFY(apply_->isEnabled());
    // The save applied nothing.
    QVERIFY(!Asked(*service_, "reload"));
    ClickApply();
    QTRY_COMPARE(Status(), QStringLiteral("Применено: открыт 1 порт, закрыт 1, без изменений 6"));
    QVERIFY(Asked(*service_, "reload"));
    QVERIFY(failures_.isEmpty());
  }

  void aRefusedTableShowsTheReasonInAMessage() {
    service_ = std::make_unique<FakeControlService>(dir_->path().toStdString());
    Serve(Running());
    reload_ = {FakeControlService::Error("table-unreadable", "cnf_port.cfg: Permission denied"), {}};
    Open(kTable);
    QTRY_VERIFY(apply_->isEnabled());
    ClickApply();
    QTRY_COMPARE(failures_.size(), 1);
    QVERIFY2(failures_[0].contains("cnf_port.cfg: Permission denied"), qPrintable(failures_[0]));
  }

  void noServiceMeansGreyRowsAndApplyOff() {
    Open(kTable);
    QTRY_COMPARE(WholeText(state_), QStringLiteral("Сервис не запущен."));
    for (int row = 1; row <= 3; ++row) QCOMPARE(FixedCellColour(row), Rgb(LineState::kUnknown));
    QVERIFY(!apply_->isEnabled());
    QVERIFY2(apply_->defaultAction()->toolTip().contains("сервис не запущен"),
             qPrintable(apply_->defaultAction()->toolTip()));
  }

  void aSlowServiceNeverHoldsTheWindow() {
    service_ = std::make_unique<FakeControlService>(dir_->path().toStdString());
    service_->Answer([](const json&) { return FakeControlService::Reply{FakeControlService::Result({}), std::chrono::seconds(20)}; });
    Open(kTable);
    QTRY_VERIFY(Asked(*service_, "status"));
    // While the service sits on the question, the window takes edits and
    // repaints; the question ends by its deadline as "no answer".
    model_->setData(model_->index(0, 4), QStringLiteral("edited"));
    QCOMPARE(model_->data(model_->index(0, 4)).toString(), QStringLiteral("edited"));
    QTRY_VERIFY_WITH_TIMEOUT(WholeText(state_).contains("Сервис не ответил"), 8000);
    QVERIFY(!apply_->isEnabled());
  }
};

}  // namespace ostrel::test

QTEST_MAIN(ostrel::test::LiveWindowTest)
#include "live_window_test.moc"
