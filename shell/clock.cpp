#include "shell/clock.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <ctime>
#include <string_view>

#include "encoding/charset.h"

namespace mirufe {

RealClock::RealClock() { elapsed_.start(); }

std::uint64_t RealClock::NowMs() const { return static_cast<std::uint64_t>(elapsed_.elapsed()); }

std::int64_t RealClock::CalendarSeconds() const { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string RealClock::TimeOfDayText() const {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return FormatTimeOfDay(local, "");
}

namespace {

std::string PlainTime(const struct tm& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

bool IsPlainLocale(const char* name) {
  if (name == nullptr) return true;
  const std::string_view n(name);
  return n == "C" || n == "POSIX" || n.starts_with("C.");
}

}  // namespace

std::string FormatTimeOfDay(const struct tm& t, const char* localeName) {
  // A locale object of our own rather than the process-wide one: nothing
  // else in the program depends on LC_TIME, and this cannot disturb it.
  locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, localeName, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return PlainTime(t);
  std::string result;
  const char* timeName = nullptr;
#ifdef _NL_LOCALE_NAME
  timeName = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), loc);
#endif
  const char* format = nl_langinfo_l(T_FMT, loc);
  if (!IsPlainLocale(timeName) && format != nullptr && *format != '\0') {
    char buf[256];
    const size_t n = strftime_l(buf, sizeof buf, format, &t, loc);
    const char* codeset = nl_langinfo_l(CODESET, loc);
    if (n > 0 && codeset != nullptr) {
      if (auto cp932 = ConvertCharset(std::string_view(buf, n), codeset, "CP932")) {
        result = *cp932;
      }
    }
  }
  freelocale(loc);
  return result.empty() ? PlainTime(t) : result;
}

}  // namespace mirufe
