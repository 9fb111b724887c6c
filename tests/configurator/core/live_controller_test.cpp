// The live view of the running service and the apply flow, driven as a
// window drives them, over a channel whose answers the test hands in.
#include "live_controller.h"

#include "document_fixture.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <ostream>

namespace ostrel::test {

using namespace configurator;
namespace {

using nlohmann::json;
using platform::CallOutcome;
using platform::CallResult;

// Stands in for the connection to the service. Send queues the call and returns, and the answer
// arrives when the test calls Complete, so a test can look at the state in between, while a
// question is still open.
class HeldChannel : public ServiceChannel {
 public:
  struct Call {
    std::string verb;
    std::chrono::milliseconds deadline;
    Completion done;
  };
  void Send(control::Request request, std::chrono::milliseconds deadline, Completion done) override {
    // Of the request only the verb is kept; the completion is moved in, since this queue now has
    // to run it.
    calls.push_back({request.verb, deadline, std::move(done)});
  }
  // Completes the oldest call, as the loop would.
  void Complete(const CallResult& result) {
    // A failed ASSERT leaves this function but not the test that called it.
    ASSERT_FALSE(calls.empty());
    // The call leaves the queue before its completion runs, because the completion may send
    // another one. After a reload the controller asks for the status at once, and that call must
    // then be the single entry.
    Call call = std::move(calls.front());
    calls.pop_front();
    call.done(result);
  }
  std::deque<Call> calls;
};

class Recorder : public GridView, public LiveView, public OperatorPrompts {
 public:
  void ShowCurrentCell(std::optional<CellPos>) override {}
  void OpenPicker(const PickerContent&) override {}
  void ClosePicker() override {}
  void ShowStatus(const std::string& text) override { status = text; }
  bool ColumnLegible(int) const override { return true; }
  void ShowColumnOrder(const ColumnOrder&) override {}

  void ShowLineLooks(const std::vector<LineLook>& l) override { looks = l; }
  void ShowServiceState(const std::string& text) override { service = text; }
  void ShowApplyButton(bool enabled, const std::string& text) override {
    apply_enabled = enabled;
    hint = text;
  }

  void ReportFailure(const std::string& message) override { failures.push_back(message); }
  void ReportWarnings(const std::string& message) override { warnings.push_back(message); }
  bool Confirm(const std::string&) override { return true; }
  CloseChoice AskSaveBeforeClose() override { return CloseChoice::kCancel; }

  std::string status;
  std::vector<LineLook> looks;
  std::string service;
  bool apply_enabled = false;
  std::string hint;
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
};

// kAnswered says that the service replied at all. An error reply is kAnswered too, as in
// ErrorAnswer, with the failure inside the answer; NotAnswered is for calls that got no reply and
// carries its reason as the message.
CallResult Answered(json result) { return {CallOutcome::kAnswered, control::Answer::Result(std::move(result)), {}}; }
CallResult ErrorAnswer(control::ErrorCode code, std::string message) {
  return {CallOutcome::kAnswered, control::Answer::Failure(code, std::move(message)), {}};
}
CallResult NotAnswered(CallOutcome outcome, std::string message) { return {outcome, {}, std::move(message)}; }

// std::stoi stops at the first semicolon, so the port of "4001;0;1;..." is 4001. An entry given a
// serial state gets kind 1, one without gets kind 2.
json Entry(int number, const std::string& line, const json& listener, const json& serial = nullptr) {
  return {{"entry", number}, {"line", line}, {"port", std::stoi(line)}, {"kind", serial.is_null() ? 2 : 1},
          {"listener", listener}, {"serial", serial}, {"bytes_from_clients", 12}, {"bytes_to_clients", 3456},
          {"last_error", nullptr}, {"clients", json::array()}};
}
const json kListening = {{"state", "listening"}};

// Three lines that fill rows 1 to 3. Row 4 stays blank, which one test below relies on.
const std::string kTable =
    "4001;0;1;/dev/ttyS0,19200E81;boiler;\r\n"
    "4002;0;2;5002;meter;\r\n"
    "4003;0;1;/dev/ttyS1;pump;\r\n";

class LiveTest : public ::testing::Test {
 protected:
  std::filesystem::path Table() const { return dir_ / "cnf_port.cfg"; }

