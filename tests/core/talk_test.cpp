// Talk: the built-in words, the three lookups and the request to be taught,
// driven through Persona with a real data.txt in the World's folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "conversation/lookup.h"
#include "linefiles/linelist.h"
#include "support/prompt_rows.h"
#include "support/visible.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

// The boke modes by their radio buttons.
enum Mode { Strong = 1, Mild = 2, None = 3 };

int Modulus(Mode m) { return m == Mode::Strong ? 30 : 200; }

// A calendar second whose reseed gives boke draws (mod m) inside the given
// closed ranges, one range per draw, in order.
std::int64_t SeedGiving(int m, const std::vector<std::pair<int, int>>& ranges) {
  for (std::int64_t s = 1000; s < 100'000'000; ++s) {
    Random r;
    r.Reseed(static_cast<std::uint32_t>(s));
    bool ok = true;
    for (const auto& [lo, hi] : ranges) {
      const int d = r.Draw() % m;
      if (d < lo || d > hi) {
        ok = false;
        break;
      }
    }
    if (ok) return s;
  }
  ADD_FAILURE() << "no seed found";
  return 0;
}

// The generator's state after a reseed with s and k draws.
std::uint32_t StateAfter(std::int64_t s, int k) {
  Random r;
  r.Reseed(static_cast<std::uint32_t>(s));
  for (int i = 0; i < k; ++i) r.Draw();
  return r.State();
}

// She asks to be taught the input: what the window shows then.
void ExpectAskedToBeTaught(World& w, const std::string& input) {
  const Visible now = Visible::Of(w.f());
  Visible asked = now.Asking();
  asked.speech = kTeachMe;
  asked.mouth = true;
  asked.idle = 60000;
  asked.pending = input;
  asked.input = "";
  EXPECT_EQ(now, asked);
}

void Talk(World& w, const std::string& inputBytes) {
  w.f().inputLine.Text = inputBytes;
  w.Run([&] { w.f().Talk(); });
}

// ---- Built-in words ------------------------------------------------------

struct BuiltIn {
  const char* input;
  const char* shows;  // nullptr: the speech line is left alone
  bool mouthStarts;
  bool idleOn;
  std::uint32_t idleInterval;
  bool inputKept;
  int restarts;
  int powerOffs;
};

TEST(TalkBuiltIns, EachWordDoesExactlyItsOwnThingWithoutData) {
  const BuiltIn rows[] = {
      {"終了", "また遊んでねぇ～。", false, true, 4000, true, 0, 0},
      {"何時？", "12:34:56", false, false, 3000, false, 0, 0},
      {"隠れろ", "え！？", false, false, 500, false, 0, 0},
      {"リセット", nullptr, false, false, 12345, true, 1, 0},
      {"電源を切る", nullptr, false, false, 12345, true, 0, 1},
      {"", "聞こえませんよぉ。", true, false, 3000, false, 0, 0},
  };
  for (const BuiltIn& row : rows) {
    SCOPED_TRACE(row.input);
    World w;  // no data.txt: none of these may read it
    Persona& f = w.f();
    f.speech.Caption = "before";
    f.idleTimer.SetEnabled(false);
    f.idleTimer.SetInterval(12345);
    f.mouthFlapTimer.SetEnabled(false);
    f.pendingQuestion.Text = "old question";
    Talk(w, sj(row.input));

    EXPECT_TRUE(w.report.messages.empty());
    EXPECT_EQ(f.TakeFocusRequests(), 1);
    const Visible want{.speech = row.shows ? sj(row.shows) : "before",
                       .input = row.inputKept ? sj(row.input) : "",
                       .pending = "old question",
                       .mouth = row.mouthStarts,
                       .idle = row.idleInterval};
    EXPECT_EQ(Visible::Of(f), want);
    EXPECT_EQ(f.idleTimer.Enabled(), row.idleOn);
    EXPECT_EQ(w.power.restarts, row.restarts);
    EXPECT_EQ(w.power.powerOffs, row.powerOffs);
    EXPECT_FALSE(FileExists("data.txt"));
  }
}

