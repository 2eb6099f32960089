// Guest mode: a conversation that runs by itself. The guest's words come
// from guest.txt and appear in the input line; hers come from data.txt and
// appear on the speech line; what the guest teaches her goes into data.txt.
// Timer4's interval is the conversation's state and survives the end of
// guest mode, so the next Guest resumes where the last one stopped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/form.h"
#include "conversation/lookup.h"
#include "generated/texts.h"
#include "idle/codes.h"
#include "linefiles/linelist.h"
#include "linefiles/linestream.h"
#include "linefiles/names.h"

namespace mirufe {
namespace {

// States, by Timer4's interval at the tick; any other value means the
// guest asks next.
constexpr std::uint32_t kPersonaAnswers = 2000;
constexpr std::uint32_t kGuestAnswers = 3500;
constexpr std::uint32_t kPersonaAcknowledges = 1400;
constexpr std::uint32_t kPersonaLearns = 3400;
constexpr std::uint32_t kAfterAnswer = 3000;    // then the guest asks
constexpr std::uint32_t kAfterLearning = 3300;  // then the guest asks

// Back to the idle life, as End guest does.
void LeaveGuestMode(TForm1& f) {
  f.Timer1.SetEnabled(true);
  f.Timer4.SetEnabled(false);
  f.Button6.Enabled = true;
  f.Button7.Enabled = false;
  f.Button1.Enabled = true;
  f.Button4.Enabled = true;
}

// One function per state of the conversation; each gets what the shared
// read of the two files found for it.

void GuestAsks(TForm1& f, LineStream& guest, std::size_t live) {
  f.Reseed();
  // The last pair (or a lone last line) is never asked, so a dictionary
  // of fewer than three live lines has nothing to ask: guest mode ends
  // as it does without a guest file, and resumes asking next time.
  const std::size_t choosable = live == 0 ? 0 : (live - 1) / 2;
  if (choosable == 0) {
    f.Label1.Caption = texts::kGuestNoFile;
    LeaveGuestMode(f);
    return;
  }
  const std::size_t pair = static_cast<std::size_t>(f.Draw()) % choosable;
  f.Label1.Caption.clear();
  f.Edit1.Text = guest.Line(2 * pair);
  f.Timer4.SetInterval(kPersonaAnswers);
}

void PersonaAnswers(TForm1& f, const std::optional<std::string>& answer) {
  if (answer) {
    f.Speak(*answer);
    f.Timer4.SetInterval(kAfterAnswer);
    f.Edit1.Text.clear();
    return;
  }
  f.Label1.Caption = texts::kGuestTeachMe;
  f.Edit3.Text = f.Edit1.Text;
  f.Timer2.SetEnabled(true);
  f.Timer4.SetInterval(kGuestAnswers);
}

void GuestAnswers(TForm1& f, const std::optional<std::string>& answer) {
  if (answer) {
    f.Edit1.Text = *answer;
    f.Label1.Caption.clear();
    f.Timer4.SetInterval(kPersonaAcknowledges);
    return;
  }
  // The guest's own words are looked up at the next tick.
  f.Edit1.Text = texts::kGuestDontKnow;
}

void PersonaAcknowledges(TForm1& f) {
  f.Label1.Caption = texts::kGuestIsee;
  f.Timer4.SetInterval(kPersonaLearns);
}

void PersonaLearns(TForm1& f, LineAppender& data) {
  // An empty question or reply (the user typed, pressed Escape or taught
  // the pair meanwhile, or the guest's answer was its last line) would
  // end the live lines or shift every later pair by one. Then there is
  // nothing to learn: the exchange just ends and the guest asks again.
  if (f.Edit3.Text.empty() || f.Edit1.Text.empty()) {
    f.Edit1.Text.clear();
    f.Edit3.Text.clear();
    f.Timer4.SetInterval(kAfterLearning);
    return;
  }
  // The form changes only once the pair is saved: a pair past the size
  // bound, or a failed save, leaves the exchange to be tried again.
  data.Append(f.Edit3.Text);
  data.Append(f.Edit1.Text);
  data.Save();
  f.Label1.Caption = texts::kGuestThanks;
  f.Edit1.Text.clear();
  f.Edit3.Text.clear();
  f.Timer4.SetInterval(kAfterLearning);
  f.Timer2.SetEnabled(true);
}

}  // namespace

void TForm1::Button5Click() {
  {
    const LineList data = LineList::Load(kDataFile);
    data.Save(kGuestFile);  // every line, also those after the first empty one
  }
  Speak(texts::kGuestFileMade, idle::kPause);
}

void TForm1::Button6Click() {
  Timer4.SetEnabled(true);
  Button7.Enabled = true;
  Button6.Enabled = false;
  Button1.Enabled = false;
  Button4.Enabled = false;
}

void TForm1::Button7Click() { LeaveGuestMode(*this); }

void TForm1::Timer4Timer() {
  Timer1.SetEnabled(false);
  const std::uint32_t step = Timer4.Interval();
  // Both files are read whole at every tick, data.txt first, so their
  // errors come in that order, through a small buffer; only what a step
  // needs is kept. The step that learns opens data.txt to add a pair.
  std::optional<LineAppender> data;
  std::optional<std::string> dataAnswer;
  if (step == kPersonaLearns) {
    data.emplace(kDataFile);
  } else {
    LineStream stream(kDataFile);
    if (step == kPersonaAnswers) dataAnswer = FindLineByLine(stream, Edit1.Text);
    stream.Finish();
  }

  if (!Exists(kGuestFile)) {
    Label1.Caption = texts::kGuestNoFile;
    LeaveGuestMode(*this);
    return;
  }
  LineStream guest(kGuestFile);
  std::optional<std::string> guestAnswer;
  std::size_t live = 0;
  if (step == kGuestAnswers) {
    guestAnswer = FindLineByLine(guest, Edit1.Text);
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
