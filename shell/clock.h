#pragma once
// The real clock behind the core's Clock: monotonic milliseconds, calendar
// seconds and the time of day as the user's locale writes it.
#include <QElapsedTimer>

#include <string>

#include "app/services.h"

struct tm;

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

}  // namespace mirufe
