// One memory budget for the queues of every target of the process (see
// send_limits.h), so that memory stays bounded whatever the number of
// clients. Queues count the memory they hold, not only the bytes waiting. Past the budget every client source pauses, and the clients whose
// peer took no byte lately are dropped, largest queue first, until the total
// is back under the resume mark. Touched only on the service's one thread.
#pragma once

#include "io/flow_control.h"
#include "io/send_limits.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace ostrel::io {

// A queue that the budget may shed: a client connection's.
class SheddableQueue {
 public:
  virtual ~SheddableQueue() = default;
  virtual std::size_t QueuedBytes() const = 0;
  // When the peer last took a byte, as far as the last check knows.
  virtual std::chrono::steady_clock::time_point LastProgress() const = 0;
  // Asks the system again, then answers as LastProgress.
  virtual std::chrono::steady_clock::time_point CheckProgress() = 0;
  // Drops the connection, with its log line.
  virtual void Shed() = 0;

 private:
  friend class SendBudget;
  std::size_t budget_slot_ = kNoSlot;
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
};

class SendBudget {
 public:
  // max_clients caps the client connections counted by AddTarget.
  SendBudget(std::size_t budget, std::size_t resume_mark, std::size_t max_clients = send_limits::kMaxClients);
  SendBudget(const SendBudget&) = delete;
  SendBudget& operator=(const SendBudget&) = delete;

  // The budget of the service, with the limits of send_limits.h.
  static SendBudget& Service();

  void Add(std::size_t bytes);
  // May resume the sources it paused.
  void Remove(std::size_t bytes);
  std::size_t Used() const { return used_; }
  std::size_t Budget() const { return budget_; }
  bool Over() const { return used_ > budget_; }

  // Pauses the source until the total is back under the resume mark, when
  // the budget is exceeded; returns whether it did.
  bool PauseIfOver(FlowSource& source);

  // Client connections, each of which may queue a copy of any chunk.
  void AddTarget() { ++targets_; }
  void RemoveTarget() { --targets_; }
  std::size_t Targets() const { return targets_; }
  // Whether another client connection would pass the cap.
  bool AtClientCap() const { return targets_ >= max_clients_; }
  std::size_t MaxClients() const { return max_clients_; }

  // How much of at most max bytes a source may read now: the room left in
  // the budget shared by every client that might queue a copy of it, so
  // that one chunk sent to thousands of stuck clients cannot overshoot the
  // budget many times over. Below 1,000 clients or so it is max.
  std::size_t ChunkAllowance(std::size_t max) const;

  // Queues that hold bytes; only these can be shed.
  void Track(SheddableQueue& queue);
  void Untrack(SheddableQueue& queue);

  // When over the budget: drops the queues whose peer took no byte for
  // idle_time, largest first, until the total is under the resume mark.
  void Shed(std::chrono::steady_clock::duration idle_time);

 private:
  void ResumeSources();

  std::size_t budget_;
  std::size_t resume_mark_;
  std::size_t max_clients_;
  std::size_t used_ = 0;
  std::size_t targets_ = 0;
  std::vector<SheddableQueue*> tracked_;
  std::vector<std::weak_ptr<FlowSource>> paused_;
  std::chrono::steady_clock::time_point last_shed_{};
  bool shedding_ = false;
};

}  // namespace ostrel::io
