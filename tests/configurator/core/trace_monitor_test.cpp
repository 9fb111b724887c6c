// The monitor's model against a stream channel that the test feeds by hand,
// with the service's own event lines.
#include "trace_monitor.h"

#include "monitor_texts.h"
#include "trace/pcap_writer.h"
#include "trace/trace_event.h"
#include "trace/trace_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ostrel::test {
namespace {

using configurator::MonitorTarget;
using configurator::MonitorView;
using configurator::StreamHandlers;
using configurator::TraceMonitor;
using platform::CallOutcome;
using platform::CallResult;

// Stands in for the channel without any thread: Batch and End call the monitor's handlers
// directly, so the view is up to date as soon as they return. Requests are kept so that a test can
// check what the monitor asked for.
class FakeStream : public configurator::StreamChannel {
 public:
  void Open(control::Request request, std::chrono::milliseconds, StreamHandlers handlers) override {
    requests.push_back(std::move(request));
    handlers_ = std::move(handlers);
    open = true;
  }
  // Dropping the handlers means that a stopped stream can reach the monitor no more; a Batch or
  // End after this fails its assertion.
  void Stop() override {
    open = false;
    handlers_ = {};
  }
  void Batch(std::vector<std::string> lines, std::size_t skipped = 0) {
    ASSERT_TRUE(open);
    handlers_.lines(std::move(lines), skipped);
  }
  void End(const CallResult& result) {
    ASSERT_TRUE(open);
    open = false;
    // The handlers are moved out before the call because the monitor may open or stop the stream
    // in answer. That replaces handlers_, which would destroy the function while it runs.
    auto handlers = std::move(handlers_);
    handlers.ended(result);
  }

  std::vector<control::Request> requests;
  bool open = false;

 private:
  StreamHandlers handlers_;
};

// Mirrors the window's list as the view calls tell it.
class MirrorView : public MonitorView {
 public:
  // The monitor needs a view to be built, so the view comes first. It takes the address of a
  // pointer that is filled in later and is read anew on each call.
  explicit MirrorView(const TraceMonitor* const* monitor) : monitor_(monitor) {}
  // Lines leave at the front, and the new ones are copied from the tail of the monitor's list, so
  // the monitor must have updated that list before it calls. Lines that came and went within one
  // batch must be in neither count, or an assertion fails or the mirror differs.
  void ShowLines(std::size_t removed, std::size_t added) override {
    ASSERT_LE(removed, lines.size());
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(removed));
    const auto& all = (*monitor_)->Lines();
    ASSERT_LE(added, all.size());
    lines.insert(lines.end(), all.end() - static_cast<std::ptrdiff_t>(added), all.end());
    ++calls;
  }
  void ShowState() override { status = (*monitor_)->Status(); }

  std::deque<std::string> lines;
  std::string status;
  int calls = 0;

 private:
  const TraceMonitor* const* monitor_;
};

trace::Event Chunk(std::int64_t t, std::string bytes) {
  return {t, 1, 4001, trace::Chunk{trace::Direction::kIn, trace::Endpoint{"127.0.0.1", 40000}, {bytes.begin(), bytes.end()}, {}}};
}

// A Modbus read with function 03: two registers starting at 0x0010, answered with 4 data bytes,
// 0x002A and 0x002B. The unit is kept in its own field and is not part of the request or answer
// bytes.
trace::Event ReadHolding(std::int64_t t) {
  trace::Transaction read;
  read.framing = ModbusMode::kTcp;
  read.master = {"127.0.0.1", 40001};
  read.unit = 7;
  read.request = {0x03, 0x00, 0x10, 0x00, 0x02};
  read.answer = {0x03, 0x04, 0x00, 0x2a, 0x00, 0x2b};
  read.line_us = 12000;
  return {t, 2, 502, read};
}

// The wire form of an event, as the service sends it. trace::FormatEvent gives the readable form
// the window shows.
std::string Line(const trace::Event& event) { return trace::EncodeEvent(event); }

