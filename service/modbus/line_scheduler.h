// One serial line shared by Modbus clients: it holds their requests and
// runs one transaction at a time on the line. It owns no socket and no
// timer; the connections hand it framed requests and the line's bytes, and
// it asks the world for what it needs through LineIo, so every rule here can
// be driven from a test with a made-up clock.
//
// The rules:
// - one transaction in flight; before each send the line has been silent
//   for LineTiming::FrameSilence();
// - the response timeout runs from the moment the request left the wire;
// - an answer goes to the client that asked, and to no other;
// - clients share the line by the time their requests hold it (transmit,
//   wait, answer, and the quiet a timeout imposes): the next request is the
//   one of the waiting client that has held the line least, turns going
//   round among equals, each client's requests first in, first out. A
//   client that was idle starts even with the one served last, so it
//   cannot save up time, and a client polling a dead unit cannot starve
//   the others by the length of its timeouts;
// - unit ids 1-247 go to the line; 248-255, and 0 unless it is a permitted
//   broadcast, get exception 0x0A (TCP clients) or are dropped (RTU);
// - a broadcast gets no answer, and the line then rests a turnaround delay;
// - a TCP client learns of a timeout or a bad answer by exception 0x0B, an
//   RTU client by silence, as on a direct line;
// - an RTU client has no transaction id, so its newer request replaces its
//   queued one, and an answer to a request older than its newest is dropped;
// - an answer that does not answer the request in flight (answer_match.h)
//   is dropped as stale, and the request waits on for its own;
// - after a timeout, and when the device opens or opens again, nothing is
//   sent, so nothing read is taken for an answer, until the line has been
//   quiet for RecoveryQuiet(); after an answer, for the guard setting;
// - while the device is away, requests fail at once: 0x0A to TCP clients,
//   silence to RTU clients;
// - a read that timed out or got a bad answer is sent again, up to retries
//   times, before its client is told; a write never is;
// - a unit whose requests time out quarantine times in a row (after their
//   retries) is quarantined: its requests are failed at once (0x0B or
//   silence) without using the line, but for one probe after 10 s, the
//   period doubling to 60 s while it stays silent; its first good answer
//   ends the quarantine.
#pragma once

#include "modbus/clock.h"
#include "modbus/line_counters.h"
#include "modbus/line_timing.h"
#include "modbus/modbus_mode.h"
#include "modbus/response_framer.h"
#include "trace/trace_event.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace ostrel::modbus {

using ClientId = std::uint64_t;

struct GatewaySettings {
  LineTiming timing;
  Clock::duration timeout = std::chrono::milliseconds(1000);
  Clock::duration turnaround = std::chrono::milliseconds(100);
  // The shortest silence that ends an answer of unstated length. USB
  // adapters deliver bytes in bursts some 16 ms apart, so 3.5 characters
  // cannot be seen from the host.
  Clock::duration silence_floor = std::chrono::milliseconds(20);
  bool broadcast = false;
  // Quiet kept after every answer, for slaves known to repeat themselves.
  Clock::duration guard{0};
  unsigned retries = 0;
  unsigned quarantine = 0;  // timeouts in a row that quarantine a unit; 0: never
  // Waiting requests of one client past which it is not read.
  std::size_t client_queue_limit = 32;
};

// The silence that ends an answer of unstated length.
Clock::duration AnswerSilence(const GatewaySettings& settings);
// The quiet kept after a timeout and after the device opens, before the
// next request: a slave a little slower than the timeout answers into it,
// not into the next request. 100 ms, or five answer silences on a slow line.
Clock::duration RecoveryQuiet(const GatewaySettings& settings);

// An answer for one client: a PDU, the unit id it came from and, for a TCP
// client, the transaction id of its request.
struct ClientAnswer {
  std::uint16_t transaction;
  std::uint8_t unit;
  std::span<const std::uint8_t> pdu;
};

// What became of one request, for the live trace. Spans are valid only
// during the call.
struct TracedTransaction {
  ModbusMode mode;
  std::uint32_t group;
  std::uint16_t transaction;
  std::uint8_t unit;
  std::span<const std::uint8_t> request;  // the PDU
  std::span<const std::uint8_t> answer;   // what the client was given; empty: nothing
  TimePoint received;
  Clock::duration queued{0};  // from received to its first send
  Clock::duration line{0};    // from its first send to its end
  unsigned retries = 0;
  trace::Outcome outcome;
};