TEST(TalkBuiltIns, FortuneIsTheFirstDrawAfterTheReseed) {
  const char* fortunes[10] = {
      "平穏な一日。散歩や寄り道などすると良いでしょう。",
      "良いことがあります。今日は大吉です。",
      "今日は笑って過ごすと良いでしょう。中吉です。",
      "災難が起こりやすい日。注意してください。凶。",
      "危険な日。細心の注意が必要です。大凶。",
      "行動を起こすにはもってこいの日。外に出ましょう。小吉。",
      "あまり良くない日。おとなしく過ごすのが無難。小凶。",
      "金運、ギャンブルの良い日。今日は勘がさえてる。大吉。",
      "異性に縁があるかも。出会いを求めてみては？吉。",
      "試練の日。今日の苦労は何倍にもなって帰ってきます。がんばって下さい。",
  };
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    World w;
    w.clock.seconds = SeedGiving(10, {{k, k}});
    w.f().mouthFlapTimer.SetEnabled(false);
    Talk(w, sj("占い"));
    EXPECT_EQ(w.f().speech.Caption, sj(fortunes[k]));
    EXPECT_TRUE(w.f().mouthFlapTimer.Enabled());
    EXPECT_EQ(w.f().idleTimer.Interval(), 3000u);
    EXPECT_EQ(w.f().inputLine.Text, "");
    EXPECT_EQ(w.f().RandomGenerator().State(), StateAfter(w.clock.seconds, 1));
    // Asked again within the same second: the same fortune.
    w.f().speech.Caption.clear();
    w.time.AdvanceClockOnly(999);
    Talk(w, sj("占い"));
    EXPECT_EQ(w.f().speech.Caption, sj(fortunes[k]));
  }
}

TEST(TalkBuiltIns, NearMissesAreLookedUpAndAMissingDictionaryChangesNothing) {
  for (const char* input : {"終了。", " 終了", "何時?", "占い "}) {
    SCOPED_TRACE(input);
    World w;
    Persona& f = w.f();
    f.speech.Caption = "before";
    f.mouthFlapTimer.SetEnabled(false);
    Talk(w, sj(input));
    ASSERT_EQ(w.report.messages.size(), 1u);
    EXPECT_EQ(w.report.messages[0], sj("ファイル data.txt は開けません."));
    EXPECT_EQ(f.inputLine.Text, sj(input));
    EXPECT_EQ(f.speech.Caption, "before");
    EXPECT_FALSE(f.mouthFlapTimer.Enabled());
    EXPECT_TRUE(f.idleTimer.Enabled());
    EXPECT_EQ(f.idleTimer.Interval(), 3000u);
    EXPECT_TRUE(f.talkButton.Enabled);
    EXPECT_FALSE(f.teachButton.Enabled);
    EXPECT_FALSE(f.dontTeachButton.Enabled);
    EXPECT_EQ(f.pendingQuestion.Text, "");
    EXPECT_EQ(w.power.restarts + w.power.powerOffs, 0);
    EXPECT_EQ(LineList::InstanceCount(), 0);
  }
}

// ---- Strict walk ---------------------------------------------------------

TEST(TalkStrict, PromptMatchExtendsOnlyTheInput) {
  for (const PromptMatchRow& row : PromptMatchRows()) {
    SCOPED_TRACE(row.what);
    World w;
    w.clock.seconds = 777;
    SetMode(w.f(), Mode::None);
    WriteFile("data.txt", Lines({row.line, "R"}));
    Talk(w, row.input);
    if (row.match) {
      EXPECT_EQ(w.f().speech.Caption, "R");
      EXPECT_EQ(w.f().inputLine.Text, "");
    } else {
      ExpectAskedToBeTaught(w, row.input);
    }
    // The strict walk draws nothing.
    EXPECT_EQ(w.f().RandomGenerator().State(), StateAfter(777, 0));
  }
}

