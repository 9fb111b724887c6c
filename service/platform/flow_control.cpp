#include "platform/flow_control.h"

#include <algorithm>

namespace ostrel::platform {

namespace {

thread_local FlowSource* current_source = nullptr;

}  // namespace

CurrentFlowSource::CurrentFlowSource(FlowSource* source) : previous_(current_source) { current_source = source; }

CurrentFlowSource::~CurrentFlowSource() { current_source = previous_; }

FlowSource* CurrentFlowSource::Get() { return current_source; }

void FlowWaiters::HoldCurrentSource() {
  FlowSource* source = current_source;
  if (source == nullptr) return;
  const bool held = std::any_of(waiters_.begin(), waiters_.end(),
                                [source](const auto& w) { return w.lock().get() == source; });
  if (held) return;
  waiters_.push_back(source->weak_from_this());
  ++source->pauses_;
}

void FlowWaiters::ReleaseAll() {
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (const auto& weak : waiters) {
    if (const auto source = weak.lock(); source && --source->pauses_ == 0) source->Resume();
  }
}

}  // namespace ostrel::platform
