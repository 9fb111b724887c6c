// The search for slaves as the window shows it: the service's lines in,
// how far, what answered and how it ended out, in words; and a find made
// into the row's Target.
#include "scan_model.h"
#include "scan_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::test {
namespace {

using configurator::ChosenLine;
using configurator::ScanFind;
using configurator::ScanModel;
using configurator::ScanPhase;
using platform::CallOutcome;
using platform::CallResult;
namespace scan_texts = configurator::scan_texts;

// The figures behind the expected texts: 120 done and 7290 left make 7410, of which 120 is 1.6 %,
// shown rounded down as 1 %; 520 seconds are 8 minutes 40 seconds.
const char* const kProgress =
    R"({"kind":"progress","baud":19200,"frame":"8E1","unit":37,"done":120,"left":7290,"seconds_left":520})";
const char* const kFound =
    R"({"kind":"found","baud":38400,"frame":"8N2","unit":17,"identification":"Acme PM-3 1.04"})";
const char* const kDone = R"({"kind":"done","found":1})";

// The two ways a stream can end after it was opened: the channel failing, or the call ending with
// an ordinary successful answer. Neither says by itself how the search went; that depends on
// whether a "done" line came before.
CallResult StreamClosed() { return {CallOutcome::kFailed, {}, "the service closed the stream"}; }
CallResult Answered() { return {CallOutcome::kAnswered, control::Answer::Result({{"stream", true}}), {}}; }

// One run of the model: the input is lines, stop and end, and the remaining fields are what the
// model and its texts must show afterwards.
struct Case {
  std::string name;
  std::vector<std::string> lines;
  bool stop = false;  // the operator stops after the lines
  // Empty means that the stream is still open when the checks are made.
  std::optional<CallResult> end;
  ScanPhase phase;
  int percent;
  std::string progress;
  std::string now;
  std::string state;
  std::vector<ScanFind> found;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// What kFound must parse to: the frame "8N2" becomes no parity, 8 data bits and 2 stop bits. The
// later tests reuse it as the find to show and to write.
const ScanFind kMeter{38400, {Parity::kNone, 8, 2}, 17, "Acme PM-3 1.04"};

class ScanModelTest : public ::testing::TestWithParam<Case> {};

TEST_P(ScanModelTest, ShowsHowFarWhatAnsweredAndHowItEnded) {
  const Case& c = GetParam();
  ScanModel model("/dev/ttyUSB3");
  // The inputs go in the order of a real run: lines, then the operator's stop, then the end of the
  // stream. The order matters, because the first of them to settle the search decides the phase.
  for (const std::string& line : c.lines) model.LineReceived(line);
  if (c.stop) model.Stopped();
  if (c.end) model.StreamEnded(*c.end);
  EXPECT_EQ(model.Phase(), c.phase);
  EXPECT_EQ(model.Percent(), c.percent);
  EXPECT_EQ(scan_texts::ProgressLine(model), c.progress);
  EXPECT_EQ(scan_texts::NowLine(model), c.now);
  EXPECT_EQ(scan_texts::StateLine(model), c.state);
  EXPECT_EQ(model.Found(), c.found);
}

// A "done" line, a stop or the stream's end settles the phase, and what follows leaves it alone:
// after a stop, StreamClosed does not turn kStopped into kFailed. A stream that ends with none of
// these before it is a failure, even if its answer was a success. Progress keeps the last total,
// so "done" after kProgress reads 7410 of 7410, while without any progress line the text is empty
// though the percent is 100. In UnreadLines, a find alone moves the phase to kRunning but leaves
// the starting text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanModelTest,
    ::testing::Values(
        Case{"Asked", {}, false, std::nullopt, ScanPhase::kStarting, 0, "Сервис начинает поиск…", "",
             "Идёт поиск: пока никто не ответил.", {}},
        Case{"Progress",
             {kProgress},
             false,
             std::nullopt,
             ScanPhase::kRunning,
             1,
             "Проверено 120 из 7410 (1 %), осталось около 8 минут 40 секунд",
             "Сейчас: 19200 бод, 8E1, адрес 37",
             "Идёт поиск: пока никто не ответил.",
             {}},
        Case{"AFindWhileItRuns",
             {kProgress, kFound},
             false,
             std::nullopt,
             ScanPhase::kRunning,
             1,
             "Проверено 120 из 7410 (1 %), осталось около 8 минут 40 секунд",
             "Сейчас: 19200 бод, 8E1, адрес 37",
             "Идёт поиск: найдено 1 устройство.",
             {kMeter}},
        // The stream closes after its last line: the end is the line's.
        Case{"Finished",
             {kProgress, kFound, kDone},
             false,
             StreamClosed(),
             ScanPhase::kFinished,
             100,
             "Проверено 7410 из 7410 (100 %)",
             "",
             "Поиск окончен: найдено 1 устройство. Выберите устройство и нажмите «Применить к строке».",
             {kMeter}},
        Case{"NothingAnswered",
             {kProgress, R"({"kind":"done","found":0})"},
             false,
             Answered(),
             ScanPhase::kFinished,
             100,
             "Проверено 7410 из 7410 (100 %)",
             "",
             "Поиск окончен: на /dev/ttyUSB3 никто не ответил.",
             {}},
        Case{"TheDeviceFailed",
             {R"({"kind":"done","found":0,"error":"No such file or directory"})"},
             false,
             StreamClosed(),
             ScanPhase::kFailed,
             0,
             "",
             "",
             "Поиск на /dev/ttyUSB3 не удался: No such file or directory.",
             {}},
        Case{"Stopped",
             {kProgress, kFound},
             true,
             std::nullopt,
             ScanPhase::kStopped,
             1,
             "Проверено 120 из 7410 (1 %)",
             "",
             "Поиск остановлен: найдено 1 устройство. Выберите устройство и нажмите «Применить к строке».",
             {kMeter}},
        Case{"StoppedBeforeAnyFind", {kProgress}, true, StreamClosed(), ScanPhase::kStopped, 1,
             "Проверено 120 из 7410 (1 %)", "", "Поиск остановлен: никто не ответил.", {}},
        Case{"HeldByAnEntry",
             {},
             false,
             CallResult{CallOutcome::kAnswered,
                        control::Answer::Failure(control::ErrorCode::kFailed,
                                                 "the device /dev/ttyUSB3 is entry 2's; it is not scanned"),
                        {}},
             ScanPhase::kFailed,
             0,
             "",
             "",
             "Сервис не начал поиск: the device /dev/ttyUSB3 is entry 2's; it is not scanned.",
             {}},
        Case{"NoService", {}, false, CallResult{CallOutcome::kNotRunning, {}, "no such file"}, ScanPhase::kFailed, 0,
             "", "", "Сервис не запущен: устройства ищет работающий сервис.", {}},
        Case{"NoAccess",
             {},
             false,
             CallResult{CallOutcome::kAccessDenied, {}, "Permission denied"},
             ScanPhase::kFailed,
             0,
             "",
             "",
             "Нет доступа к каналу управления сервиса: Permission denied. Запустите конфигуратор с правами "
             "администратора.",
             {}},
        Case{"TheChannelBroke",
             {kProgress},
             false,
             StreamClosed(),
             ScanPhase::kFailed,
             1,
             "Проверено 120 из 7410 (1 %)",
             "",
             "Связь с сервисом прервалась: the service closed the stream.",
             {}},
        Case{"EndedWithoutItsEnd",
             {kProgress},
             false,
             Answered(),
             ScanPhase::kFailed,
             1,
             "Проверено 120 из 7410 (1 %)",
             "",
             "Связь с сервисом прервалась: сервис закончил поиск, не сообщив его итога.",
             {}},
        // Lines that are not the scan's are counted, and lose nothing else.
        Case{"UnreadLines",
             {"not json", R"({"kind":"found","baud":38400,"frame":"8X1","unit":17})",
              R"({"kind":"progress","baud":"fast"})", R"({"kind":"hello"})", kFound},
             false,
             std::nullopt,
             ScanPhase::kRunning,
             0,
             "Сервис начинает поиск…",
             "",
             "Идёт поиск: найдено 1 устройство. Не прочитано строк сервиса: 4.",
             {kMeter}},
        // A newer service's fields, and a find without identification.
        Case{"UnknownFieldsAndNoIdentification",
             {R"({"kind":"found","baud":9600,"frame":"8E1","unit":3,"quality":0.9})", kDone},
             false,
             StreamClosed(),
             ScanPhase::kFinished,
             100,
             "",
             "",
             "Поиск окончен: найдено 1 устройство. Выберите устройство и нажмите «Применить к строке».",
             {ScanFind{9600, {Parity::kEven, 8, 1}, 3, ""}}},
        // Nothing after the end changes it.
        Case{"LinesAfterTheEnd",
             {kDone, kFound, kProgress},
             false,
             StreamClosed(),
             ScanPhase::kFinished,
             100,
             "",
             "",
             "Поиск окончен: на /dev/ttyUSB3 никто не ответил.",
             {}}),
    [](const auto& info) { return info.param.name; });

// The words are in the genitive that "около" calls for, so 21 takes the singular "секунды" and 2
// the plural "секунд". Parts that are zero are dropped: 60 gives a minute without seconds. From
// 600 on halves round up: 629 is 10.48 minutes and gives 10, 630 is 10.5 and gives 11. The last
// case is 8520 seconds, 2 hours and 22 minutes.
TEST(ScanTexts, TheTimeLeftInWords) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "меньше секунды"},
      {1, "около 1 секунды"},
      {2, "около 2 секунд"},
      {21, "около 21 секунды"},
      {60, "около 1 минуты"},
      {61, "около 1 минуты 1 секунды"},
      {125, "около 2 минут 5 секунд"},
      {599, "около 9 минут 59 секунд"},
      // Past ten minutes seconds mean nothing: rounded to the minute.
      {600, "около 10 минут"},
      {629, "около 10 минут"},
      {630, "около 11 минут"},
      {3600, "около 1 часа"},
      {3600 * 2 + 60 * 22, "около 2 часов 22 минут"},
  };
  for (const auto& [seconds, words] : cases) EXPECT_EQ(scan_texts::TimeLeft(seconds), words) << seconds;
}

