#include "load_traffic.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

namespace ostrel::test {

namespace {

constexpr int kSenders = 4;

std::uint8_t Encode(int sender_id, std::uint64_t position) {
  return static_cast<std::uint8_t>((sender_id << 6) | (position & 63));
}

}  // namespace

// When a sender's write ended, and how far its stream had got.
struct Mark {
  std::uint64_t end;
  std::chrono::steady_clock::time_point time;
};

// One receiver's view of one of its senders.
struct LoadTraffic::Hearing {
  End* sender = nullptr;
  std::uint64_t received = 0;
  std::uint64_t next_mark = 0;  // absolute number of the sender's next unmet mark
};

struct LoadTraffic::End {
  int fd = -1;
  int sender_id = 0;
  std::string name;
  bool sends = false;
  bool closed = false;
  std::uint64_t sent = 0;
  std::deque<Mark> marks;
  std::uint64_t first_mark = 0;  // absolute number of marks.front()
  std::vector<Hearing*> listeners;
  std::array<Hearing, kSenders> hearing{};
};

LoadTraffic::LoadTraffic() = default;
LoadTraffic::~LoadTraffic() = default;

std::size_t LoadTraffic::AddEnd(int fd, int sender_id, std::string name) {
  if (sender_id < 0 || sender_id >= kSenders) throw std::invalid_argument("sender id out of range");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto end = std::make_unique<End>();
  end->fd = fd;
  end->sender_id = sender_id;
  end->name = std::move(name);
  ends_.push_back(std::move(end));
  return ends_.size() - 1;
}

void LoadTraffic::Route(std::size_t from, std::size_t to) {
  End& sender = *ends_.at(from);
  Hearing& hearing = ends_.at(to)->hearing[static_cast<std::size_t>(sender.sender_id)];
  if (hearing.sender != nullptr) throw std::invalid_argument("two senders with one id reach " + ends_[to]->name);
  hearing.sender = &sender;
  sender.sends = true;
  sender.listeners.push_back(&hearing);
}

void LoadTraffic::Fault(const std::string& what) {
  if (figures_.faults++ == 0) figures_.first_fault = what;
}

void LoadTraffic::SendTick(std::chrono::steady_clock::time_point now) {
  std::array<std::uint8_t, kLargestChunk> chunk{};
  for (auto& end : ends_) {
    if (!end->sends || end->closed) continue;
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    const std::size_t n = 1 + random_ % kLargestChunk;
    for (std::size_t i = 0; i < n; ++i) chunk[i] = Encode(end->sender_id, end->sent + i);
    const ssize_t written = ::write(end->fd, chunk.data(), n);
    if (written < 0) {
      if (errno != EAGAIN && errno != EINTR) Fault(end->name + " cannot send");
      continue;
    }
    end->sent += static_cast<std::uint64_t>(written);
    end->marks.push_back({end->sent, now});
    figures_.bytes_sent += static_cast<std::uint64_t>(written);
    ++figures_.chunks_sent;
  }
}

void LoadTraffic::ReadReady(End& end, std::chrono::steady_clock::time_point now) {
  std::array<std::uint8_t, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(end.fd, buffer.data(), buffer.size());
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      end.closed = true;
      return Fault(end.name + " was closed");
    }
    if (got < 0) return;
    ++figures_.chunks_received;
    figures_.bytes_received += static_cast<std::uint64_t>(got);
    for (ssize_t i = 0; i < got; ++i) {
      const std::uint8_t byte = buffer[static_cast<std::size_t>(i)];
      Hearing& h = end.hearing[byte >> 6];
      if (h.sender == nullptr) {
        Fault(end.name + " got a byte from nobody");
      } else if (byte != Encode(h.sender->sender_id, h.received)) {
        Fault(end.name + " got a byte out of order from " + h.sender->name + " at " + std::to_string(h.received));
      }
      ++h.received;
    }
    for (Hearing& h : end.hearing) {
      if (h.sender == nullptr) continue;
      End& s = *h.sender;
      while (h.next_mark < s.first_mark + s.marks.size() && s.marks[h.next_mark - s.first_mark].end <= h.received) {
        const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(
            now - s.marks[h.next_mark - s.first_mark].time);
        figures_.max_latency = std::max(figures_.max_latency, latency);
        ++h.next_mark;
      }
      // Marks every listener has passed are of no more use.
      std::uint64_t oldest = h.next_mark;
      for (const Hearing* other : s.listeners) oldest = std::min(oldest, other->next_mark);
      while (s.first_mark < oldest && !s.marks.empty()) {
        s.marks.pop_front();
        ++s.first_mark;
      }
    }
  }
}

bool LoadTraffic::AllArrived() const {
  for (const auto& end : ends_) {
    for (const Hearing& h : end->hearing) {
      if (h.sender != nullptr && h.received < h.sender->sent) return false;
    }
  }
  return true;
}

LoadFigures LoadTraffic::Run(std::chrono::seconds duration, std::chrono::seconds drain) {
  std::vector<pollfd> polls;
  for (const auto& end : ends_) polls.push_back({end->fd, POLLIN, 0});
  const auto start = std::chrono::steady_clock::now();
  const auto stop_sending = start + duration;
  const auto give_up = stop_sending + drain;
  auto next_tick = start;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    const bool sending = now < stop_sending;
    if (!sending && (AllArrived() || now >= give_up)) break;
    if (sending && now >= next_tick) {
      SendTick(now);
      next_tick += kTick;
    }
    const auto wake = sending ? std::min(next_tick, stop_sending) : give_up;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    if (::poll(polls.data(), polls.size(), static_cast<int>(std::clamp<long long>(wait, 0, 100))) < 0) continue;
    now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < polls.size(); ++i) {
      if (ends_[i]->closed || polls[i].revents == 0) continue;
      ReadReady(*ends_[i], now);
    }
  }
  for (const auto& end : ends_) {
    for (const Hearing& h : end->hearing) {
      if (h.sender == nullptr) continue;
      if (h.received < h.sender->sent) figures_.bytes_missing += h.sender->sent - h.received;
      if (h.received > h.sender->sent) Fault(end->name + " got more than " + h.sender->name + " sent");
    }
  }
  return figures_;
}

}  // namespace ostrel::test
