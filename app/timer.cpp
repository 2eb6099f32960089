#include "app/timer.h"

namespace mirufe {

void TTimer::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  Restart();
}

void TTimer::SetInterval(std::uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Restart();
}

void TTimer::Restart() {
  if (scheduler_ != nullptr) due_ = scheduler_->Now() + interval_;
}

void Scheduler::Add(TTimer& timer, bool enabled, std::uint32_t interval) {
  timer.scheduler_ = this;
  timer.enabled_ = enabled;
  timer.interval_ = interval;
  timer.Restart();
  timers_.push_back(&timer);
}

std::optional<std::uint64_t> Scheduler::NextDue() const {
  std::optional<std::uint64_t> next;
  for (const TTimer* t : timers_) {
    if (t->Running() && (!next || t->due_ < *next)) next = t->due_;
  }
  return next;
}

TTimer* Scheduler::TakeDue() {
  const std::uint64_t now = Now();
  int best = -1;
  for (int i = 0; i < static_cast<int>(timers_.size()); ++i) {
    const TTimer* t = timers_[i];
    if (t->Running() && t->due_ <= now && (best < 0 || t->due_ < timers_[best]->due_)) best = i;
  }
  if (best < 0) return nullptr;
  TTimer& t = *timers_[best];
  // Periodic: the next tick is one interval after this one fell due. A timer
  // that fell behind by whole intervals skips them: the tick delivered now
  // stood for all of them, and the next comes at the next period boundary.
  t.due_ += t.interval_;
  if (t.due_ <= now) t.due_ += (now - t.due_) / t.interval_ * t.interval_ + t.interval_;
  return &t;
}

}  // namespace mirufe
