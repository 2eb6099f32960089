// Guest mode: a conversation that runs by itself. The guest's words come
// from guest.txt and appear in the input line; hers come from data.txt and
// appear on the speech line; what the guest teaches her goes into data.txt.
// guestTimer's interval is the conversation's state and survives the end of
// guest mode, so the next Guest resumes where the last one stopped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/form.h"
#include "app/idlecodes.h"
#include "conversation/lookup.h"
#include "generated/texts.h"
#include "guest/states.h"
#include "linefiles/appender.h"
#include "linefiles/crlf.h"
#include "linefiles/linelist.h"
#include "linefiles/linestream.h"
#include "linefiles/names.h"
#include "linefiles/open.h"

namespace mirufe {
namespace {

using namespace guest;  // the conversation's states

// Back to the idle life, as End guest does.
void LeaveGuestMode(Persona& f) {
  f.idleTimer.SetEnabled(true);
  f.guestTimer.SetEnabled(false);
  f.guestButton.Enabled = true;
  f.endGuestButton.Enabled = false;
  f.talkButton.Enabled = true;
  f.monologueButton.Enabled = true;
}

// One function per state of the conversation; each gets what the shared
// read of the two files found for it.

void GuestAsks(Persona& f, LineStream& guest, std::size_t live) {
  f.Reseed();
  // The last pair (or a lone last line) is never asked, so a dictionary
  // of fewer than three live lines has nothing to ask: guest mode ends
  // as it does without a guest file, and resumes asking next time.
  const std::size_t choosable = live == 0 ? 0 : (live - 1) / 2;
  if (choosable == 0) {
    f.speech.Caption = texts::kGuestNoFile;
    LeaveGuestMode(f);
    return;
  }
  const std::size_t pair = static_cast<std::size_t>(f.RandomDraw()) % choosable;
  f.speech.Caption.clear();
  f.inputLine.Text = guest.Line(2 * pair);
  f.guestTimer.SetInterval(kPersonaAnswers);
}

void PersonaAnswers(Persona& f, const std::optional<std::string>& answer) {
  if (answer) {
    f.Speak(*answer);
    f.guestTimer.SetInterval(kAfterAnswer);
    f.inputLine.Text.clear();
    return;
  }
  f.speech.Caption = texts::kGuestTeachMe;
  f.pendingQuestion.Text = f.inputLine.Text;
  f.mouthFlapTimer.SetEnabled(true);
  f.guestTimer.SetInterval(kGuestAnswers);
}

void GuestAnswers(Persona& f, const std::optional<std::string>& answer) {
  if (answer) {
    f.inputLine.Text = *answer;
    f.speech.Caption.clear();
    f.guestTimer.SetInterval(kPersonaAcknowledges);
    return;
  }
  // The guest's own words are looked up at the next tick.
  f.inputLine.Text = texts::kGuestDontKnow;
}

void PersonaAcknowledges(Persona& f) {
  f.speech.Caption = texts::kGuestIsee;
  f.guestTimer.SetInterval(kPersonaLearns);
}

void PersonaLearns(Persona& f, LineAppender& data) {
  // Each text goes in as one line, as Teach writes it: a CR or LF that would
  // end a line in the file (left alone once the user rubbed out the lead
  // byte before it) is left out.
  const std::string question = AsOneLine(f.pendingQuestion.Text);
  const std::string reply = AsOneLine(f.inputLine.Text);
  // An empty question or reply (the user typed, pressed Escape or taught
  // the pair meanwhile, or the guest's answer was its last line) would
  // end the live lines or shift every later pair by one. Then there is
  // nothing to learn: the exchange just ends and the guest asks again.
  if (question.empty() || reply.empty()) {
    f.inputLine.Text.clear();
    f.pendingQuestion.Text.clear();
    f.guestTimer.SetInterval(kAfterLearning);
    return;
  }
  // The form changes only once the pair is saved: a pair past the size
  // bound, or a failed save, leaves the exchange to be tried again.
  data.Append(question);
  data.Append(reply);
  data.Save();
  f.speech.Caption = texts::kGuestThanks;
  f.inputLine.Text.clear();
  f.pendingQuestion.Text.clear();
  f.guestTimer.SetInterval(kAfterLearning);
  f.mouthFlapTimer.SetEnabled(true);
}

}  // namespace

void Persona::CreateGuestFile() {
  {
    const LineList data = LineList::Load(kDataFile);
    data.Save(kGuestFile);  // every line, also those after the first empty one
  }
  Speak(texts::kGuestFileMade, idle::kPause);
}

void Persona::StartGuest() {
  guestTimer.SetEnabled(true);
  endGuestButton.Enabled = true;
  guestButton.Enabled = false;
  talkButton.Enabled = false;
  monologueButton.Enabled = false;
}

void Persona::EndGuest() { LeaveGuestMode(*this); }

void Persona::GuestTick() {
  idleTimer.SetEnabled(false);
  const std::uint32_t step = guestTimer.Interval();
  // Both files are read whole at every tick, data.txt first, so their
  // errors come in that order, through a small buffer; only what a step
  // needs is kept. The step that learns opens data.txt to add a pair.
  std::optional<LineAppender> data;
  std::optional<std::string> dataAnswer;
  if (step == kPersonaLearns) {
    data.emplace(kDataFile);
  } else {
    LineStream stream(kDataFile);
    if (step == kPersonaAnswers) dataAnswer = FindLineByLine(stream, inputLine.Text);
    stream.Finish();
  }

  if (!Exists(kGuestFile)) {
    speech.Caption = texts::kGuestNoFile;
    LeaveGuestMode(*this);
    return;
  }
  LineStream guest(kGuestFile);
  std::optional<std::string> guestAnswer;
  std::size_t live = 0;
  if (step == kGuestAnswers) {
    guestAnswer = FindLineByLine(guest, inputLine.Text);
    guest.Finish();
  } else if (step == kPersonaAnswers || step == kPersonaAcknowledges || step == kPersonaLearns) {
    guest.Finish();
  } else {
    live = guest.LiveCount();
  }

  switch (step) {
    case kPersonaAnswers: return PersonaAnswers(*this, dataAnswer);
    case kGuestAnswers: return GuestAnswers(*this, guestAnswer);
    case kPersonaAcknowledges: return PersonaAcknowledges(*this);
    case kPersonaLearns: return PersonaLearns(*this, *data);
    default: return GuestAsks(*this, guest, live);
  }
}

}  // namespace mirufe
