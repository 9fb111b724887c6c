/*
 * Decides after each chunk whether its source must wait, and lets it go on when its targets drain.
 * ChunkDelivery gathers the targets' states, and Finish registers the source with those that hold
 * it. Each one's ReleaseAll then counts down releases_needed_, and the source resumes at zero
 * unless the budget still holds it.
 */
#include "io/flow_control.h"

namespace ostrel::io {

void FlowSource::LiftPause() {
  if (!Paused()) Resume();
}

void FlowWaiters::Add(FlowSource& source) {
  waiters_.push_back({source.weak_from_this(), source.hold_number_});
}

void FlowWaiters::ReleaseAll() {
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (const auto& waiter : waiters) {
    const auto source = waiter.source.lock();
    // Skips sources that are gone, and entries left from an earlier hold.
    if (!source || !source->held_by_targets_ || source->hold_number_ != waiter.hold_number) continue;
    if (--source->releases_needed_ > 0) continue;
    source->held_by_targets_ = false;
    source->LiftPause();
  }
}

void ChunkDelivery::ClientReached(ClientTarget& target, TargetState state) {
  switch (state) {
    case TargetState::kNotReached:
      break;
    case TargetState::kKeepingUp:
      client_kept_up_ = true;
      break;
    case TargetState::kPastCap:
      clients_past_cap_.push_back(&target);
      // A client past its cap also counts as congested, so when no sibling kept up it can hold the
      // source instead of being dropped.
      [[fallthrough]];
    case TargetState::kCongested:
      congested_clients_.push_back(&target);
      break;
  }
}

void ChunkDelivery::SerialReached(FlowTarget& target, TargetState state) {
  if (state == TargetState::kCongested) congested_serials_.push_back(&target);
}

void ChunkDelivery::Finish() {
  // Targets stay allocated until the loop has handled this event, so the
  // pointers are valid here even for connections that failed on the way.
  if (client_kept_up_ || source_ == nullptr) {
    for (ClientTarget* target : clients_past_cap_) target->DropForFallingBehind();
  }
  if (source_ == nullptr) return;
  const std::vector<FlowTarget*>* holders = nullptr;
  if (!congested_serials_.empty()) {
    holders = &congested_serials_;
  } else if (!client_kept_up_ && !congested_clients_.empty()) {
    holders = &congested_clients_;
  }
  if (holders == nullptr) return;
  ++source_->hold_number_;
  source_->held_by_targets_ = true;
  // Every serial port must drain; of the clients, any one.
  source_->releases_needed_ = holders == &congested_serials_ ? static_cast<int>(holders->size()) : 1;
  // Add copies hold_number_, so it must follow the increment above.
  for (FlowTarget* target : *holders) target->waiters_.Add(*source_);
}

}  // namespace ostrel::io
