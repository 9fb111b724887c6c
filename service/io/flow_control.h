// Back-pressure between a source (the client connection a chunk was read
// from) and the targets the chunk goes to. Each target tells the delivery
// of the chunk how it left it; once the chunk has gone everywhere, the
// delivery decides:
//   - a serial target past its high-water mark pauses the source until it
//     has drained (a serial port is never dropped);
//   - when every client target is congested, the source pauses until one of
//     them has drained: the fastest sets the pace, and with a single target
//     TCP's own flow control slows the sender down;
//   - a client target past its queue cap is dropped when a sibling kept up,
//     or when the source cannot be paused (a serial port).
// Sources paused this way, and by the memory budget (send_budget.h), go on
// once every pause is lifted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel::io {

class FlowSource : public std::enable_shared_from_this<FlowSource> {
 public:
  virtual ~FlowSource() = default;
  bool Paused() const { return held_by_targets_ || held_by_budget_; }

 protected:
  // Called when the last pause is lifted.
  virtual void Resume() = 0;

 private:
  friend class FlowWaiters;
  friend class ChunkDelivery;
  friend class SendBudget;

  void LiftPause();

  // Each hold by targets has a number of its own, so that a target that
  // drains after the source went on and was paused again by others cannot
  // release the new hold.
  std::uint64_t hold_number_ = 0;
  int releases_needed_ = 0;
  bool held_by_targets_ = false;
  bool held_by_budget_ = false;
};

// The sources a congested target holds back.
class FlowWaiters {
 public:
  // Called when the target has drained or gone away.
  void ReleaseAll();

 private:
  friend class ChunkDelivery;
  struct Waiter {
    std::weak_ptr<FlowSource> source;
    std::uint64_t hold_number;
  };
  void Add(FlowSource& source);
  std::vector<Waiter> waiters_;
};

class FlowTarget {
 public:
  virtual ~FlowTarget() = default;

 protected:
  friend class ChunkDelivery;
  FlowWaiters waiters_;
};

// A client connection as a target: it may be dropped.
class ClientTarget : public FlowTarget {
 private:
  friend class ChunkDelivery;
  // Drops the target for having fallen a queue cap behind.
  virtual void DropForFallingBehind() = 0;
};

// How a target left a chunk it was handed. kNotReached: it took nothing,
// being closed or failing on the way, and counts for nothing.
enum class TargetState { kNotReached, kKeepingUp, kCongested, kPastCap };

// The delivery of one chunk to its targets: the source makes one for each
// chunk it reads, the relay hands it with the chunk to every target, each
// target that took the chunk tells it the state it was left in, and the
// source finishes it once the chunk has gone everywhere.
class ChunkDelivery {
 public:
  // source is null for a source that is never paused.
  explicit ChunkDelivery(FlowSource* source) : source_(source) {}
  ChunkDelivery(const ChunkDelivery&) = delete;
  ChunkDelivery& operator=(const ChunkDelivery&) = delete;

  void ClientReached(ClientTarget& target, TargetState state);
  void SerialReached(FlowTarget& target, TargetState state);

  // Pauses the source or drops clients as the targets' states demand.
  void Finish();

 private:
  FlowSource* source_;
  bool client_kept_up_ = false;
  // Empty, and so free, while every target keeps up.
  std::vector<FlowTarget*> congested_clients_;
  std::vector<ClientTarget*> clients_past_cap_;
  std::vector<FlowTarget*> congested_serials_;
};

}  // namespace ostrel::io
