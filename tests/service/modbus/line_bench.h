// A LineScheduler on a simulated bus: it records what the line was asked to
// do and answers requests as slaves would, on a clock the test moves.
#pragma once

#include "modbus/line_scheduler.h"

#include "frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ostrel::modbus::test {

struct Written {
  TimePoint at;
  Bytes frame;
};

struct Answered {
  ClientId client;
  ModbusMode mode;
  std::uint16_t transaction;
  std::uint8_t unit;
  Bytes pdu;
};

// How a slave on the simulated bus behaves.
struct Slave {
  enum class Kind { kAnswers, kSilent, kBadCrc } kind = Kind::kAnswers;
  Ms delay{5};  // from the end of the request to the answer
};

// Read holding registers: the slave answers register r with the value r.
inline Bytes ReadPdu(std::uint16_t start, std::uint8_t count) {
  return {0x03, static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start), 0x00, count};
}

inline Bytes ReadAnswerPdu(std::uint16_t start, std::uint8_t count) {
  Bytes pdu{0x03, static_cast<std::uint8_t>(2 * count)};
  for (std::uint16_t r = start; r < start + count; ++r) {
    pdu.push_back(static_cast<std::uint8_t>(r >> 8));
    pdu.push_back(static_cast<std::uint8_t>(r));
  }
  return pdu;
}

class LineBench final : public LineIo {
 public:
  explicit LineBench(const GatewaySettings& settings) : line(settings, *this) {}

  void WriteLine(std::span<const std::uint8_t> frame) override {
    writes.push_back({now, Bytes(frame.begin(), frame.end())});
    const auto slave = slaves.find(frame[0]);
    if (slave == slaves.end() || slave->second.kind == Slave::Kind::kSilent) return;
    Bytes answer = AnswerTo(Bytes(frame.begin(), frame.end() - 2));
    if (slave->second.kind == Slave::Kind::kBadCrc) answer.back() ^= 0x01;
    const TimePoint at = now + line.Settings().timing.TransmitTime(frame.size()) + slave->second.delay;
    replies.push_back({at, std::move(answer)});
  }
  void Answer(ClientId client, ModbusMode mode, const ClientAnswer& answer) override {
    answers.push_back({client, mode, answer.transaction, answer.unit, Bytes(answer.pdu.begin(), answer.pdu.end())});
    if (on_answer) on_answer(client, answer);
  }
  void ResumeReading(ClientId client) override { resumed.push_back(client); }
  void Quarantine(std::uint8_t unit, bool started) override { quarantines.push_back({unit, started}); }

  // Where answers go besides the record, for tests of what sits above the line.
  std::function<void(ClientId, const ClientAnswer&)> on_answer;

  void Submit(ClientId client, std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
    line.Submit(client, transaction, unit, pdu, now);
  }
  void PollAt(TimePoint at) {
    now = at;
    line.Poll(now);
  }
  void BytesAt(TimePoint at, const Bytes& bytes) {
    now = at;
    line.LineBytes(bytes, now);
  }

  // Moves the clock from event to event, the slaves' answers and the line's
  // own deadlines, up to `until`.
  void Run(TimePoint until) {
    for (int step = 0; step < 1'000'000; ++step) {
      std::optional<TimePoint> next = line.NextDeadline();
      const auto reply = std::min_element(replies.begin(), replies.end(),
                                          [](const auto& a, const auto& b) { return a.first < b.first; });
      if (reply != replies.end() && (!next || reply->first <= *next)) next = reply->first;
      if (!next || *next > until) {
        now = until;
        return;
      }
      now = std::max(now, *next);
      if (reply != replies.end() && reply->first <= now) {
        const Bytes bytes = std::move(reply->second);
        replies.erase(reply);
        line.LineBytes(bytes, now);
      } else {
        line.Poll(now);
      }
    }
    ADD_FAILURE() << "the line never settled";
  }

  // The frames written to the line, in order.
  std::vector<Bytes> Frames() const {
    std::vector<Bytes> frames;
    for (const Written& write : writes) frames.push_back(write.frame);
    return frames;
  }

  std::map<std::uint8_t, Slave> slaves;
  std::vector<std::pair<TimePoint, Bytes>> replies;
  std::vector<Written> writes;
  std::vector<Answered> answers;
  std::vector<ClientId> resumed;
  std::vector<std::pair<std::uint8_t, bool>> quarantines;
  TimePoint now = kStart;
  LineScheduler line;

 private:
  static Bytes AnswerTo(const Bytes& request) {
    const std::uint8_t address = request.empty() ? 0 : request[0];
    const Bytes pdu(request.begin() + 1, request.end());
    if (pdu[0] == 0x03) return Rtu(address, ReadAnswerPdu(static_cast<std::uint16_t>(pdu[1] << 8 | pdu[2]), pdu[4]));
    if (pdu[0] == 0x10) return Rtu(address, Bytes(pdu.begin(), pdu.begin() + 5));
    if (pdu[0] == 0x2B) return Rtu(address, {0xAB, 0x01});  // an exception, for the tests that want one
    return Rtu(address, pdu);
  }
};

}  // namespace ostrel::modbus::test