class TraceMonitorTest : public ::testing::Test {
 protected:
  std::unique_ptr<TraceMonitor> Make(std::size_t max_lines = TraceMonitor::kMaxLines, bool gateway = false) {
    auto made = std::make_unique<TraceMonitor>(MonitorTarget{3, 4001, gateway}, stream_, view_, max_lines);
    // Set before Start, because the monitor may call the view from there and the view reads this
    // pointer.
    monitor_ = made.get();
    made->Start();
    return made;
  }
  // The text of the line for n events numbered from first.
  std::vector<std::string> Texts(int first, int n) {
    std::vector<std::string> lines;
    for (int i = first; i < first + n; ++i) lines.push_back(trace::FormatEvent(Chunk(i, "c" + std::to_string(i))));
    return lines;
  }
  // The encoded form of the same events as Texts: sending Lines(0, 2) must show as Texts(0, 2).
  std::vector<std::string> Lines(int first, int n) {
    std::vector<std::string> lines;
    for (int i = first; i < first + n; ++i) lines.push_back(Line(Chunk(i, "c" + std::to_string(i))));
    return lines;
  }
  static std::vector<std::string> Of(const std::deque<std::string>& lines) { return {lines.begin(), lines.end()}; }

  FakeStream stream_;
  const TraceMonitor* monitor_ = nullptr;
  // Declared after monitor_, whose address it takes. The monitor itself lives in the test body and
  // is gone before the stream and the view it refers to.
  MirrorView view_{&monitor_};
};

TEST_F(TraceMonitorTest, AsksForTheTraceOfItsPortOnly) {
  auto monitor = Make();
  ASSERT_EQ(stream_.requests.size(), 1u);
  EXPECT_EQ(stream_.requests[0].verb, "trace");
  // The port travels as a list even when there is only one.
  EXPECT_EQ(stream_.requests[0].options, (nlohmann::json{{"ports", {4001}}}));
  EXPECT_TRUE(monitor->Running());
  EXPECT_EQ(view_.status, "Ждём обмена через порт 4001…");
}

TEST_F(TraceMonitorTest, EventsShowAsTheCommandLinePrintsThem) {
  auto monitor = Make(TraceMonitor::kMaxLines, true);
  stream_.Batch({Line(Chunk(1, "Hi\x01")), Line(ReadHolding(2))});
  ASSERT_EQ(view_.lines.size(), 2u);
  EXPECT_EQ(view_.lines[0], trace::FormatEvent(Chunk(1, "Hi\x01")));
  // The byte 0x01 cannot be printed, so the text column shows a dot while the hex column keeps its
  // value.
  EXPECT_NE(view_.lines[0].find("48 69 01 |Hi.|"), std::string::npos) << view_.lines[0];
  EXPECT_NE(view_.lines[1].find("read holding registers"), std::string::npos) << view_.lines[1];
  EXPECT_EQ(view_.status, "Трассировка идёт: получено 2 события.");
  EXPECT_EQ(monitor->Title(), "Монитор: строка 3, порт 4001, шлюз Modbus");
}

TEST_F(TraceMonitorTest, ABatchIsOneUpdateOfTheView) {
  auto monitor = Make();
  stream_.Batch(Lines(0, 50));
  // One call for 50 lines also shows that Start does not announce an empty list of lines.
  EXPECT_EQ(view_.calls, 1);
  EXPECT_EQ(Of(view_.lines), Texts(0, 50));
}

// The bound holds across batches of every size: the view keeps exactly the
// newest lines, and is told exactly what left and what came.
TEST_F(TraceMonitorTest, TheWindowKeepsTheNewestLinesWithinItsBound) {
  struct Case {
    std::vector<int> batches;
  };
  // The bound is 5. The batches 2 and 9 make 11 events, of which c6 to c10 remain: the view drops
  // both old lines and takes five, not nine. With 4, 1 and 1 only the last batch passes the bound,
  // and c0 alone leaves.
  for (const Case& c : {Case{{3, 3}}, Case{{5}}, Case{{7}}, Case{{4, 1, 1}}, Case{{2, 9}}, Case{{5, 5, 5}}}) {
    FakeStream stream;
    const TraceMonitor* current = nullptr;
    MirrorView view(&current);
    TraceMonitor monitor(MonitorTarget{1, 4001, false}, stream, view, 5);
    current = &monitor;
    monitor.Start();
    int sent = 0;
    for (int n : c.batches) {
      stream.Batch(Lines(sent, n));
      sent += n;
    }
    const int kept = std::min(sent, 5);
    EXPECT_EQ(Of(monitor.Lines()), Texts(sent - kept, kept));
    EXPECT_EQ(Of(view.lines), Texts(sent - kept, kept));
  }
}

