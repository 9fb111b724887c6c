/*
 * Keeps one running total of queued memory and acts on it in two ways. Over the budget,
 * PauseIfOver holds back sources and Shed drops idle queues; once Remove brings the total down to
 * the resume mark, the paused sources go on. The gap between the two limits keeps sources from
 * stopping and starting at every few bytes.
 */
#include "io/send_budget.h"

#include "io/send_limits.h"

#include <algorithm>
#include <utility>

namespace ostrel::io {

namespace {

constexpr std::chrono::milliseconds kShedInterval{100};
// Reads never shrink below this, so that a source still makes headway.
constexpr std::size_t kSmallestChunk = 1024;

}  // namespace

SendBudget::SendBudget(std::size_t budget, std::size_t resume_mark, std::size_t max_clients)
    : budget_(budget), resume_mark_(resume_mark), max_clients_(max_clients) {}

SendBudget& SendBudget::Service() {
  static SendBudget budget(send_limits::kMemoryBudget, send_limits::kMemoryResumeMark);
  return budget;
}

void SendBudget::Add(std::size_t bytes) { used_ += bytes; }

void SendBudget::Remove(std::size_t bytes) {
  // Capped at used_, since the unsigned total would otherwise wrap to a huge value.
  used_ -= std::min(bytes, used_);
  if (used_ <= resume_mark_ && !paused_.empty()) ResumeSources();
}

bool SendBudget::PauseIfOver(FlowSource& source) {
  if (!Over()) return false;
  // The flag keeps a source that asks repeatedly from being listed twice.
  if (!source.held_by_budget_) {
    source.held_by_budget_ = true;
    paused_.push_back(source.weak_from_this());
  }
  return true;
}

std::size_t SendBudget::ChunkAllowance(std::size_t max) const {
  if (targets_ == 0) return max;
  const std::size_t room = used_ < budget_ ? budget_ - used_ : 0;
  // With 64 MiB of room, 4,096 clients allow 16 KiB a read; with no room left it is 1 KiB. max
  // must be at least kSmallestChunk, as std::clamp requires.
  return std::clamp(room / targets_, kSmallestChunk, max);
}

void SendBudget::ResumeSources() {
  auto paused = std::move(paused_);
  paused_.clear();
  for (const auto& weak : paused) {
    if (const auto source = weak.lock()) {
      // Cleared first, because LiftPause resumes only a source with no hold left.
      source->held_by_budget_ = false;
      source->LiftPause();
    }
  }
}

void SendBudget::Track(SheddableQueue& queue) {
  if (queue.budget_slot_ != SheddableQueue::kNoSlot) return;
  queue.budget_slot_ = tracked_.size();
  tracked_.push_back(&queue);
}

void SendBudget::Untrack(SheddableQueue& queue) {
  const std::size_t slot = std::exchange(queue.budget_slot_, SheddableQueue::kNoSlot);
  if (slot == SheddableQueue::kNoSlot) return;
  SheddableQueue* last = tracked_.back();
  tracked_.pop_back();
  if (last == &queue) return;
  // The last queue fills the gap, so removal takes constant time: taking A from A, B, C leaves C,
  // B, and C's slot becomes 0.
  tracked_[slot] = last;
  last->budget_slot_ = slot;
}

void SendBudget::Shed(std::chrono::steady_clock::duration idle_time) {
  // Every read and every waiting queue asks for this; under the budget it
  // costs one comparison, and once in a while serves them all.
  if (!Over() || shedding_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_shed_ < kShedInterval) return;
  shedding_ = true;
  last_shed_ = now;
  // A separate list, since dropping a queue can untrack it and reorder tracked_.
  std::vector<SheddableQueue*> idle;
  for (SheddableQueue* queue : tracked_) {
    if (now - queue->LastProgress() >= idle_time) idle.push_back(queue);
  }
  std::sort(idle.begin(), idle.end(), [](const auto* a, const auto* b) { return a->QueuedBytes() > b->QueuedBytes(); });
  // A shed queue stays allocated until the loop has handled this event.
  for (SheddableQueue* queue : idle) {
    if (used_ <= resume_mark_) break;
    // LastProgress may be out of date, so the system is asked again before a queue is dropped.
    if (now - queue->CheckProgress() >= idle_time) queue->Shed();
  }
  shedding_ = false;
}

}  // namespace ostrel::io
