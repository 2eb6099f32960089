#include "testkit/testkit.h"

#include <cstdio>

namespace mirufe::testkit {

std::int64_t FakeClock::CalendarSeconds() const {
  return calendarFrom >= 0 ? calendarFrom + static_cast<std::int64_t>(now / 1000) : seconds;
}

void VirtualTime::Deliver() {
  if (deliver_) {
    deliver_();
  } else {
    form_.DeliverDueTick();
  }
}

bool VirtualTime::FastForwardBy(std::uint64_t ms, const std::function<bool()>& afterTick) {
  const std::uint64_t target = clock_.now + ms;
  for (auto due = form_.NextTimerDue(); due && *due <= target; due = form_.NextTimerDue()) {
    if (*due > clock_.now) clock_.now = *due;
    Deliver();
    if (afterTick && afterTick()) return true;
  }
  clock_.now = target;
  return false;
}

std::uint64_t VirtualTime::RunToNextTick() {
  const auto due = form_.NextTimerDue();
  if (!due) return 0;
  const std::uint64_t moved = *due > clock_.now ? *due - clock_.now : 0;
  clock_.now += moved;
  Deliver();
  return moved;
}

std::string DescribeTimers(const Persona& form, std::uint64_t now) {
  std::string out = "timers at " + std::to_string(now) + " ms:\n";
  for (const Persona::TimerBinding& t : Persona::Timers()) {
    const TTimer& timer = form.*t.timer;
    char line[128];
    std::snprintf(line, sizeof line, "  %s %s interval %u", t.name, timer.Enabled() ? "on " : "off",
                  static_cast<unsigned>(timer.Interval()));
    out += line;
    if (timer.Running()) out += ", due at " + std::to_string(timer.DueAt()) + " ms";
    out += '\n';
  }
  return out;
}

}  // namespace mirufe::testkit