TEST_F(TraceMonitorTest, PauseHoldsWhatComesAndResumeShowsIt) {
  auto monitor = Make(4);
  stream_.Batch(Lines(0, 2));
  monitor->PausePressed();
  EXPECT_EQ(monitor->PauseText(), "Продолжить");
  stream_.Batch(Lines(2, 1));
  stream_.Batch(Lines(3, 1));
  // Frozen: nothing new shows, but the status counts it.
  EXPECT_EQ(Of(view_.lines), Texts(0, 2));
  // The status counts all four events although the list still shows two, so the operator can tell
  // that the trace goes on.
  EXPECT_EQ(view_.status, "Пауза: получено 4 события, ждут показа 2.");
  monitor->PausePressed();
  EXPECT_EQ(monitor->PauseText(), "Пауза");
  EXPECT_EQ(Of(view_.lines), Texts(0, 4));
  EXPECT_EQ(view_.status, "Трассировка идёт: получено 4 события.");
}

TEST_F(TraceMonitorTest, WhatWaitsInAPauseKeepsToTheBoundToo) {
  auto monitor = Make(3);
  stream_.Batch(Lines(0, 2));
  monitor->PausePressed();
  // With a bound of 3, two lines are on show and five more arrive. Only the newest three may wait,
  // so on resuming c4 to c6 replace everything that was shown.
  stream_.Batch(Lines(2, 5));
  EXPECT_EQ(Of(view_.lines), Texts(0, 2));
  monitor->PausePressed();
  EXPECT_EQ(Of(view_.lines), Texts(4, 3));
}

TEST_F(TraceMonitorTest, ClearEmptiesTheWindowAndTheCaptureButKeepsTracing) {
  auto monitor = Make();
  stream_.Batch(Lines(0, 3));
  EXPECT_TRUE(monitor->HasCapture());
  monitor->ClearPressed();
  EXPECT_TRUE(view_.lines.empty());
  EXPECT_FALSE(monitor->HasCapture());
  stream_.Batch(Lines(3, 1));
  EXPECT_EQ(Of(view_.lines), Texts(3, 1));
  // Clearing must not stop the stream, or the event sent afterwards could not have arrived.
  EXPECT_TRUE(stream_.open);
}

TEST_F(TraceMonitorTest, MissedEventsAndBadLinesShowAsLinesOfTheirOwn) {
  auto monitor = Make();
  // Two kinds of loss meet here: 3 lines dropped by the channel, given beside the batch, and 12
  // events the service itself reports as missed. The channel's loss is shown first, because the
  // dropped lines are older than those in the batch. The status adds them up to 15 and counts a
  // single event, so the unreadable line and the report of missed events are not counted as
  // received.
  stream_.Batch({Line({5, 0, 0, trace::Missed{12}}), "{\"t\":1}", Line(Chunk(6, "x"))}, 3);
  ASSERT_EQ(view_.lines.size(), 4u);
  EXPECT_EQ(view_.lines[0], "— пропущено 3 события: монитор не успевал их принять —");
  EXPECT_EQ(view_.lines[1], "— пропущено 12 событий: монитор не успевал их принять —");
  // rfind from position 0 tests for a prefix only; the reason that follows is left open.
  EXPECT_EQ(view_.lines[2].rfind("— строка трассировки не прочитана: ", 0), 0u) << view_.lines[2];
  EXPECT_EQ(view_.lines[3], trace::FormatEvent(Chunk(6, "x")));
  EXPECT_EQ(view_.status, "Трассировка идёт: получено 1 событие, пропущено 15 событий.");
}

