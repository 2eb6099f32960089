#include "app/form.h"

#include <new>

#include "app/errors.h"
#include "generated/texts.h"
#include "idle/codes.h"
#include "linefiles/shiftjis.h"

namespace mirufe {

TForm1::TForm1(Clock& clock, PowerService& power, ErrorReport& report)
    : scheduler_(clock), clock_(clock), power_(power), report_(report) {
  Button1 = {std::string(texts::kButton1Caption), true, true};
  Button2 = {std::string(texts::kButton2Caption), false, true};
  Button3 = {std::string(texts::kButton3Caption), false, true};
  Button4 = {std::string(texts::kButton4Caption), true, true};
  Button5 = {std::string(texts::kButton5Caption), true, false};
  Button6 = {std::string(texts::kButton6Caption), true, false};
  Button7 = {std::string(texts::kButton7Caption), false, false};
  GroupBox1.Caption = texts::kGroupBox1Caption;
  RadioButton1 = {std::string(texts::kRadioButton1Caption), false};
  RadioButton2 = {std::string(texts::kRadioButton2Caption), true};
  RadioButton3 = {std::string(texts::kRadioButton3Caption), false};

  for (const TimerBinding& t : Timers()) scheduler_.Add(this->*t.timer, t.enabled, t.interval);
}

std::span<const TForm1::TimerBinding> TForm1::Timers() {
  // Every start interval is named here and nowhere else.
  // The mouth: longer than the stop's period, so it stops before its first
  // flap until the first idle tick sets the flapping pace.
  constexpr std::uint32_t kMouthFirstFlap = 3500;
  constexpr std::uint32_t kMouthStopPeriod = 1500;
  // Guest mode: an interval that is no state of the conversation makes the
  // guest ask first.
  constexpr std::uint32_t kGuestFirstQuestion = 1000;
  // The away scenes: the first wait of each; each away tick shortens it.
  constexpr std::uint32_t kToiletFirstWait = 2000;
  constexpr std::uint32_t kShowerFirstWait = 2500;
  constexpr std::uint32_t kSleepFirstWait = 3000;
  static constexpr TimerBinding kTimers[] = {
      {"Timer1", &TForm1::Timer1, &TForm1::Timer1Timer, true, idle::kLineSoon},
      {"Timer2", &TForm1::Timer2, &TForm1::Timer2Timer, true, kMouthFirstFlap},
      {"Timer3", &TForm1::Timer3, &TForm1::Timer3Timer, true, kMouthStopPeriod},
      {"Timer4", &TForm1::Timer4, &TForm1::Timer4Timer, false, kGuestFirstQuestion},
      {"Timer5", &TForm1::Timer5, &TForm1::Timer5Timer, false, idle::kHidingTime},
      {"Timer6", &TForm1::Timer6, &TForm1::Timer6Timer, false, kToiletFirstWait},
      {"Timer7", &TForm1::Timer7, &TForm1::Timer7Timer, false, kShowerFirstWait},
      {"Timer8", &TForm1::Timer8, &TForm1::Timer8Timer, false, kSleepFirstWait},
  };
  return kTimers;
}

void TForm1::RadioButton1Click() { Focus(); }
void TForm1::RadioButton2Click() { Focus(); }
void TForm1::RadioButton3Click() { Focus(); }

void TForm1::Tick(TTimer& timer) {
  for (const TimerBinding& t : Timers()) {
    if (&(this->*t.timer) == &timer) {
      Run([&] { (this->*t.handler)(); });
      return;
    }
  }
}

bool TForm1::DeliverDueTick() {
  TTimer* const due = scheduler_.TakeDue();
  if (due == nullptr) return false;
  Tick(*due);
  return true;
}

void TForm1::Speak(std::string_view text) {
  Label1.Caption = text;
  Timer2.SetEnabled(true);
}

void TForm1::Speak(std::string_view text, std::uint32_t idleInterval) {
  Speak(text);
  Timer1.SetInterval(idleInterval);
}

void TForm1::Reseed() {
  // time(2) seconds, truncated to the generator's 32 bits as the C run time did.
  random_.Reseed(static_cast<std::uint32_t>(clock_.CalendarSeconds()));
}

void TForm1::SetWindowState(TWindowState state) {
  if (state == windowState_) return;
  windowState_ = state;
  windowRequest_ = state;
}

std::optional<TWindowState> TForm1::TakeWindowRequest() {
  std::optional<TWindowState> r = windowRequest_;
  windowRequest_.reset();
  return r;
}

int TForm1::TakeFocusRequests() {
  const int n = focusRequests_;
  focusRequests_ = 0;
  return n;
}

void TForm1::ReportCurrentException() {
  std::string message;
  try {
    throw;
  } catch (const AppError& e) {
    message = e.message();
  } catch (const std::bad_alloc&) {
    // Running out of memory is the one failure a huge file can still cause
    // outside the line files' own bound; say so in the line files' words.
    message = texts::kErrCapacity;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  report_.Report(ReportText(message));
}

std::string ReportText(std::string_view message) {
  std::string text(message);
  if (text.empty()) return text;
  // Find where the last character starts, scanning from the front so a
  // trail byte is never mistaken for a character of its own.
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size();) {
    last = i;
    i += (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
  }
  // A character sorts after "." exactly when its first byte is greater.
  if (static_cast<unsigned char>(text[last]) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

}  // namespace mirufe
