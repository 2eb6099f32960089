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
#include "generated/texts.h"
#include "linefiles/linelist.h"
#include "linefiles/linestream.h"

namespace mirufe {
namespace {

const std::string kDataFile = "data.txt";
const std::string kGuestFile = "guest.txt";

// States, by Timer4's interval at the tick; any other value means the
// guest asks next.
constexpr std::uint32_t kPersonaAnswers = 2000;
constexpr std::uint32_t kGuestAnswers = 3500;
constexpr std::uint32_t kPersonaAcknowledges = 1400;
constexpr std::uint32_t kPersonaLearns = 3400;
constexpr std::uint32_t kAfterAnswer = 3000;    // then the guest asks
constexpr std::uint32_t kAfterLearning = 3300;  // then the guest asks

// The line after the first live line, prompt or reply alike, that answers
// the question; nothing when no live line does. The answer is empty when
// the match is the last live line.
std::optional<std::string> LookUp(LineStream& stream, const std::string& question) {
  bool found = false;
  stream.Each([&](std::string_view line) {
    if (line.empty()) return false;
    found = PromptMatch(question, line);
    return !found;
  });
  if (!found) return std::nullopt;
  std::string answer;  // empty past the last line
  stream.Each([&](std::string_view line) {
    answer.assign(line);
    return false;
  });
  return answer;
}

// Back to the idle life, as End guest does.
void LeaveGuestMode(TForm1& f) {
  f.Timer1.SetEnabled(true);
  f.Timer4.SetEnabled(false);
  f.Button6.Enabled = true;
  f.Button7.Enabled = false;
  f.Button1.Enabled = true;
  f.Button4.Enabled = true;
}

}  // namespace

void TForm1::Button5Click() {
  {
    const LineList data = LineList::Load(kDataFile);
    data.Save(kGuestFile);  // every line, also those after the first empty one
  }
  Speak(texts::kGuestFileMade, 60000);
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
    if (step == kPersonaAnswers) dataAnswer = LookUp(stream, Edit1.Text);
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
    guestAnswer = LookUp(guest, Edit1.Text);
    guest.Finish();
  } else if (step == kPersonaAnswers || step == kPersonaAcknowledges || step == kPersonaLearns) {
    guest.Finish();
  } else {
    live = guest.LiveCount();
  }

  switch (Timer4.Interval()) {
    case kPersonaAnswers: {
      if (const auto& answer = dataAnswer) {
        Speak(*answer);
        Timer4.SetInterval(kAfterAnswer);
        Edit1.Text.clear();
      } else {
        Label1.Caption = texts::kGuestTeachMe;
        Edit3.Text = Edit1.Text;
        Timer2.SetEnabled(true);
        Timer4.SetInterval(kGuestAnswers);
      }
      return;
    }
    case kGuestAnswers: {
      if (const auto& answer = guestAnswer) {
        Edit1.Text = *answer;
        Label1.Caption.clear();
        Timer4.SetInterval(kPersonaAcknowledges);
      } else {
        // The guest's own words are looked up at the next tick.
        Edit1.Text = texts::kGuestDontKnow;
      }
      return;
    }
    case kPersonaAcknowledges:
      Label1.Caption = texts::kGuestIsee;
      Timer4.SetInterval(kPersonaLearns);
      return;
    case kPersonaLearns: {
      // An empty question or reply (the user typed, pressed Escape or taught
      // the pair meanwhile, or the guest's answer was its last line) would
      // end the live lines or shift every later pair by one. Then there is
      // nothing to learn: the exchange just ends and the guest asks again.
      if (Edit3.Text.empty() || Edit1.Text.empty()) {
        Edit1.Text.clear();
        Edit3.Text.clear();
        Timer4.SetInterval(kAfterLearning);
        return;
      }
      // The form changes only once the pair is saved: a pair past the size
      // bound, or a failed save, leaves the exchange to be tried again.
      data->Append(Edit3.Text);
      data->Append(Edit1.Text);
      data->Save();
      Label1.Caption = texts::kGuestThanks;
      Edit1.Text.clear();
      Edit3.Text.clear();
      Timer4.SetInterval(kAfterLearning);
      Timer2.SetEnabled(true);
      return;
    }
    default: {
      Reseed();
      // The last pair (or a lone last line) is never asked, so a dictionary
      // of fewer than three live lines has nothing to ask: guest mode ends
      // as it does without a guest file, and resumes asking next time.
      const std::size_t choosable = live == 0 ? 0 : (live - 1) / 2;
      if (choosable == 0) {
        Label1.Caption = texts::kGuestNoFile;
        LeaveGuestMode(*this);
        return;
      }
      const std::size_t pair = static_cast<std::size_t>(Draw()) % choosable;
      Label1.Caption.clear();
      Edit1.Text = guest.Line(2 * pair);
      Timer4.SetInterval(kPersonaAnswers);
      return;
    }
  }
}

}  // namespace mirufe