TEST(TalkStrict, FirstMatchingPromptWinsAndEmptyRepliesDoNotEndTheWalk) {
  World w;
  SetMode(w.f(), Mode::None);
  // Line 1 is an empty reply: it must not stop the walk over prompt lines.
  WriteFile("data.txt", Lines({"x", "", sj("こんにちは。"), "A", sj("こんにちは"), "B"}));
  w.f().mouthFlapTimer.SetEnabled(false);
  w.f().idleTimer.SetInterval(3000);
  Talk(w, sj("こんにちは"));
  EXPECT_EQ(w.f().speech.Caption, "A");
  EXPECT_TRUE(w.f().mouthFlapTimer.Enabled());
  EXPECT_EQ(w.f().idleTimer.Interval(), 60000u);
  EXPECT_EQ(w.f().inputLine.Text, "");
  EXPECT_TRUE(w.f().talkButton.Enabled);
  EXPECT_FALSE(w.f().teachButton.Enabled);
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

TEST(TalkStrict, OddDictionaryGivesAnEmptyReplyStillSpoken) {
  World w;
  SetMode(w.f(), Mode::None);
  // No final break either: the lone last prompt has no reply line at all.
  WriteFile("data.txt", "q\r\nA\r\nhello");
  w.f().speech.Caption = "before";
  w.f().mouthFlapTimer.SetEnabled(false);
  Talk(w, "hello");
  EXPECT_EQ(w.f().speech.Caption, "");
  EXPECT_TRUE(w.f().mouthFlapTimer.Enabled());
  EXPECT_EQ(w.f().idleTimer.Interval(), 60000u);
  EXPECT_EQ(w.f().inputLine.Text, "");
  EXPECT_TRUE(w.f().talkButton.Enabled);
}

// ---- Walks in every mode -------------------------------------------------

TEST(TalkWalk, AnEmptyPromptLineEndsEveryWalkWithoutDraws) {
  for (Mode m : {Mode::Strong, Mode::Mild, Mode::None}) {
    SCOPED_TRACE(static_cast<int>(m));
    {
      World w;
      w.clock.seconds = 4242;
      SetMode(w.f(), m);
      // An empty first line hides everything after it, even an exact match.
      WriteFile("data.txt", Lines({"", "x", "hello", "R"}));
      Talk(w, "hello");
      ExpectAskedToBeTaught(w, "hello");
      EXPECT_EQ(w.f().RandomGenerator().State(), StateAfter(4242, 0));
    }
    {
      World w;
      SetMode(w.f(), m);
      WriteFile("data.txt", Lines({"a", "A", "", "x", "hello", "R"}));
      w.clock.seconds = m == Mode::None ? 1 : SeedGiving(Modulus(m), {{4, Modulus(m) - 1}});
      Talk(w, "hello");
      ExpectAskedToBeTaught(w, "hello");
    }
  }
}

TEST(TalkWalk, OneDrawPerPromptLineComparedAndTheInputKeptByteForByte) {
  for (Mode m : {Mode::Strong, Mode::Mild}) {
    SCOPED_TRACE(static_cast<int>(m));
    World w;
    SetMode(w.f(), m);
    // Prompts that share no window with the input are refused at any d >= 4.
    WriteFile("data.txt", "zz\r\n1\r\nzzz\r\n2\r\nzzzz\r\n3");
    const int top = Modulus(m) - 1;
    w.clock.seconds = SeedGiving(Modulus(m), {{4, top}, {4, top}, {4, top}});
    // Leading and trailing spaces, a NUL and a broken lead byte stay as typed.
    const std::string input = std::string(" ab\0c", 5) + "\x82";
    Talk(w, input);
    ExpectAskedToBeTaught(w, input);
    EXPECT_EQ(w.f().RandomGenerator().State(), StateAfter(w.clock.seconds, 3));
    EXPECT_EQ(LineList::InstanceCount(), 0);
  }
}

// The matching windows of one prompt line, measured through the form: the
// line X is refused, then a probe line that shares no window with the input
// is accepted in strong boke (d >= 4: threshold = its length) exactly when
// the carried-over counter reaches its length.
TEST(TalkWalk, WindowsCountAtEqualPositionsOnly) {
  struct Row {
    const char* input;
    const char* prompt;
    int windows;
  };
  const Row rows[] = {
      {"abcd", "abcx", 2},
      {"abcd", "ab", 1},
      {"abcd", "abcde", 3},
      {"abcd", "xbcd", 3},
      {"ab", "abcd", 1},
      {"abc", "xbc", 2},
      {"a", "ab", 0},
      {"abcd", "bcd", 0},
      {"こんばんは", "こんにちは", 6},
      {"こんにちは", "こんにちは。", 9},
  };
  for (const Row& row : rows) {
    const std::string input = sj(row.input);
    const std::string prompt = sj(row.prompt);
    for (int probe : {row.windows, row.windows + 1}) {
      if (probe == 0) continue;  // an empty probe would end the walk
      SCOPED_TRACE(std::string(row.input) + " / " + row.prompt + " probe " +
                   std::to_string(probe));
      World w;
      SetMode(w.f(), Mode::Strong);
      w.clock.seconds = SeedGiving(30, {{4, 29}, {4, 29}});
      WriteFile("data.txt", Lines({prompt, "RX", std::string(probe, 'z'), "RZ"}));
      Talk(w, input);
      if (probe == row.windows) {
        EXPECT_EQ(w.f().speech.Caption, "RZ");
      } else {
        ExpectAskedToBeTaught(w, input);
      }
    }
  }
}

TEST(TalkWalk, ThresholdsInBothBokeModes) {
  struct Row {
    Mode mode;
    const char* input;
    const char* prompt;
    int d;
    bool accepted;
  };
  const Row rows[] = {
      // 6 matching windows, L = 10.
      {Mode::Strong, "こんばんは", "こんにちは", 0, true},
      {Mode::Strong, "こんばんは", "こんにちは", 2, true},
      {Mode::Strong, "こんばんは", "こんにちは", 3, false},  // needs 8
      {Mode::Strong, "こんばんは", "こんにちは", 4, false},
      {Mode::Strong, "こんばんは", "こんにちは", 29, false},
      {Mode::Mild, "こんばんは", "こんにちは", 0, true},
      {Mode::Mild, "こんばんは", "こんにちは", 3, true},  // 6, not 7
      {Mode::Mild, "こんばんは", "こんにちは", 4, false},   // 1000
      {Mode::Mild, "こんばんは", "こんにちは", 199, false},
      // 9 matching windows, L = 12.
      {Mode::Strong, "こんにちは", "こんにちは。", 3, true},  // 9
      {Mode::Strong, "こんにちは", "こんにちは。", 4, false},
      {Mode::Mild, "こんにちは", "こんにちは。", 3, true},  // 8
      {Mode::Mild, "こんにちは", "こんにちは。", 4, false},  // 1200
      // Equal lines are accepted at any d.
      {Mode::Strong, "こんにちは", "こんにちは", 29, true},
      {Mode::Mild, "こんにちは", "こんにちは", 199, true},
      {Mode::Mild, "a", "a", 150, true},
      // 8 of 10 windows with d = 3 in strong boke.
      {Mode::Strong, "abcdefghij", "abcdefghiX", 3, true},
      {Mode::Strong, "abcdefghij", "XbcdefghiX", 3, false},  // 7
      // Mild d <= 3, L = 10: 6 is enough, 5 is not.
      {Mode::Mild, "abcdefghij", "abXdeXghij", 2, true},
      {Mode::Mild, "abcdefghij", "XbXdeXghij", 2, false},
      // Short lines.
      {Mode::Strong, "abc", "x", 3, true},   // 8 * 1 div 10 = 0
      {Mode::Strong, "abc", "x", 4, false},
      {Mode::Mild, "abc", "x", 0, true},     // (7 - 1) div 10 = 0
      {Mode::Mild, "abc", "ab", 3, true},    // threshold 1, one window
      {Mode::Mild, "axc", "ab", 3, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mode == Mode::Strong ? "strong " : "mild ") + row.input +
                 " / " + row.prompt + " d=" + std::to_string(row.d));
    World w;
    SetMode(w.f(), row.mode);
    w.clock.seconds = SeedGiving(Modulus(row.mode), {{row.d, row.d}});
    WriteFile("data.txt", Lines({sj(row.prompt), "R"}));
    Talk(w, sj(row.input));
    if (row.accepted) {
      EXPECT_EQ(w.f().speech.Caption, "R");
      EXPECT_EQ(w.f().inputLine.Text, "");
      EXPECT_EQ(w.f().idleTimer.Interval(), 60000u);
    } else {
      ExpectAskedToBeTaught(w, sj(row.input));
    }
    EXPECT_EQ(w.f().RandomGenerator().State(), StateAfter(w.clock.seconds, 1));
  }
}

