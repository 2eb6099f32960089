#pragma once
// The real services behind the core's interfaces: the clock and the error
// report's message box (the power requests are in shell/power.h).
#include <QElapsedTimer>

#include <deque>
#include <string>

#include "app/services.h"

class QWidget;

namespace mirufe {

class RealClock : public Clock {
 public:
  RealClock();
  std::uint64_t NowMs() const override;
  std::int64_t CalendarSeconds() const override;
  std::string TimeOfDayText() const override;

 private:
  QElapsedTimer elapsed_;
};

// Formats a broken-down time with the long time format of the locale named
// (as setlocale takes names; "" is the user's), in CP932. Where the locale is
// C/POSIX, offers no time format, or its text has no CP932 form, the result is
// "H:mm:ss" (9:05:07).
std::string FormatTimeOfDay(const struct tm& t, const char* localeName);

// Errors are collected while a handler runs and shown by the window once the
// handler has returned. Ticks go on while a box is open, so reports can pile
// up behind it; one identical to a report already waiting is dropped, and a
// failure that repeats every second waits there once, not thousands of times.
class QueuedReport : public ErrorReport {
 public:
  void Report(const std::string& message) override;
  std::deque<std::string> pending;
};

// The standard exception report: modal, caption "ミルフェ", the message, OK
// only, the stop icon. Returns when the user closes it; the event loop (and
// so the timers) runs meanwhile.
void ShowErrorBox(QWidget* parent, const std::string& message);

}  // namespace mirufe
