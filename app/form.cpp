#include "app/form.h"

#include <new>

#include "base/error.h"
#include "encoding/shiftjis.h"
#include "generated/texts.h"

namespace mirufe {

Persona::Persona(Clock& clock, PowerService& power, ErrorReport& report)
    : scheduler_(clock), clock_(clock), power_(power), report_(report) {
  talkButton = {std::string(texts::kTalkButtonCaption), true, true};
  teachButton = {std::string(texts::kTeachButtonCaption), false, true};
  dontTeachButton = {std::string(texts::kDontTeachButtonCaption), false, true};
  monologueButton = {std::string(texts::kMonologueButtonCaption), true, true};
  createGuestFileButton = {std::string(texts::kCreateGuestFileButtonCaption), true, false};
  guestButton = {std::string(texts::kGuestButtonCaption), true, false};
  endGuestButton = {std::string(texts::kEndGuestButtonCaption), false, false};
  bokeGroup.Caption = texts::kBokeGroupCaption;
  strongBoke = {std::string(texts::kStrongBokeCaption), false};
  mildBoke = {std::string(texts::kMildBokeCaption), true};
  noBoke = {std::string(texts::kNoBokeCaption), false};

  for (const TimerBinding& t : Timers()) scheduler_.Add(this->*t.timer, t.enabled, t.interval);
}

void Persona::ChooseStrongBoke() { RequestFocus(); }
void Persona::ChooseMildBoke() { RequestFocus(); }
void Persona::ChooseNoBoke() { RequestFocus(); }

void Persona::Tick(TTimer& timer) {
  for (const TimerBinding& t : Timers()) {
    if (&(this->*t.timer) == &timer) {
      Run([&] { (this->*t.handler)(); });
      return;
    }
  }
}

bool Persona::DeliverDueTick() {
  TTimer* const due = scheduler_.TakeDue();
  if (due == nullptr) return false;
  Tick(*due);
  return true;
}

void Persona::Speak(std::string_view text) {
  speech.Caption = text;
  mouthFlapTimer.SetEnabled(true);
}

void Persona::Speak(std::string_view text, std::uint32_t idleInterval) {
  Speak(text);
  idleTimer.SetInterval(idleInterval);
}

void Persona::Reseed() {
  // time(2) seconds, truncated to the generator's 32 bits as the C run time did.
  random_.Reseed(static_cast<std::uint32_t>(clock_.CalendarSeconds()));
}

void Persona::SetWindowState(TWindowState state) {
  if (state == windowState_) return;
  windowState_ = state;
  windowRequest_ = state;
}

std::optional<TWindowState> Persona::TakeWindowRequest() {
  std::optional<TWindowState> r = windowRequest_;
  windowRequest_.reset();
  return r;
}

int Persona::TakeFocusRequests() {
  const int n = focusRequests_;
  focusRequests_ = 0;
  return n;
}

void Persona::ReportCurrentException() {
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