  // The file has to exist before Start loads it. The live controller is told of grid changes by
  // hand, here and after each edit in the tests, as the window would do.
  void Open(const std::string& bytes) {
    WriteFile(Table(), bytes);
    editing_.Start();
    live_.GridChanged();
  }

  // The table path matches the file being edited. Apply depends on that, and the test with another
  // table overwrites just this value.
  json Status(json entries) const {
    return {{"service",
             {{"version", "1.0.0"}, {"started", "2026-12-15T18:07:17Z"}, {"table", Table().string()},
              {"table_loaded", "2026-12-15T18:07:17Z"}, {"clients", 3}, {"queued_bytes", 0},
              {"queue_budget", 1 << 20}}},
            {"entries", std::move(entries)}};
  }

  // One tick, answered with result.
  void Tick(const CallResult& result) {
    // Expects an empty queue beforehand: a call left open would make the count wrong or keep the
    // tick from asking.
    live_.Tick();
    ASSERT_EQ(channel_.calls.size(), 1u);
    ASSERT_EQ(channel_.calls.front().verb, "status");
    channel_.Complete(result);
  }

  // All three lines of kTable running well.
  json AllRunning() const {
    // The lines repeat those of kTable without the line ends, so each of the three rows finds its
    // entry.
    return Status({Entry(1, "4001;0;1;/dev/ttyS0,19200E81;boiler;", kListening, {{"state", "open"}, {"settings", "19200 8E1"}}),
                   Entry(2, "4002;0;2;5002;meter;", kListening),
                   Entry(3, "4003;0;1;/dev/ttyS1;pump;", kListening, {{"state", "open"}, {"settings", "9600 8N1"}})});
  }

  // looks is indexed by grid row, with the header at 0. at() throws if nothing has been shown yet,
  // instead of reading past the end.
  LineState State(int row) const { return recorder_.looks.at(static_cast<std::size_t>(row)).state; }

