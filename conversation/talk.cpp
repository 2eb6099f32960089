// Talk: the built-in words, then the reply lookup in the selected boke mode,
// and the request to be taught when nothing answers.
#include <string>
#include <string_view>

#include "app/form.h"
#include "app/idlecodes.h"
#include "conversation/lookup.h"
#include "conversation/words.h"
#include "generated/texts.h"
#include "linefiles/linestream.h"
#include "linefiles/names.h"

namespace mirufe {

void Persona::Talk() {
  RequestFocus();
  Reseed();
  const std::string& input = inputLine.Text;

  switch (FindBuiltInWord(input)) {
    case BuiltInWord::kFarewell:
      speech.Caption = texts::kSayFarewell;  // shown only: the mouth stays as it is
      idleTimer.SetEnabled(true);
      idleTimer.SetInterval(idle::kFarewell);  // the idle cycle closes the program at its next tick
      return;
    case BuiltInWord::kTime:
      speech.Caption = TimeOfDayText();
      idleTimer.SetInterval(idle::kLineSoon);
      inputLine.Text.clear();
      return;
    case BuiltInWord::kHide:
      speech.Caption = texts::kSayHide;
      idleTimer.SetInterval(idle::kHiding);  // the idle cycle hides the window at its next tick
      inputLine.Text.clear();
      return;
    case BuiltInWord::kRestart:
      Power().Restart();
      return;
    case BuiltInWord::kPowerOff:
      Power().PowerOff();
      return;
    case BuiltInWord::kFortune:
      Speak(FortuneText(RandomDrawMod(10)), idle::kLineSoon);
      inputLine.Text.clear();
      return;
    case BuiltInWord::kNone:
      break;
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
