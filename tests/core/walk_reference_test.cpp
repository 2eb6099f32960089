// Talk's three walks on random dictionaries against a plain reading of the
// rules over a loaded list: the same reply or the same request to be
// taught, and the same number of draws. Inputs of one to 80 bytes, so each
// way of comparing is taken, over a small alphabet so windows and prompt
// matches happen often.
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/form.h"
#include "linefiles/linelist.h"
#include "support/scan_paths.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

std::int64_t PlainWindows(std::string_view a, std::string_view b) {
  std::int64_t count = 0;
  for (std::size_t j = 0; j < a.size() && j < b.size(); ++j) {
    const bool lastOfBoth = j + 1 == a.size() && j + 1 == b.size();
    const bool nextBoth = j + 1 < a.size() && j + 1 < b.size();
    if (a[j] == b[j] && (lastOfBoth || (nextBoth && a[j + 1] == b[j + 1]))) ++count;
  }
  return count;
}

struct Outcome {
  bool found = false;
  std::string reply;
  std::uint32_t state = 0;
};

// mode: 0 strong, 1 mild, 2 none.
Outcome PlainTalk(const LineList& list, const std::string& input, int mode, std::int64_t seconds) {
  Random random;
  random.Reseed(static_cast<std::uint32_t>(seconds));
  Outcome out;
  std::int64_t counter = 0;
  for (std::size_t r = 0;; r += 2) {
    const std::string_view prompt = list.ReadLine(r);
    if (prompt.empty()) break;
    bool accept = false;
    if (mode == 2) {
      accept = PromptMatch(input, prompt);
    } else {
      counter += PlainWindows(input, prompt);
      const int d = random.Draw() % (mode == 0 ? 30 : 200);
      const std::int64_t len = static_cast<std::int64_t>(prompt.size());
      std::int64_t threshold;
      if (mode == 0) {
        threshold = d <= 2 ? 0 : d == 3 ? 8 * len / 10 : len;
      } else {
        threshold = d <= 3 ? (7 * len - 1) / 10 : prompt == input ? len : 100 * len;
      }
      accept = counter >= threshold;
    }
    if (accept) {
      out.found = true;
      out.reply = std::string(list.ReadLine(r + 1));
      break;
    }
  }
  out.state = random.State();
  return out;
}

MIRUFE_ON_EVERY_SCAN_PATH(TalkWalksOnEveryPath);

TEST_P(TalkWalksOnEveryPath, AgreeWithAPlainReadingOnRandomDictionaries) {
  const char* pieces[] = {"a", "b", "\x82\xa0", "\x82\xa2", "\x81\x42", "\x81\x49", "\x81\x48"};
  std::mt19937 rng(20240);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const auto word = [&](int most) {
      std::string w;
      for (int k = 1 + static_cast<int>(rng() % most); k > 0; --k) w += pieces[rng() % 7];
      return w;
    };
    // Mostly short inputs, every fifth one up to 80 bytes.
    std::string input = word(round % 5 == 0 ? 40 : 6);
    if (round % 5 != 0 && input.size() > 12) input.resize(12);
    std::string text;
    for (int pairs = 1 + static_cast<int>(rng() % 40); pairs > 0; --pairs) {
      // Now and then the input itself, with or without a mark.
      text += (rng() % 8 == 0 ? input + (rng() % 2 ? "\x81\x42" : "") : word(8)) + "\r\n";
      text += "reply " + std::to_string(pairs) + "\r\n";
    }
    const int mode = static_cast<int>(rng() % 3);
    const std::int64_t seconds = 1000 + static_cast<std::int64_t>(rng() % 100000);

    World w;
    WriteFile("data.txt", text);
    w.clock.seconds = seconds;
    w.f().RadioButton1.Checked = mode == 0;
    w.f().RadioButton2.Checked = mode == 1;
    w.f().RadioButton3.Checked = mode == 2;
    w.f().Edit1.Text = input;
    w.Run([&] { w.f().Button1Click(); });

    const Outcome want = PlainTalk(LineList::FromBytes(text), input, mode, seconds);
    if (want.found) {
      EXPECT_EQ(w.f().Label1.Caption, want.reply);
      EXPECT_TRUE(w.f().Button1.Enabled);
    } else {
      EXPECT_FALSE(w.f().Button1.Enabled);
      EXPECT_EQ(w.f().Edit3.Text, input);
    }
    EXPECT_EQ(w.f().RandomGenerator().State(), want.state);
  }
}

}  // namespace
}  // namespace mirufe::testing
