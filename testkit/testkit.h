#pragma once
// What every program that runs her handlers outside the window shares: the
// tests, the benchmarks, the fuzzer and the screenshot tool. Fake services
// (a clock the caller moves, power requests that are only counted, errors
// that are only kept) and one virtual time that delivers the timers' ticks
// on that clock. No test framework is needed to use it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/form.h"
#include "app/services.h"

namespace mirufe::testkit {

// Time stands still until the caller moves it. With calendarFrom set, the
// calendar second follows the monotonic clock from that second on, as a
// real clock's would; otherwise it is `seconds`.
class FakeClock : public Clock {
 public:
  std::uint64_t NowMs() const override { return now; }
  std::int64_t CalendarSeconds() const override;
  std::string TimeOfDayText() const override { return timeOfDay; }

  std::uint64_t now = 0;
  std::int64_t seconds = 1;
  std::int64_t calendarFrom = -1;
  std::string timeOfDay = "12:34:56";
};

// Never restarts or switches off anything: the requests are counted.
class FakePower : public PowerService {
 public:
  void Restart() override { ++restarts; }
  void PowerOff() override { ++powerOffs; }
  int restarts = 0;
  int powerOffs = 0;
};

// Keeps every report, in order.
class RecordingReport : public ErrorReport {
 public:
  void Report(const std::string& message) override { messages.push_back(message); }
  std::vector<std::string> messages;
};

// Virtual time for one form on a FakeClock: moves the clock deadline by
// deadline and delivers each due tick at its own moment, as the window's
// timer does in the running program.
class VirtualTime {
 public:
  VirtualTime(FakeClock& clock, Persona& form) : clock_(clock), form_(form) {}

  // How a due tick is delivered: by default the form's own delivery; the
  // window's (MainWindow::DeliverTick) where a window runs over the form.
  void SetDelivery(std::function<void()> deliver) { deliver_ = std::move(deliver); }

  // Runs every tick due up to now + ms, each at its own moment, and leaves
  // the clock at now + ms. `afterTick`, when given, runs after each tick;
  // when it returns true the time stops there. True when it stopped early.
  bool FastForwardBy(std::uint64_t ms, const std::function<bool()>& afterTick = {});
  // Moves the clock to the next deadline and delivers that one tick.
  // Returns the time moved, or 0 when no timer runs.
  std::uint64_t RunToNextTick();
  // Moves the clock only: no tick is delivered, however many fall due.
  void AdvanceClockOnly(std::uint64_t ms) { clock_.now += ms; }

 private:
  void Deliver();

  FakeClock& clock_;
  Persona& form_;
  std::function<void()> deliver_;
};

// Every timer's state, interval and due time, one per line, for the
// message of a failing time-based check.
std::string DescribeTimers(const Persona& form, std::uint64_t now);

}  // namespace mirufe::testkit