// The cells are speed, frame, unit and identification. A find without identification gets a dash,
// so the last column is not left blank.
TEST(ScanTexts, AFindAsTheListShowsIt) {
  EXPECT_EQ(scan_texts::FoundCells(kMeter), (std::array<std::string, 4>{"38400 бод", "8N2", "17", "Acme PM-3 1.04"}));
  EXPECT_EQ(scan_texts::FoundCells({1200, {Parity::kOdd, 7, 1}, 247, ""}),
            (std::array<std::string, 4>{"1200 бод", "7O1", "247", "—"}));
}

struct TargetCase {
  std::string target;
  std::string written;  // empty: refused
};

// The speed and frame are swapped for those of the find, or added after the device name when the
// Target had none, and the remaining options keep their text and order. A Target that does not
// parse, or that names no device, is refused instead of being partly rewritten.
TEST(ScanFind, GoesIntoTheTargetAsTheSettingsPickerWritesIt) {
  const TargetCase cases[] = {
      {"/dev/ttyUSB3", "/dev/ttyUSB3,38400N82"},
      {"COM7,9600E81,modbus-rtu,timeout=500", "COM7,38400N82,modbus-rtu,timeout=500"},
      // Options of the incoming port and who may write stay as written.
      {"COM7,19200,modbus-tcp,allow=10.0.0.0/8,writers=10.0.0.5", "COM7,38400N82,modbus-tcp,allow=10.0.0.0/8,writers=10.0.0.5"},
      // The unit ids a shared port routes to the entry are the masters', not
      // the slave's address: they stay as written.
      {"COM7,9600,modbus-tcp,units=101-120:1", "COM7,38400N82,modbus-tcp,units=101-120:1"},
      // The name byte for byte, blanks and case.
      {"com7 ,1200O71,rs485", "com7 ,38400N82,rs485"},
      {"COM7,bogus", ""},
      {",9600", ""},
  };
  for (const TargetCase& c : cases) {
    const ChosenLine chosen = configurator::TargetWithScanFind(c.target, kMeter);
    if (c.written.empty()) {
      // A refusal may have more than one outcome, so the check is that nothing was reported as
      // written and does not tie itself to a particular reason.
      EXPECT_NE(chosen.outcome, ChosenLine::Outcome::kWritten) << c.target;
    } else {
      EXPECT_EQ(chosen.outcome, ChosenLine::Outcome::kWritten) << c.target;
      EXPECT_EQ(chosen.target, c.written) << c.target;
      // Parsing the result again shows that it is a valid Target with the intended meaning, which
      // the string comparison alone would not: "N82" must be read as 2 stop bits.
      const auto parsed = ParseSerialTarget(chosen.target);
      EXPECT_TRUE(parsed.ok()) << chosen.target;
      EXPECT_EQ(parsed.target.line.baud, 38400u);
      EXPECT_EQ(parsed.target.line.stop_bits, 2);
    }
  }
}

}  // namespace
}  // namespace ostrel::test