TEST_F(TraceMonitorTest, TheEndSaysWhyInWords) {
  // A refusal can come from two places. Here the service was reached and answered no, while
  // kAccessDenied without an answer means that the channel itself could not be opened. Both lead
  // to the advice to run as administrator, but with different words before it.
  const auto denied = CallResult{CallOutcome::kAnswered,
                                 control::Answer::Failure(control::ErrorCode::kAccessDenied, "uid 1000 may not trace"),
                                 {}};
  const auto busy = CallResult{CallOutcome::kAnswered, control::Answer::Failure(control::ErrorCode::kBusy, "8 traces"), {}};
  struct Case {
    CallResult result;
    std::string status;
  };
  // The last two cases share the outcome kFailed and differ in the message alone: the service
  // closing the trace is told as a normal end, and any other text is quoted as a break.
  for (const auto& [result, status] : std::vector<Case>{
           {{CallOutcome::kNotRunning, {}, "the service does not run"}, "Сервис не запущен: трассировки нет."},
           {{CallOutcome::kAccessDenied, {}, "access denied: /run/ostrel/ostrel.sock"},
            "Нет доступа к трассировке сервиса: access denied: /run/ostrel/ostrel.sock. Запустите конфигуратор с "
            "правами администратора."},
           {denied, "Сервис не разрешил трассировку: uid 1000 may not trace. Запустите конфигуратор с правами "
                    "администратора."},
           {busy, "Сервис занят другими трассировками: 8 traces."},
           {{CallOutcome::kFailed, {}, "the service closed the trace"}, "Сервис закончил трассировку."},
           {{CallOutcome::kFailed, {}, "the channel broke: reset"}, "Трассировка прервана: the channel broke: reset."},
       }) {
    FakeStream stream;
    const TraceMonitor* current = nullptr;
    MirrorView view(&current);
    TraceMonitor monitor(MonitorTarget{1, 4001, false}, stream, view);
    current = &monitor;
    monitor.Start();
    stream.Batch(Lines(0, 1));
    stream.End(result);
    EXPECT_EQ(view.status, status);
    EXPECT_FALSE(monitor.Running());
    // What came stays to be read and saved.
    EXPECT_EQ(Of(view.lines), Texts(0, 1));
    EXPECT_TRUE(monitor.HasCapture());
  }
}

TEST_F(TraceMonitorTest, AnEndInAPauseShowsWhatWaited) {
  auto monitor = Make();
  monitor->PausePressed();
  stream_.Batch(Lines(0, 2));
  stream_.End({CallOutcome::kFailed, {}, "the service closed the trace"});
  // The end lifts the pause by itself, so the waiting lines show without another press of the
  // button.
  EXPECT_FALSE(monitor->Paused());
  EXPECT_EQ(Of(view_.lines), Texts(0, 2));
  // Nothing runs to pause any more.
  monitor->PausePressed();
  EXPECT_FALSE(monitor->Paused());
}

TEST_F(TraceMonitorTest, ClosingTheMonitorStopsTheStream) {
  auto monitor = Make();
  ASSERT_TRUE(stream_.open);
  // Destroying the monitor must stop the stream, because the handlers it gave out would otherwise
  // refer to a monitor that no longer exists.
  monitor.reset();
  EXPECT_FALSE(stream_.open);
}

// The capture holds the events the window holds, in the order received, as
// the command line's /pcap writes them.
TEST_F(TraceMonitorTest, TheCaptureIsTheCommandLinesOfTheEventsHeld) {
  // With a bound of 2, the chunk "gone" is pushed out. The report of missed events carries no
  // traffic and takes no place in the capture, so the read at time 2 and the chunk at time 4
  // remain.
  auto monitor = Make(2, true);
  stream_.Batch({Line(Chunk(1, "gone")), Line(ReadHolding(2)), Line({3, 0, 0, trace::Missed{1}}), Line(Chunk(4, "kept"))});
  std::ostringstream saved;
  monitor->WriteCapture(saved);
  // The expected bytes come from the same writer, fed with the two events directly, so the
  // comparison covers the whole file and not just the packets.
  std::ostringstream expected;
  trace::PcapWriter writer(expected);
  writer.Write(ReadHolding(2));
  writer.Write(Chunk(4, "kept"));
  EXPECT_EQ(saved.str(), expected.str());
}

}  // namespace
}  // namespace ostrel::test
