// Teach, Don't teach and Monologue: how she learns replies and monologue
// lines from the user.
#include <string>

#include "app/form.h"
#include "generated/texts.h"
#include "idle/codes.h"
#include "linefiles/linelist.h"
#include "linefiles/names.h"

namespace mirufe {
namespace {

// Don't teach after its focus step: the typed text is dropped and the
// window leaves the question-pending state. Edit3 keeps the old question
// until the next request to be taught overwrites it.
void Decline(TForm1& form) {
  form.Edit1.Text.clear();
  form.Speak(texts::kSayNotListening, idle::kLineSoon);
  form.Button1.Enabled = true;
  form.Button2.Enabled = false;
  form.Button3.Enabled = false;
}

}  // namespace

void TForm1::Button2Click() {
  Focus();
  if (Edit1.Text.empty()) {
    // The question stays pending; the user can type the answer and retry.
    Speak(texts::kSayNotHeard, idle::kLineSoon);
    return;
  }
  if (Edit3.Text.empty()) {
    // No question is left to pair the answer with (an earlier save failed
    // after clearing it, or the guest conversation took it). An empty prompt
    // line would end the live pairs or shift every later one, so nothing is
    // written: she declines as Don't teach does, which also frees Talk again
    // instead of leaving Enter to run this same Teach over and over.
    Decline(*this);
    return;
  }
  LineAppender data(kDataFile);
  // Both lines are added before the question is taken from Edit3: where the
  // answer would not fit under the size bound, nothing has changed yet and
  // the question stays pending.
  data.Append(Edit3.Text);
  data.Append(Edit1.Text);
  Edit3.Text.clear();
  data.Save();
  Edit1.Text.clear();
  Speak(texts::kSayUnderstood, idle::kLineSoon);
  Button1.Enabled = true;
  Button2.Enabled = false;
  Button3.Enabled = false;
}

void TForm1::Button3Click() {
  Focus();
  Decline(*this);
}

void TForm1::Button4Click() {
  Focus();
  if (Edit1.Text.empty()) {
    Speak(texts::kSayNotHeard, idle::kLineSoon);
    return;
  }
  LineAppender hitori(kMonologueFile);
  hitori.Append(Edit1.Text);
  hitori.Save();
  Edit1.Text.clear();
  Speak(texts::kSayHuh, idle::kLineSoon);
}

}  // namespace mirufe