TEST(TalkWalk, MatchCounterCarriesOverBetweenPromptLines) {
  World w;
  SetMode(w.f(), Mode::Strong);
  w.clock.seconds = SeedGiving(30, {{4, 4}, {4, 4}});
  WriteFile("data.txt", Lines({"abcx", "R1", "ab", "R2"}));
  Talk(w, "abcd");
  // 2 windows against 4, then 2 + 1 against 2.
  EXPECT_EQ(w.f().speech.Caption, "R2");
  EXPECT_EQ(w.f().RandomGenerator().State(), StateAfter(w.clock.seconds, 2));
}

TEST(TalkWalk, LongLinesCompareOnTheirFirst4096Bytes) {
  // A 5000-byte prompt reads as its first 4096 bytes: an input of exactly
  // those bytes is that line in every mode.
  const std::string line = std::string(4096, 'a') + std::string(904, 'b');
  for (Mode m : {Mode::Strong, Mode::Mild, Mode::None}) {
    SCOPED_TRACE(static_cast<int>(m));
    World w;
    SetMode(w.f(), m);
    w.clock.seconds = m == Mode::None ? 1 : SeedGiving(Modulus(m), {{4, Modulus(m) - 1}});
    WriteFile("data.txt", Lines({line, "long"}));
    Talk(w, std::string(4096, 'a'));
    EXPECT_EQ(w.f().speech.Caption, "long");
  }
}

}  // namespace
}  // namespace mirufe::testing
