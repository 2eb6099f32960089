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
  // Every start interval is written here and nowhere else.
  static constexpr TimerBinding kTimers[] = {
      // The idle cycle: one line soon after start.
      {"Timer1", &TForm1::Timer1, &TForm1::Timer1Timer, true, idle::kLineSoon},
      // The mouth: longer than Timer3's period, so it stops before its first
      // flap until the first idle tick sets the flapping pace.
      {"Timer2", &TForm1::Timer2, &TForm1::Timer2Timer, true, 3500},
      {"Timer3", &TForm1::Timer3, &TForm1::Timer3Timer, true, 1500},
      // Guest mode: off; an interval that is no state code makes the guest
      // ask first.
      {"Timer4", &TForm1::Timer4, &TForm1::Timer4Timer, false, 1000},
      {"Timer5", &TForm1::Timer5, &TForm1::Timer5Timer, false, idle::kHidingTime},
      // The away scenes: the first wait of each; each away tick shortens it.
      {"Timer6", &TForm1::Timer6, &TForm1::Timer6Timer, false, 2000},  // toilet
      {"Timer7", &TForm1::Timer7, &TForm1::Timer7Timer, false, 2500},  // shower
      {"Timer8", &TForm1::Timer8, &TForm1::Timer8Timer, false, 3000},  // sleep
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
