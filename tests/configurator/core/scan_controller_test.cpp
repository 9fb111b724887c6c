// The scan window's controller over a stream whose lines and end the test
// hands in: what the window shows, the stop, and a find written into its
// row through the editing controller.
#include "scan_controller.h"

#include "controller_fixture.h"

#include <deque>

namespace ostrel::test {
namespace {

using configurator::StreamChannel;
using configurator::ScanController;
using configurator::ScanOffer;
using configurator::ScanScreen;
using platform::CallOutcome;
using platform::CallResult;

// Kept apart from the stream because the controller owns the stream and may destroy it; the test
// can still read the log afterwards.
struct StreamLog {
  std::vector<control::Request> opened;
  std::chrono::milliseconds deadline{};
  int stops = 0;
  bool destroyed = false;
  configurator::StreamHandlers handlers;
};

// Does no input or output of its own: Open stores the request and the handlers, and the test later
// calls those handlers to play the service. Stop just counts, and does not call the ended handler.
class HeldStream : public StreamChannel {
 public:
  explicit HeldStream(StreamLog& log) : log_(log) {}
  ~HeldStream() override { log_.destroyed = true; }
  void Open(control::Request request, std::chrono::milliseconds deadline,
            configurator::StreamHandlers handlers) override {
    log_.opened.push_back(std::move(request));
    log_.deadline = deadline;
    log_.handlers = std::move(handlers);
  }
  void Stop() override { ++log_.stops; }

 private:
  StreamLog& log_;
};

// Keeps the latest screen, so a check sees the state after the last update and not how many
// updates there were.
class ScanWindow : public configurator::ScanView {
 public:
  void ShowScan(const ScanScreen& s) override { screen = s; }
  void CloseScan() override { closed = true; }
  ScanScreen screen;
  bool closed = false;
};

const char* const kFound17 = R"({"kind":"found","baud":38400,"frame":"8N2","unit":17,"identification":"Acme PM-3"})";
const char* const kFound18 = R"({"kind":"found","baud":38400,"frame":"8N2","unit":18})";

class ScanControllerTest : public ControllerTest {
 protected:
  // The row's Target has options after the line settings, so the tests can see that they survive a
  // write. The offer names row 1 and its device, and Start is what opens the stream and fills
  // log_.handlers.
  void SetUp() override {
    Open("4001;0;1;/dev/ttyUSB3,9600,modbus-rtu,timeout=500;new meter;\r\n");
    scan_ = std::make_unique<ScanController>(controller_, std::make_unique<HeldStream>(log_), window_,
                                             ScanOffer{configurator::ScanBlock::kNone, 1, "/dev/ttyUSB3", 0, 0});
    scan_->Start();
  }

  // Valid once Start has run; before that the stored handler is empty and calling it would throw.
  void Lines(std::vector<std::string> lines, std::size_t skipped = 0) { log_.handlers.lines(std::move(lines), skipped); }
  void End(const CallResult& result) { log_.handlers.ended(result); }

