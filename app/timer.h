#pragma once
// Timers whose settings follow the desktop toolkit rules the persona's state
// machine relies on, driven by a scheduler on an injected monotonic clock:
//  - setting Enabled or Interval to the value it has changes nothing;
//  - setting a different value drops the countdown and, if the timer is on,
//    starts a fresh one of the (new) interval at once;
//  - the interval keeps its value while the timer is off;
//  - due ticks are handed out one at a time and never pile up.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/services.h"

namespace mirufe {

class Scheduler;

class TTimer {
 public:
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t ms);
  // On with a non-zero interval: its countdown is running.
  bool Running() const { return enabled_ && interval_ != 0; }
  std::uint64_t DueAt() const { return due_; }

 private:
  friend class Scheduler;
  void Restart();

  Scheduler* scheduler_ = nullptr;
  bool enabled_ = false;
  std::uint32_t interval_ = 1000;
  std::uint64_t due_ = 0;
};

class Scheduler {
 public:
  explicit Scheduler(const MonotonicClock& clock) : clock_(clock) {}
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Registers a timer with its start settings; a timer that is on starts
  // counting now. Registration order breaks ties between equal deadlines.
  void Add(TTimer& timer, bool enabled, std::uint32_t interval);
  // The earliest deadline of a running timer, if any.
  std::optional<std::uint64_t> NextDue() const;
  // The timer due first at the clock's now, with its next countdown already
  // started as a periodic timer would; nullptr when nothing is due. A
  // handler that then changes the timer's settings restarts that countdown
  // from now.
  TTimer* TakeDue();
  std::uint64_t Now() const { return clock_.NowMs(); }

 private:
  const MonotonicClock& clock_;
  std::vector<TTimer*> timers_;
};

}  // namespace mirufe
