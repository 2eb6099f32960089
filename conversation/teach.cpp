// Teach, Don't teach and Monologue: how she learns replies and monologue
// lines from the user.
#include <string>

#include "app/form.h"
#include "app/idlecodes.h"
#include "generated/texts.h"
#include "linefiles/appender.h"
#include "linefiles/crlf.h"
#include "linefiles/linelist.h"
#include "linefiles/names.h"

namespace mirufe {
namespace {

// Don't teach after its focus step: the typed text is dropped and the
// window leaves the question-pending state. pendingQuestion keeps the old question
// until the next request to be taught overwrites it.
void Decline(Persona& form) {
  form.inputLine.Text.clear();
  form.Speak(texts::kSayNotListening, idle::kLineSoon);
  form.talkButton.Enabled = true;
  form.teachButton.Enabled = false;
  form.dontTeachButton.Enabled = false;
}

}  // namespace

void Persona::Teach() {
  RequestFocus();
  // Each text goes in as the one line the user saw. A guest line can bring
  // a CR or LF into the input line (after a lead byte, read with it as one
  // character); one that would end a line in the file is left out, and a
  // text of nothing else counts as empty.
  const std::string answer = AsOneLine(inputLine.Text);
  if (answer.empty()) {
    // The question stays pending; the user can type the answer and retry.
    Speak(texts::kSayNotHeard, idle::kLineSoon);
    return;
  }
  const std::string question = AsOneLine(pendingQuestion.Text);
  if (question.empty()) {
    // No question is left to pair the answer with (an earlier save failed
    // after clearing it, or the guest conversation took it). An empty prompt
    // line would end the live pairs or shift every later one, so nothing is
    // written: she declines as Don't teach does, which also frees Talk again
    // instead of leaving Enter to run this same Teach over and over.
    Decline(*this);
    return;
  }
  LineAppender data(kDataFile);
  // Both lines are added before the question is taken from pendingQuestion: where the
  // answer would not fit under the size bound, nothing has changed yet and
  // the question stays pending.
  data.Append(question);
  data.Append(answer);
  pendingQuestion.Text.clear();
  data.Save();
  inputLine.Text.clear();
  Speak(texts::kSayUnderstood, idle::kLineSoon);
  talkButton.Enabled = true;
  teachButton.Enabled = false;
  dontTeachButton.Enabled = false;
}

void Persona::DontTeach() {
  RequestFocus();
  Decline(*this);
}

void Persona::Monologue() {
  RequestFocus();
  const std::string line = AsOneLine(inputLine.Text);  // as Teach takes its texts
  if (line.empty()) {
    Speak(texts::kSayNotHeard, idle::kLineSoon);
    return;
  }
  LineAppender hitori(kMonologueFile);
  hitori.Append(line);
  hitori.Save();
  inputLine.Text.clear();
  Speak(texts::kSayHuh, idle::kLineSoon);
}

}  // namespace mirufe
