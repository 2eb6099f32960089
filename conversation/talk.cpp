// Talk: the built-in words, then the reply lookup in the selected boke mode,
// and the request to be taught when nothing answers.
#include <string>
#include <string_view>

#include "app/form.h"
#include "conversation/lookup.h"
#include "generated/texts.h"
#include "idle/codes.h"
#include "linefiles/linestream.h"
#include "linefiles/names.h"

namespace mirufe {
namespace {

constexpr std::string_view kFortunes[10] = {
    texts::kFortune0, texts::kFortune1, texts::kFortune2, texts::kFortune3, texts::kFortune4,
    texts::kFortune5, texts::kFortune6, texts::kFortune7, texts::kFortune8, texts::kFortune9,
};

}  // namespace

void Persona::Talk() {
  Focus();
  Reseed();
  const std::string& input = inputLine.Text;

  if (input == texts::kWordFarewell) {
    speech.Caption = texts::kSayFarewell;  // shown only: the mouth stays as it is
    idleTimer.SetEnabled(true);
    idleTimer.SetInterval(idle::kFarewell);  // the idle cycle closes the program at its next tick
    return;
  }
  if (input == texts::kWordTime) {
    speech.Caption = TimeOfDayText();
    idleTimer.SetInterval(idle::kLineSoon);
    inputLine.Text.clear();
    return;
  }
  if (input == texts::kWordHide) {
    speech.Caption = texts::kSayHide;
    idleTimer.SetInterval(idle::kHiding);  // the idle cycle hides the window at its next tick
    inputLine.Text.clear();
    return;
  }
  if (input == texts::kWordRestart) {
    Power().Restart();
    return;
  }
  if (input == texts::kWordPowerOff) {
    Power().PowerOff();
    return;
  }
  if (input == texts::kWordFortune) {
    Speak(kFortunes[DrawMod(10)], idle::kLineSoon);
    inputLine.Text.clear();
    return;
  }
  if (input.empty()) {
    Speak(texts::kSayNotHeard, idle::kLineSoon);
    return;
  }

  const Boke mode = noBoke.Checked   ? Boke::None
                    : strongBoke.Checked ? Boke::Strong
                                           : Boke::Mild;
  LineStream data(kDataFile);
  const Reply reply = FindReply(data, input, mode, RandomGenerator());

  if (reply.found) {
    // An odd dictionary's last reply reads as empty and is spoken so.
    Speak(reply.line, idle::kPause);
    inputLine.Text.clear();
    return;
  }

  Speak(texts::kSayTeachMe, idle::kPause);
  talkButton.Enabled = false;
  teachButton.Enabled = true;
  dontTeachButton.Enabled = true;
  pendingQuestion.Text = input;
  inputLine.Text.clear();
}

}  // namespace mirufe