// What the line needs from the world. None of these may call back into the
// scheduler before returning.
class LineIo {
 public:
  virtual ~LineIo() = default;
  virtual void WriteLine(std::span<const std::uint8_t> frame) = 0;
  virtual void Answer(ClientId client, ModbusMode mode, const ClientAnswer& answer) = 0;
  // The client's queue has room again: read it.
  virtual void ResumeReading(ClientId client) = 0;
  // Unit went into quarantine (started) or came out of it.
  virtual void Quarantine(std::uint8_t unit, bool started) = 0;
  // Whether anyone traces the line: asked before a record is built.
  virtual bool Tracing() const { return false; }
  virtual void Traced(ClientId client, const TracedTransaction& record) {
    (void)client;
    (void)record;
  }
  // Line bytes that answered nothing: noise, or a stale answer dropped.
  virtual void TracedLine(trace::LineNoteKind what, std::span<const std::uint8_t> bytes) {
    (void)what;
    (void)bytes;
  }
};

class LineScheduler {
 public:
  LineScheduler(const GatewaySettings& settings, LineIo& io);
  LineScheduler(const LineScheduler&) = delete;
  LineScheduler& operator=(const LineScheduler&) = delete;

  // group names the entry whose listener the client came through; its
  // requests are counted for it too.
  ClientId Attach(ModbusMode mode, std::uint32_t group = 0);
  // Drops the client's queue; an answer to its request in flight is still
  // read from the line, then discarded.
  void Detach(ClientId client);

  // The device is open (at last, or again): the line is kept quiet for
  // RecoveryQuiet() before the next request.
  void LineUp(TimePoint now);
  // The device is away: what waits and what comes fails at once until
  // LineUp; a request in flight has lost its answer.
  void LineDown(TimePoint now);
  bool Up() const { return up_; }

  // Whether the client may hand in another request; once false, stop
  // reading it until LineIo::ResumeReading. Requests handed in anyway are
  // kept: nothing is lost.
  bool Accepts(ClientId client) const;
  void Submit(ClientId client, std::uint16_t transaction, std::uint8_t unit, std::span<const std::uint8_t> pdu,
              TimePoint now);

  void LineBytes(std::span<const std::uint8_t> bytes, TimePoint now);
  // Runs whatever is due: a send after its silence, a timeout, the end of
  // an answer by silence, the end of a turnaround.
  void Poll(TimePoint now);
  // When Poll() has something to do next, if nothing arrives before.
  std::optional<TimePoint> NextDeadline() const;

  // The line runs at settings from the first moment no transaction is in
  // flight and no turnaround is kept: apply() is called then, once, before
  // the next request goes (the device takes its own settings there), and
  // that request waits the new settings' silence. A change made before
  // that moment replaces this one.
  void ChangeSettings(const GatewaySettings& settings, std::function<void()> apply, TimePoint now);

  const LineCounters& Counters() const { return counters_; }
  // Whether unit's requests are failed at once now, but for its probes.
  bool InQuarantine(std::uint8_t unit) const;
  // Client bytes that framed no request: runs of them, and their bytes.
  void CountUnframed(std::uint64_t runs, std::uint64_t bytes) {
    counters_.unframed += runs;
    counters_.discarded += bytes;
  }
  // Memory held by waiting requests, for the service's budget.
  std::size_t QueuedBytes() const { return queued_bytes_; }
  const GatewaySettings& Settings() const { return settings_; }