  // Declared ahead of scan_ because members are destroyed in reverse order: the stream's
  // destructor writes to log_, and the controller holds references to the window and the log's
  // stream until it is gone.
  StreamLog log_;
  ScanWindow window_;
  std::unique_ptr<ScanController> scan_;
};

// With no narrowing the request has neither "speeds" nor "units". The encoded keys are in
// alphabetical order and the line ends with a newline.
TEST_F(ScanControllerTest, AsksTheServiceToSearchTheRowsDevice) {
  ASSERT_EQ(log_.opened.size(), 1u);
  EXPECT_EQ(control::EncodeRequest(log_.opened[0]),
            R"({"device":"/dev/ttyUSB3","request":"scan","version":1})"
            "\n");
  EXPECT_EQ(log_.deadline, ScanController::kAnswerDeadline);
  EXPECT_EQ(window_.screen.title, "Поиск устройств на /dev/ttyUSB3 (строка 1)");
  EXPECT_TRUE(window_.screen.stop_enabled);
  EXPECT_FALSE(window_.screen.apply_enabled);
}

// Uses its own log and window, so the scan started by SetUp does not mix with it. The unit range
// {15, 20} is sent as a flat pair, [15,20].
TEST_F(ScanControllerTest, NarrowedToSomeSpeedsAndUnitsAsksForThoseOnly) {
  StreamLog log;
  ScanWindow window;
  ScanController narrow(controller_, std::make_unique<HeldStream>(log), window,
                        ScanOffer{configurator::ScanBlock::kNone, 1, "/dev/ttyUSB3", 0, 0}, {{19200, 38400}, {{15, 20}}});
  narrow.Start();
  ASSERT_EQ(log.opened.size(), 1u);
  EXPECT_EQ(control::EncodeRequest(log.opened[0]),
            R"({"device":"/dev/ttyUSB3","request":"scan","speeds":[19200,38400],"units":[15,20],"version":1})"
            "\n");
}

// The total is done plus left: 3 + 297 = 300, and 3 of 300 is 1 %. The second batch adds to the
// finds of the first instead of replacing them.
TEST_F(ScanControllerTest, ShowsEachBatchAsItComes) {
  Lines({R"({"kind":"progress","baud":9600,"frame":"8N1","unit":3,"done":3,"left":297,"seconds_left":30})",
         kFound17});
  EXPECT_EQ(window_.screen.percent, 1);
  EXPECT_EQ(window_.screen.progress, "Проверено 3 из 300 (1 %), осталось около 30 секунд");
  EXPECT_EQ(window_.screen.now, "Сейчас: 9600 бод, 8N1, адрес 3");
  ASSERT_EQ(window_.screen.found.size(), 1u);
  EXPECT_EQ(window_.screen.found[0], (std::array<std::string, 4>{"38400 бод", "8N2", "17", "Acme PM-3"}));
  Lines({kFound18});
  EXPECT_EQ(window_.screen.found.size(), 2u);
  EXPECT_EQ(window_.screen.state, "Идёт поиск: найдено 2 устройства.");
}

// The state changes on the press itself, without waiting for the stream to report its end. Later
// presses and the closing of the window must not stop the stream a second time.
TEST_F(ScanControllerTest, StopEndsTheStreamAndKeepsWhatWasFound) {
  Lines({kFound17});
  scan_->StopPressed();
  EXPECT_EQ(log_.stops, 1);
  EXPECT_FALSE(window_.screen.stop_enabled);
  EXPECT_EQ(window_.screen.state,
            "Поиск остановлен: найдено 1 устройство. Выберите устройство и нажмите «Применить к строке».");
  EXPECT_EQ(window_.screen.found.size(), 1u);
  // Nothing left to stop.
  scan_->StopPressed();
  scan_->Closing();
  EXPECT_EQ(log_.stops, 1);
}

// Follows a find from selection to the written row while the port picker shows the same cell, so
// the picker's text has to be renewed along with the document.
TEST_F(ScanControllerTest, APickedFindGoesIntoTheRowAndTheWindowCloses) {
  Lines({kFound17, kFound18});
  // The port picker is open over the row's Target.
  Select(4, 1);
  ASSERT_TRUE(view_.picker);
  scan_->ApplyPressed();  // nothing selected
  EXPECT_EQ(Cell(4, 1), "/dev/ttyUSB3,9600,modbus-rtu,timeout=500");
  scan_->FoundSelected(0);
  EXPECT_TRUE(window_.screen.apply_enabled);
  scan_->FoundSelected(std::nullopt);
  EXPECT_FALSE(window_.screen.apply_enabled);
  // There are two finds, so index 5 is out of range and counts as no selection.
  scan_->FoundSelected(5);
  EXPECT_FALSE(window_.screen.apply_enabled);
  scan_->FoundSelected(0);
  scan_->ApplyPressed();
  // Just the line settings are replaced. The service's frame "8N2" is written in the Target's
  // order of parity, data bits and stop bits, which turns 9600 into 38400N82.
  EXPECT_EQ(Cell(4, 1), "/dev/ttyUSB3,38400N82,modbus-rtu,timeout=500");
  EXPECT_TRUE(controller_.Document().Modified());
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->text, Cell(4, 1));
  EXPECT_EQ(view_.status, "Строка 1: записаны 38400 бод и 8N2 устройства с адресом 17.");
  // The search still ran: it ends with the window.
  EXPECT_EQ(log_.stops, 1);
  EXPECT_TRUE(window_.closed);
}

// The "done" line settles the search, so the failed end of the stream after it does no harm, and
// closing the window has nothing left to stop. Activating a find selects and applies in one step.
TEST_F(ScanControllerTest, ADoubleClickedFindGoesIntoTheRowOnceTheSearchIsOver) {
  Lines({kFound17, R"({"kind":"found","baud":19200,"frame":"8E1","unit":18})", R"({"kind":"done","found":2})"});
  End({CallOutcome::kFailed, {}, "the service closed the stream"});
  scan_->FoundActivated(1);
  EXPECT_EQ(Cell(4, 1), "/dev/ttyUSB3,19200E81,modbus-rtu,timeout=500");
  EXPECT_EQ(log_.stops, 0);
  EXPECT_TRUE(window_.closed);
}

TEST_F(ScanControllerTest, ARowThatNamesAnotherDeviceNowIsLeftAlone) {
  Lines({kFound17});
  // Changes the document directly, as an edit made while the scan window is open would. The
  // controller has to compare the row's device with the scanned one at the moment of writing.
  controller_.Document().SetCell(4, 1, "/dev/ttyUSB4,9600");
  scan_->FoundActivated(0);
  EXPECT_EQ(Cell(4, 1), "/dev/ttyUSB4,9600");
  EXPECT_FALSE(window_.closed);
  EXPECT_EQ(window_.screen.state, "Строка 1 больше не указывает /dev/ttyUSB3: найденное не записано.");
  EXPECT_EQ(view_.status, window_.screen.state);
}

// A find among lines the loop took too slowly may be lost: the window says so.
TEST_F(ScanControllerTest, LinesTheStreamLostAreSaid) {
  Lines({kFound17}, 3);
  EXPECT_EQ(window_.screen.state, "Идёт поиск: найдено 1 устройство. Строк сервиса потеряно: 3.");
}

// The refusal arrives as an answered call holding a failure, not as a failed call. The search
// never ran, so closing the window must not send a stop.
TEST_F(ScanControllerTest, AServiceThatRefusesSaysWhyAndStopsNothing) {
  End({CallOutcome::kAnswered,
       control::Answer::Failure(control::ErrorCode::kFailed, "the device /dev/ttyUSB3 is entry 2's; it is not scanned"),
       {}});
  EXPECT_EQ(window_.screen.state, "Сервис не начал поиск: the device /dev/ttyUSB3 is entry 2's; it is not scanned.");
  EXPECT_FALSE(window_.screen.stop_enabled);
  scan_->Closing();
  EXPECT_EQ(log_.stops, 0);
}

// Closing ends the search while the controller is still alive; the stream itself goes when its
// owner, the controller, is destroyed.
TEST_F(ScanControllerTest, ClosingTheWindowEndsTheSearchAndDropsTheStream) {
  scan_->Closing();
  EXPECT_EQ(log_.stops, 1);
  scan_.reset();
  EXPECT_TRUE(log_.destroyed);
}

}  // namespace
}  // namespace ostrel::test