  // The order of these members matters. dir_ comes first because Table() is used to build the
  // controllers, and live_ comes last because it is handed editing_, channel_ and recorder_; being
  // last, it is also destroyed before them.
  TempDir dir_;
  Recorder recorder_;
  HeldChannel channel_;
  EditingController editing_{{Table(), &Windows1251(), [] { return std::vector<std::string>{}; }}, recorder_, recorder_};
  LiveController live_{editing_, Windows1251(), Table(), channel_, recorder_, recorder_, recorder_};
};

TEST_F(LiveTest, EachRowTakesTheStateOfItsRunningEntry) {
  Open(kTable);
  Tick(Answered(Status({
      Entry(1, "4001;0;1;/dev/ttyS0,19200E81;boiler;", kListening, {{"state", "open"}, {"settings", "19200 8E1"}}),
      Entry(2, "4002;0;2;5002;meter;", {{"state", "failed"}, {"reason", "Address already in use"}}),
      Entry(3, "4003;0;1;/dev/ttyS1;pump;", kListening,
            {{"state", "lost"}, {"since", "2026-12-15T18:10:00Z"}, {"reason", "No such device"}}),
  })));
  // The header and the blank rows have a look too, so a row number can be used as the index
  // directly.
  ASSERT_EQ(recorder_.looks.size(), static_cast<std::size_t>(editing_.Document().RowCount()));
  EXPECT_EQ(State(1), LineState::kListening);
  EXPECT_EQ(State(2), LineState::kFailed);
  EXPECT_EQ(State(3), LineState::kLost);
  EXPECT_EQ(State(4), LineState::kNotApplied);  // blank
  // A blank row shares kNotApplied with a line that the service does not run, but there is nothing
  // to tell about it, so it gets neither colour nor tooltip.
  EXPECT_FALSE(recorder_.looks[4].colour);
  EXPECT_TRUE(recorder_.looks[4].tooltip.empty());
  // Words say what the colour says, with the failure's reason.
  EXPECT_NE(recorder_.looks[1].tooltip.find("19200 8E1"), std::string::npos) << recorder_.looks[1].tooltip;
  // The number is bytes_to_clients from Entry.
  EXPECT_NE(recorder_.looks[1].tooltip.find("3456 байт"), std::string::npos) << recorder_.looks[1].tooltip;
  EXPECT_NE(recorder_.looks[2].tooltip.find("Address already in use"), std::string::npos);
  // The time arrives as 2026-12-15T18:10:00Z and is shown with the day first, still in UTC.
  EXPECT_NE(recorder_.looks[3].tooltip.find("15.12.2026 18:10:00 UTC"), std::string::npos);
  EXPECT_NE(recorder_.looks[3].tooltip.find("No such device"), std::string::npos);
  EXPECT_TRUE(recorder_.apply_enabled) << recorder_.hint;
  EXPECT_EQ(recorder_.hint, "Применить к работающему сервису");
  // The current cell is on row 1: the status bar says its state in words.
  EXPECT_EQ(recorder_.service.rfind("Строка 1: Работает.", 0), 0u) << recorder_.service;
  EXPECT_NE(recorder_.service.find("Сервис работает с 15.12.2026 18:07:17 UTC, 3 клиента."), std::string::npos)
      << recorder_.service;
}

TEST_F(LiveTest, ATcpEntryFailsWithItsServerSideListener) {
  Open(kTable);
  json meter = Entry(2, "4002;0;2;5002;meter;", kListening);
  // The entry's own listener is fine and just the one on the server side has failed. That is
  // enough to make the row failed, and the words must name port 5002 so that the operator knows
  // which of the two it is.
  meter["server_listener"] = {{"state", "failed"}, {"port", 5002}, {"reason", "Address already in use"}};
  Tick(Answered(Status({meter})));
  EXPECT_EQ(State(2), LineState::kFailed);
  EXPECT_NE(recorder_.looks[2].words.find("порт для сервера 5002 не открыт: Address already in use"), std::string::npos)
      << recorder_.looks[2].words;
}

// A gateway entry carries its line's counters, as the service words them.
TEST_F(LiveTest, AGatewayRowShowsItsLinesRequestsAndTimeouts) {
  const std::string gateway = "502;0;1;/dev/ttyS0,19200E81,modbus-tcp;meters;";
  Open(gateway + "\r\n" + "4002;0;2;5002;meter;\r\n");
  json entry = Entry(1, gateway, kListening, {{"state", "open"}, {"settings", "19200 8E1"}});
  entry["modbus"] = {{"requests", 2200}, {"responses", 2197}, {"timeouts", 3},   {"crc_errors", 1},
                     {"exceptions", 0},  {"noise", 21},       {"mode", "tcp"},   {"unframed", 0},
                     {"refused", 0},     {"replaced", 0},     {"stale", 0},      {"orphaned", 0},
                     {"queued_bytes", 0}, {"units", json::array()}};
  Tick(Answered(Status({entry, Entry(2, "4002;0;2;5002;meter;", kListening)})));
  EXPECT_EQ(State(1), LineState::kListening);
  EXPECT_EQ(recorder_.looks[1].words,
            "Работает. Входящий порт 502 слушает; СОМ-порт открыт (19200 8E1); шлюз Modbus TCP: 2200 запросов, "
            "3 тайм-аута");
  EXPECT_NE(recorder_.looks[1].tooltip.find("\nШлюз Modbus TCP, счётчики линии: запросы 2200, ответы 2197, "
                                            "тайм-ауты 3, плохие ответы 1, исключения 0, шум 21 байт\n"),
            std::string::npos)
      << recorder_.looks[1].tooltip;
  EXPECT_EQ(recorder_.looks[2].words.find("шлюз"), std::string::npos) << recorder_.looks[2].words;
  EXPECT_EQ(recorder_.looks[2].tooltip.find("Шлюз"), std::string::npos) << recorder_.looks[2].tooltip;
  // The current row is the gateway's: the status bar says its health.
  EXPECT_EQ(recorder_.service.rfind("Строка 1: Работает. Входящий порт 502 слушает; СОМ-порт открыт (19200 8E1); "
                                    "шлюз Modbus TCP: 2200 запросов, 3 тайм-аута. Сервис работает",
                                    0),
            0u)
      << recorder_.service;
}

// The units the gateway has quarantined while it lasts, by their number;
// one that came out of it, or a flag the service does not give, is none.
struct QuarantineCase {
  const char* name;
  json units;
  std::string words;
};
void PrintTo(const QuarantineCase& c, std::ostream* os) { *os << c.name; }

class GatewayQuarantineTest : public LiveTest, public ::testing::WithParamInterface<QuarantineCase> {};

TEST_P(GatewayQuarantineTest, TheRowSaysWhichUnitsAreInQuarantine) {
  const std::string gateway = "502;0;1;/dev/ttyS0,19200E81,modbus-rtu,quarantine=3;meters;";
  Open(gateway + "\r\n");
  json entry = Entry(1, gateway, kListening, {{"state", "open"}, {"settings", "19200 8E1"}});
  entry["modbus"] = {{"requests", 40}, {"timeouts", 9}, {"mode", "rtu"}, {"units", GetParam().units}};
  Tick(Answered(Status({entry})));
  const std::string expected =
      "Работает. Входящий порт 502 слушает; СОМ-порт открыт (19200 8E1); шлюз Modbus RTU: 40 запросов, 9 тайм-аутов" +
      GetParam().words;
  EXPECT_EQ(recorder_.looks[1].words, expected);
  EXPECT_EQ(recorder_.looks[1].tooltip.rfind(expected + "\n", 0), 0u) << recorder_.looks[1].tooltip;
  EXPECT_EQ(recorder_.service.rfind("Строка 1: " + expected + ". Сервис работает", 0), 0u) << recorder_.service;
}

INSTANTIATE_TEST_SUITE_P(
    Units, GatewayQuarantineTest,
    ::testing::Values(
        QuarantineCase{"None", json::array({{{"unit", 1}, {"in_quarantine", false}}}), ""},
        QuarantineCase{"One", json::array({{{"unit", 1}, {"in_quarantine", false}}, {{"unit", 9}, {"in_quarantine", true}}}),
                       ", на карантине устройство 9"},
        QuarantineCase{"Several",
                       json::array({{{"unit", 12}, {"in_quarantine", true}},
                                    {{"unit", 3}, {"in_quarantine", false}},
                                    {{"unit", 9}, {"in_quarantine", true}}}),
                       ", на карантине устройства 12, 9"},
        QuarantineCase{"AFlagThatIsNoBoolean",
                       json::array({{{"unit", 9}, {"in_quarantine", "yes"}}, {{"unit", 4}}, 7}), ""},
        QuarantineCase{"NoUnitsGiven", nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveTest, RowsMatchByTheirLineNotTheirNumber) {
  // The running table lists the lines in another order, as after a save that
  // inserted a row above them and before an apply.
  Open(kTable);
  // Row 1 holds 4001 and takes entry 2, row 3 holds 4003 and takes entry 1, and row 2 has no entry
  // with its line. Matching by number would have shown row 1 as failed.
  Tick(Answered(Status({
      Entry(1, "4003;0;1;/dev/ttyS1;pump;", kListening, {{"state", "failed"}, {"reason", "Permission denied"}}),
      Entry(2, "4001;0;1;/dev/ttyS0,19200E81;boiler;", kListening, {{"state", "open"}}),
  })));
  EXPECT_EQ(State(1), LineState::kListening);
  EXPECT_EQ(State(2), LineState::kNotApplied);
  EXPECT_EQ(State(3), LineState::kFailed);
  // The tooltip gives the number in the running table, 1, although the line sits in row 3 of the
  // grid.
  EXPECT_NE(recorder_.looks[3].tooltip.find("Запись 1 "), std::string::npos) << recorder_.looks[3].tooltip;
}

TEST_F(LiveTest, EqualLinesPairInOrder) {
  Open("4001;0;2;5001;;\r\n4001;0;2;5001;;\r\n");
  // An entry is used up once a row has taken it. Otherwise both rows would match entry 1 and the
  // failure of the second would stay hidden.
  Tick(Answered(Status({Entry(1, "4001;0;2;5001;;", kListening), Entry(2, "4001;0;2;5001;;", {{"state", "failed"}})})));
  EXPECT_EQ(State(1), LineState::kListening);
  EXPECT_EQ(State(2), LineState::kFailed);
}

TEST_F(LiveTest, ALegacyCodePageLineMatchesTheLineTheChannelCarries) {
  // "котёл" in Windows-1251, which is no UTF-8: the service's answer carries
  // replacement characters for it, written by the channel's own encoder.
  const std::string line = "4001;0;2;5001;\xea\xee\xf2\xb8\xeb;";
  // The second line differs in port and text and is not in the answer, so it shows that the
  // tolerant comparison does not match just anything.
  Open(line + "\r\n4002;0;2;5002;\xea\xee\xf2;\r\n");
  const std::string wire = control::EncodeAnswer(control::Answer::Result(Status({Entry(1, line, kListening)})));
  // The last byte of the encoded answer ends the message on the wire and is cut off before
  // parsing.
  const control::Answer answer = control::ParseAnswer(std::string_view(wire).substr(0, wire.size() - 1));
  ASSERT_TRUE(answer.Ok());
  // Proves that the trip through the encoder did change the line. If it came back intact, the
  // match below would show nothing about replaced characters.
  ASSERT_NE(answer.Result()["entries"][0]["line"].get<std::string>(), line);
  Tick({CallOutcome::kAnswered, answer, {}});
  EXPECT_EQ(State(1), LineState::kListening);
  EXPECT_EQ(State(2), LineState::kNotApplied);
}

TEST_F(LiveTest, AnEditedRowLeavesTheRunningTableAndTurnsApplyOff) {
  Open(kTable);
  Tick(Answered(AllRunning()));
  ASSERT_TRUE(recorder_.apply_enabled);
  // The calls follow the order of a window: the cell becomes current, the edit starts, then the
  // text changes. Cell {5, 2} is column 5 of row 2, so "meter" becomes "gas meter" and the row no
  // longer equals its running line.
  editing_.CurrentCellChanged({5, 2});
  editing_.EditStarted({5, 2});
  editing_.EditTextChanged("gas meter");
  live_.GridChanged();
  EXPECT_EQ(State(1), LineState::kListening);
  EXPECT_EQ(State(2), LineState::kNotApplied);
  EXPECT_FALSE(recorder_.looks[2].colour);
  EXPECT_FALSE(recorder_.apply_enabled);
  EXPECT_EQ(recorder_.hint, "Применить к работающему сервису (недоступно: сначала сохраните таблицу)");
  // The controller checks for itself and does not rely on the button being disabled: the press
  // sends no call.
  live_.ApplyPressed();
  EXPECT_TRUE(channel_.calls.empty());
  // Saved, it may be applied; it is not applied by the save.
  ASSERT_TRUE(editing_.SavePressed());
  // No new tick is needed. The last answer from the service still holds, and the save removed the
  // one obstacle.
  live_.GridChanged();
  EXPECT_TRUE(recorder_.apply_enabled) << recorder_.hint;
  EXPECT_TRUE(channel_.calls.empty());
}

// A way of getting no usable status, with the text expected in the status bar and the reason
// expected in the hint of the Apply button.
struct UnreachedCase {
  const char* name;
  CallResult result;
  const char* service_text;  // the status bar's part begins so
  const char* why;           // in the Apply hint
};
void PrintTo(const UnreachedCase& c, std::ostream* os) { *os << c.name; }

class UnreachedTest : public LiveTest, public ::testing::WithParamInterface<UnreachedCase> {};

TEST_P(UnreachedTest, RowsAreGreyAndApplyIsOff) {
  Open(kTable);
  Tick(GetParam().result);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(State(row), LineState::kUnknown) << row;
    // Unknown has a colour of its own, unlike a blank or edited row, which has none.
    EXPECT_EQ(recorder_.looks[static_cast<std::size_t>(row)].colour, live_texts::LineColour(LineState::kUnknown));
  }
  // The service's line alone: the current row's "unknown" would repeat it.
  EXPECT_EQ(recorder_.service.rfind(GetParam().service_text, 0), 0u) << recorder_.service;
  EXPECT_FALSE(recorder_.apply_enabled);
  EXPECT_NE(recorder_.hint.find(GetParam().why), std::string::npos) << recorder_.hint;
  // As with unsaved edits, a press that arrives although the button is off sends nothing.
  live_.ApplyPressed();
  EXPECT_TRUE(channel_.calls.empty());
}

// The last two cases did get a reply. An unknown protocol version is told apart by its error code
// and has its own wording. An answer without the "service" object counts as no answer, even though
// it is a proper result with an empty entry list.
INSTANTIATE_TEST_SUITE_P(
    Service, UnreachedTest,
    ::testing::Values(
        UnreachedCase{"not_running", NotAnswered(CallOutcome::kNotRunning, "no control channel at /run/ostrel"),
                      "Сервис не запущен.", "сервис не запущен"},
        UnreachedCase{"no_access", NotAnswered(CallOutcome::kAccessDenied, "access denied: Permission denied"),
                      "Нет доступа к каналу управления сервиса: access denied: Permission denied. Запустите",
                      "с правами администратора"},
        UnreachedCase{"timed_out", NotAnswered(CallOutcome::kFailed, "the service did not answer in time"),
                      "Сервис не ответил: the service did not answer in time.", "не отвечает"},
        UnreachedCase{"other_version",
                      ErrorAnswer(control::ErrorCode::kUnknownVersion, "the service speaks version 2 of the protocol"),
                      "Сервис другой версии протокола: the service speaks version 2", "другой версии"},
        UnreachedCase{"no_service_section", Answered(json{{"entries", json::array()}}), "Сервис не ответил",
                      "не отвечает"}),
    [](const ::testing::TestParamInfo<UnreachedCase>& info) { return std::string(info.param.name); });

TEST_F(LiveTest, AServiceThatListsNoEntriesLeavesRowsGrey) {
  Open(kTable);
  json status = AllRunning();
  // Without the list it cannot be said which lines run, so the rows are unknown and not "not
  // applied". Apply stays on, because the service section is there and names the right table.
  status.erase("entries");
  Tick(Answered(status));
  EXPECT_EQ(State(1), LineState::kUnknown);
  EXPECT_TRUE(recorder_.apply_enabled);
}

TEST_F(LiveTest, AServiceOfAnotherTableCannotBeApplied) {
  Open(kTable);
  json status = AllRunning();
  // A reload makes the service read its own table file. If that is not the file edited here,
  // applying would not bring these lines into use, so it is refused.
  status["service"]["table"] = (dir_ / "elsewhere.cfg").string();
  Tick(Answered(status));
  EXPECT_FALSE(recorder_.apply_enabled);
  EXPECT_NE(recorder_.hint.find("другим файлом таблицы"), std::string::npos) << recorder_.hint;
}

TEST_F(LiveTest, ATickWhileAskingAsksNothingMore) {
  Open(kTable);
  live_.Tick();
  // The first call has not been completed, so the second tick must be skipped; otherwise a slow
  // service would collect a growing queue of status calls.
  live_.Tick();
  EXPECT_EQ(channel_.calls.size(), 1u);
  EXPECT_EQ(channel_.calls.front().deadline, LiveController::kStatusDeadline);
}

TEST_F(LiveTest, ApplyReportsWhatTheServiceDidAndAsksForTheNewState) {
  Open(kTable);
  Tick(Answered(AllRunning()));
  live_.ApplyPressed();
  ASSERT_EQ(channel_.calls.size(), 1u);
  EXPECT_EQ(channel_.calls.front().verb, "reload");
  EXPECT_FALSE(recorder_.apply_enabled);  // no second apply while the first runs
  live_.ApplyPressed();
  EXPECT_EQ(channel_.calls.size(), 1u);
  // The line in the status bar is made of the lengths of these lists: one opened, one closed, six
  // kept. The empty lists and the zero count of closed clients are not mentioned.
  channel_.Complete(Answered({{"opened", {{{"what", "listener"}, {"port", 4005}}}},
                              {"closed", {{{"what", "listener"}, {"port", 4009}}}},
                              {"changed", json::array()},
                              {"kept", json::array({1, 2, 3, 4, 5, 6})},
                              {"failed", json::array()},
                              {"clients_closed", 0}}));
  EXPECT_EQ(recorder_.status, "Применено: открыт 1 порт, закрыт 1, без изменений 6");
  EXPECT_TRUE(recorder_.failures.empty());
  // This call was sent from inside the completion of the reload, without a tick, so the rows soon
  // show the new state.
  ASSERT_EQ(channel_.calls.size(), 1u);
  EXPECT_EQ(channel_.calls.front().verb, "status");
}

TEST_F(LiveTest, ARefusedTableShowsTheServicesReasonAndStaysSaved) {
  Open(kTable);
  // Read before the apply and compared afterwards: a refusal must neither touch the file nor mark
  // the document modified.
  const std::string saved = ReadFile(Table());
  Tick(Answered(AllRunning()));
  live_.ApplyPressed();
  channel_.Complete(ErrorAnswer(control::ErrorCode::kFailed, "cnf_port.cfg: Permission denied"));
  // The service did reply, and refused, so the reason goes to a message as well as to the status
  // bar. A timeout, in the next test, goes to the status bar alone.
  ASSERT_EQ(recorder_.failures.size(), 1u);
  EXPECT_NE(recorder_.failures[0].find("cnf_port.cfg: Permission denied"), std::string::npos);
  EXPECT_NE(recorder_.status.find("cnf_port.cfg: Permission denied"), std::string::npos);
  EXPECT_EQ(ReadFile(Table()), saved);
  EXPECT_FALSE(editing_.Document().Modified());
}

TEST_F(LiveTest, AnApplyThatTimesOutSaysSoInTheStatusBar) {
  Open(kTable);
  Tick(Answered(AllRunning()));
  live_.ApplyPressed();
  // A reload has its own deadline, separate from the one for status calls.
  EXPECT_EQ(channel_.calls.front().deadline, LiveController::kReloadDeadline);
  channel_.Complete(NotAnswered(CallOutcome::kFailed, "the service did not answer in time"));
  EXPECT_EQ(recorder_.status, "Таблица не применена: the service did not answer in time.");
  EXPECT_TRUE(recorder_.failures.empty());
  // Asked again at once; until it answers, Apply waits on the old answer.
  ASSERT_EQ(channel_.calls.size(), 1u);
  // This completes the status call that followed the timeout. Its outcome replaces the earlier
  // good answer, so the rows turn unknown and Apply goes off.
  channel_.Complete(NotAnswered(CallOutcome::kNotRunning, "gone"));
  EXPECT_FALSE(recorder_.apply_enabled);
  EXPECT_EQ(State(1), LineState::kUnknown);
}

}  // namespace
}  // namespace ostrel::test