 private:
  struct Request {
    std::uint64_t sequence;
    std::uint16_t transaction;
    std::uint8_t unit;
    std::vector<std::uint8_t> pdu;
    unsigned attempts = 0;  // sends so far
    TimePoint received{};
    TimePoint first_sent{};
  };
  // A unit that stopped answering.
  struct Silence {
    unsigned timeouts = 0;  // in a row
    bool quarantined = false;
    TimePoint probe_at{};
    Clock::duration period{};
  };
  struct Client {
    ModbusMode mode;
    std::uint32_t group;
    std::deque<Request> queue;
    std::uint64_t newest = 0;  // sequence of the latest request handed in
    // Line time its requests have held, counted from where the client
    // first waited: only differences between waiting clients matter.
    Clock::duration used{0};
  };
  struct InFlight {
    ClientId client;
    ModbusMode mode;
    std::uint32_t group;
    bool client_gone = false;
    Request request;
    TimePoint sent;
  };
  enum class State { kIdle, kAwaiting, kTurnaround };
  enum class Outcome { kAnswer, kBadAnswer, kTimeout };

  // Answers a TCP client with exception code at once; an RTU client hears nothing.
  void Refuse(ClientId client, const Client& owner, std::uint16_t transaction, std::uint8_t unit,
              std::uint8_t function, std::uint8_t code);
  // Adds one to a counter of the line, of unit and of group.
  void Count(std::uint64_t TransactionCounters::*counter, std::uint8_t unit, std::uint32_t group);
  // Nothing is sent before the line has been quiet this long from now.
  void HoldQuiet(Clock::duration quiet, TimePoint now);
  // After a failed transaction: whether its request goes again.
  bool Retry(InFlight& flight);
  // A unit's record after a transaction: answered, or timed out.
  void Answered(std::uint8_t unit);
  void TimedOut(std::uint8_t unit, TimePoint now);
  bool SendNext(TimePoint now);
  void ApplySettings(TimePoint now);
  void Finish(Outcome outcome, TimePoint now);
  // The client that sends next: the one with the least line time held,
  // turns going round among equals.
  std::map<ClientId, Client>::iterator NextClient();
  // A client with nothing waiting is brought level before it waits.
  void StartsWaiting(Client& client);
  // Line time held from sent to end, charged to client if it is still here.
  void Charge(ClientId client, TimePoint sent, TimePoint end);
  void Charge(const InFlight& flight, TimePoint now);
  // After a transaction: what the line still holds is dropped, and after a
  // timeout the line is kept quiet.
  void ClearLine(Outcome outcome, std::uint8_t unit);
  void Deliver(ClientId client, ModbusMode mode, std::uint16_t transaction, std::uint8_t unit,
               std::span<const std::uint8_t> pdu);
  void CountNoise(std::size_t bytes, std::optional<std::uint8_t> unit);
  // Tells the trace, if anyone traces, what became of a request: one not
  // sent (first_sent unset) ends at once, others end at end.
  void Trace(ClientId client, ModbusMode mode, std::uint32_t group, const Request& request,
             std::span<const std::uint8_t> answer, trace::Outcome outcome, TimePoint end);
  // As Trace, for a request refused with exception code (TCP clients) or silence.
  void TraceRefusal(ClientId client, const Client& owner, const Request& request, std::uint8_t code,
                    trace::Outcome outcome, TimePoint now);
  static std::size_t Footprint(const Request& request);

  struct SettingsChange {
    GatewaySettings settings;
    std::function<void()> apply;
  };

  GatewaySettings settings_;
  std::optional<SettingsChange> change_;
  LineIo& io_;
  Clock::duration frame_silence_;
  ResponseFramer response_;
  std::map<ClientId, Client> clients_;
  ClientId next_client_ = 1;
  ClientId last_served_ = 0;
  // The line time held by the client served last, when it was chosen: where
  // a client that starts waiting starts.
  Clock::duration virtual_time_{0};
  // A read sent again goes before everyone's turn.
  std::optional<ClientId> retrying_;
  std::uint64_t next_sequence_ = 1;
  State state_ = State::kIdle;
  std::optional<InFlight> in_flight_;
  TimePoint answer_deadline_{};
  TimePoint turnaround_end_{};
  TimePoint quiet_since_{};
  // The quiet the next request waits for, beyond the frame silence; line
  // bytes that come meanwhile are dropped as guarded.
  Clock::duration hold_{0};
  bool up_ = true;
  std::map<std::uint8_t, Silence> silent_units_;
  std::size_t queued_bytes_ = 0;
  std::vector<std::uint8_t> scratch_;
  bool polling_ = false;
  LineCounters counters_;
};

}  // namespace ostrel::modbus
