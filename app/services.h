#pragma once
// What the core asks of the world outside it. Production implementations live
// in the Qt shell (shell/clock.h, shell/power.h, shell/errorbox.h); tests hand
// in fakes, so no test can reach a real clock, a real restart or a real
// power-off.
#include <cstdint>
#include <string>

namespace mirufe {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  // Milliseconds on a clock that never goes back.
  virtual std::uint64_t NowMs() const = 0;
};

class Clock : public MonotonicClock {
 public:
  // Calendar time in whole seconds, as time(2) gives it; seeds the draws.
  virtual std::int64_t CalendarSeconds() const = 0;
  // The time of day in the user's long time format, as CP932 bytes.
  virtual std::string TimeOfDayText() const = 0;
};

class PowerService {
 public:
  virtual ~PowerService() = default;
  // Requests only: the answer is not looked at and nothing is forced.
  virtual void Restart() = 0;
  virtual void PowerOff() = 0;
};

class ErrorReport {
 public:
  virtual ~ErrorReport() = default;
  // Shows one error message (CP932, the full stop already added).
  virtual void Report(const std::string& message) = 0;
};

}  // namespace mirufe
