#pragma once
// Quiet services for running her handlers outside the window: a clock that
// stands still at a chosen second, no power requests, errors kept.
#include <cstdint>
#include <string>
#include <vector>

#include "app/services.h"

namespace mirufe::bench {

class StillClock : public Clock {
 public:
  explicit StillClock(std::int64_t seconds = 1) : seconds_(seconds) {}
  std::uint64_t NowMs() const override { return 0; }
  std::int64_t CalendarSeconds() const override { return seconds_; }
  std::string TimeOfDayText() const override { return "12:00:00"; }

 private:
  std::int64_t seconds_;
};

class NoPower : public PowerService {
 public:
  void Restart() override {}
  void PowerOff() override {}
};

class KeptReport : public ErrorReport {
 public:
  void Report(const std::string& message) override { messages.push_back(message); }
  std::vector<std::string> messages;
};

}  // namespace mirufe::bench
