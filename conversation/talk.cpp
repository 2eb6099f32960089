// Talk: the built-in words, then the reply lookup in the selected boke mode,
// and the request to be taught when nothing answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/form.h"
#include "generated/texts.h"
#include "linefiles/linelist.h"

namespace mirufe {
namespace {

enum class Boke { None, Strong, Mild };

constexpr std::string_view kFortunes[10] = {
    texts::kFortune0, texts::kFortune1, texts::kFortune2, texts::kFortune3, texts::kFortune4,
    texts::kFortune5, texts::kFortune6, texts::kFortune7, texts::kFortune8, texts::kFortune9,
};

// Equal windows at equal positions of the input and a prompt line. Window j
// is the byte j and the byte after it, or byte j alone when it is the last;
// windows past the end of either text never match. So window j matches when
// byte j matches and either byte j+1 exists in both and matches, or j is the
// last byte of both. Positions run over the input only; past the shorter
// text nothing can match, so the loop stops there.
std::int64_t CountWindows(std::string_view input, std::string_view line) {
  const std::size_t n = input.size();
  const std::size_t m = n < line.size() ? n : line.size();
  if (m == 0) return 0;
  const char* a = input.data();
  const char* b = line.data();
  std::int64_t count = 0;
  bool prev = a[0] == b[0];
  for (std::size_t i = 1; i < m; ++i) {
    const bool cur = a[i] == b[i];
    count += (prev && cur) ? 1 : 0;
    prev = cur;
  }
  // The last position of the shorter text: a one-byte window on one side
  // against a two-byte window on the other, unless both texts end there.
  if (n == line.size() && prev) ++count;
  return count;
}

bool SameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && a == b;
}

// Whole-number thresholds; floating point would make L = 10 in mild boke 7.
std::int64_t Threshold(Boke mode, int d, std::string_view input, std::string_view line) {
  const std::int64_t len = static_cast<std::int64_t>(line.size());
  if (mode == Boke::Strong) {
    if (d <= 2) return 0;
    if (d == 3) return 8 * len / 10;
    return len;
  }
  if (d <= 3) return (7 * len - 1) / 10;
  return SameBytes(input, line) ? len : 100 * len;
}

// The strict walk: the first prompt line that is a prompt match answers.
// Returns the prompt line's number, or -1.
std::int64_t StrictWalk(const LineList& list, std::string_view input) {
  for (std::size_t r = 0;; r += 2) {
    const std::string_view prompt = list.ReadLine(r);
    if (prompt.empty()) return -1;
    // Only the input itself or the input and one two-byte mark can match.
    const std::size_t len = prompt.size();
    if (len != input.size() && len != input.size() + 2) continue;
    if (PromptMatch(input, prompt)) return static_cast<std::int64_t>(r);
  }
}

// The walk with windows. The match counter runs over the whole walk, so a
// later line can be accepted on windows that matched earlier ones; each
// line's boke draw comes after its windows are counted.
std::int64_t WindowWalk(TForm1& form, const LineList& list, std::string_view input, Boke mode) {
  const int modulus = mode == Boke::Strong ? 30 : 200;
  std::int64_t counter = 0;
  for (std::size_t r = 0;; r += 2) {
    const std::string_view prompt = list.ReadLine(r);
    if (prompt.empty()) return -1;
    counter += CountWindows(input, prompt);
    const int d = form.DrawMod(modulus);
    if (counter >= Threshold(mode, d, input, prompt)) return static_cast<std::int64_t>(r);
  }
}

}  // namespace

void TForm1::Button1Click() {
  Focus();
  Reseed();
  const std::string& input = Edit1.Text;

  if (input == texts::kWordFarewell) {
    Label1.Caption = texts::kSayFarewell;  // shown only: the mouth stays as it is
    Timer1.SetEnabled(true);
    Timer1.SetInterval(4000);  // the idle cycle closes the program at its next tick
    return;
  }
  if (input == texts::kWordTime) {
    Label1.Caption = TimeOfDayText();
    Timer1.SetInterval(3000);
    Edit1.Text.clear();
    return;
  }
  if (input == texts::kWordHide) {
    Label1.Caption = texts::kSayHide;
    Timer1.SetInterval(500);  // the idle cycle hides the window at its next tick
    Edit1.Text.clear();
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
    Speak(kFortunes[DrawMod(10)], 3000);
    Edit1.Text.clear();
    return;
  }
  if (input.empty()) {
    Speak(texts::kSayNotHeard, 3000);
    return;
  }

  const LineList list = LineList::Load("data.txt");
  Boke mode = Boke::Mild;
  if (RadioButton3.Checked) {
    mode = Boke::None;
  } else if (RadioButton1.Checked) {
    mode = Boke::Strong;
  }
  const std::int64_t r =
      mode == Boke::None ? StrictWalk(list, input) : WindowWalk(*this, list, input, mode);

  if (r >= 0) {
    // An odd dictionary's last reply reads as empty and is spoken so.
    Speak(list.ReadLine(static_cast<std::size_t>(r) + 1), 60000);
    Edit1.Text.clear();
    return;
  }

  Speak(texts::kSayTeachMe, 60000);
  Button1.Enabled = false;
  Button2.Enabled = true;
  Button3.Enabled = true;
  Edit3.Text = input;
  Edit1.Text.clear();
}

}  // namespace mirufe
