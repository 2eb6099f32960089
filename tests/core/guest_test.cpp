// Guest mode on the virtual clock: the exchanges with their timings, what
// ends up in data.txt, stopping and resuming, and the user's own actions in
// between.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "guest/states.h"
#include "linefiles/linelist.h"
#include "support/child.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

struct GuestWorld : World {
  GuestWorld(const std::string& data, const std::string& guest) {
    WriteFile("data.txt", data);
    WriteFile("guest.txt", guest);
    WriteFile("hitori.txt", Lines({"hum"}));
  }
  // Moves the clock to guestTimer's next tick and delivers everything due up to
  // it. The mouth is made still just before, so afterwards mouthFlapTimer tells
  // whether the guest tick spoke. Returns the wait since the last call.
  std::uint64_t GuestTick() {
    const std::uint64_t due = f().guestTimer.DueAt();
    if (due > clock.now + 1) Advance(due - 1 - clock.now);
    f().mouthFlapTimer.SetEnabled(false);
    Advance(due - clock.now);
    const std::uint64_t wait = due - lastGuestTick;
    lastGuestTick = due;
    return wait;
  }
  void Guest() {
    f().StartGuest();
    lastGuestTick = clock.now;
  }
  std::uint64_t lastGuestTick = 0;
};

const std::string kQ1 = "Q1", kA1 = "A1", kQ2 = "Q2", kA2 = "A2";
// What she says when the guest asks what she does not know.
const std::string kGuestTeachMe = sj("解らないわ...　教えて...");

TEST(GuestMode, GuestAndEndGuestSwitchTheButtonsAndTimers) {
  GuestWorld w(Lines({kQ1, kA1}), Lines({kQ1, kA1, kQ2, kA2}));
  Persona& f = w.f();
  f.speech.Caption = "said";
  w.Guest();
  EXPECT_TRUE(f.guestTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.guestTimer.Interval(), guest::kGuestAsksFirst) << w.Timers();
  EXPECT_TRUE(f.idleTimer.Enabled());  // only the first guest tick stops the idle cycle
  EXPECT_TRUE(f.endGuestButton.Enabled);
  EXPECT_FALSE(f.guestButton.Enabled || f.talkButton.Enabled || f.monologueButton.Enabled);
  EXPECT_TRUE(f.createGuestFileButton.Enabled);
  EXPECT_EQ(f.speech.Caption, "said");
  f.EndGuest();
  EXPECT_FALSE(f.guestTimer.Enabled()) << w.Timers();
  EXPECT_TRUE(f.idleTimer.Enabled()) << w.Timers();
  EXPECT_TRUE(f.guestButton.Enabled && f.talkButton.Enabled && f.monologueButton.Enabled);
  EXPECT_FALSE(f.endGuestButton.Enabled);
}

TEST(GuestMode, AnsweredExchangeTakesFiveSeconds) {
  const std::string data = Lines({kQ1, kA1, kQ2, kA2});
  GuestWorld w(data, data);  // 4 live lines: the guest always asks line 0
  Persona& f = w.f();
  w.time.AdvanceClockOnly(500);
  w.Guest();

  EXPECT_EQ(w.GuestTick(), 1000u);  // Guest asks
  EXPECT_FALSE(f.idleTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.speech.Caption, "");
  EXPECT_EQ(f.inputLine.Text, kQ1);
  EXPECT_FALSE(f.mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.guestTimer.Interval(), guest::kPersonaAnswers) << w.Timers();

  EXPECT_EQ(w.GuestTick(), 2000u);  // she answers
  EXPECT_EQ(f.speech.Caption, kA1);
  EXPECT_TRUE(f.mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.inputLine.Text, "");
  EXPECT_EQ(f.guestTimer.Interval(), guest::kAfterAnswer) << w.Timers();

  EXPECT_EQ(w.GuestTick(), 3000u);  // the guest asks again: 5 s per exchange
  EXPECT_EQ(f.inputLine.Text, kQ1);
  EXPECT_EQ(ReadFile("data.txt"), data);
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

TEST(GuestMode, TaughtExchangeTakes13600MsAndLearnsThePair) {
  const std::string q = sj("好きな食べ物は？"), a = sj("ケーキです。");
  GuestWorld w(Lines({"x", "y"}), Lines({q, a, kQ2, kA2}));
  Persona& f = w.f();
  w.Guest();

  EXPECT_EQ(w.GuestTick(), 1000u);
  EXPECT_EQ(f.inputLine.Text, q);

  EXPECT_EQ(w.GuestTick(), 2000u);  // she has no answer and asks
  EXPECT_EQ(f.speech.Caption, kGuestTeachMe);
  EXPECT_TRUE(f.mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.pendingQuestion.Text, q);
  EXPECT_EQ(f.inputLine.Text, q);
  EXPECT_EQ(f.guestTimer.Interval(), guest::kGuestAnswers) << w.Timers();

  EXPECT_EQ(w.GuestTick(), 3500u);  // the guest answers
  EXPECT_EQ(f.inputLine.Text, a);
  EXPECT_EQ(f.speech.Caption, "");
  EXPECT_FALSE(f.mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.guestTimer.Interval(), guest::kPersonaAcknowledges) << w.Timers();

  EXPECT_EQ(w.GuestTick(), 1400u);
  EXPECT_EQ(f.speech.Caption, sj("なるほど！"));
  EXPECT_FALSE(f.mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.guestTimer.Interval(), guest::kPersonaLearns) << w.Timers();
  EXPECT_EQ(ReadFile("data.txt"), Lines({"x", "y"}));

  EXPECT_EQ(w.GuestTick(), 3400u);  // learned
  EXPECT_EQ(f.speech.Caption, sj("解ったわ。ありがとう。"));
  EXPECT_TRUE(f.mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.inputLine.Text, "");
  EXPECT_EQ(f.pendingQuestion.Text, "");
  EXPECT_EQ(f.guestTimer.Interval(), guest::kAfterLearning) << w.Timers();
  EXPECT_EQ(ReadFile("data.txt"), "x\r\ny\r\n" + q + "\r\n" + a + "\r\n");

  EXPECT_EQ(w.GuestTick(), 3300u);  // 13.6 s from question to question
  EXPECT_EQ(w.lastGuestTick - 1000, 13600u);
  EXPECT_EQ(f.inputLine.Text, q);
  EXPECT_FALSE(f.idleTimer.Enabled()) << w.Timers();
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(LineList::InstanceCount(), 0);

  // Now she knows it.
  EXPECT_EQ(w.GuestTick(), 2000u);
  EXPECT_EQ(f.speech.Caption, a);
}

// The lookup walks every live line in steps of 1, replies included, and
// answers with the line after the first match.
TEST(GuestMode, PersonaLookupTable) {
  struct Case {
    std::vector<std::string> data;
    std::string question;
    bool found;
    std::string answer;
  } cases[] = {
      {{"P1", "R1", "P2", "R2"}, "P2", true, "R2"},
      {{"P1", "R1", "P2", "R2"}, "R1", true, "P2"},  // a reply line matches too
      {{"P1", "R1", "P2", "R2"}, "R2", true, ""},    // the last live line: empty answer
      {{"P1", sj("R1？"), "P2", "R2"}, "R1", true, "P2"},
      {{"P1" + sj("。"), "R1"}, "P1", true, "R1"},
      {{"P1", "R1"}, "P1" + sj("？"), false, ""},  // the question is never shortened
      {{"P1", "R1", "", "P2", "R2"}, "P2", false, ""},  // nothing after the first empty line
      {{"P1", "R1"}, "P1 ", false, ""},
  };
  for (const auto& c : cases) {
    GuestWorld w(Lines(c.data), Lines({"g"}));
    Persona& f = w.f();
    f.guestTimer.SetInterval(guest::kPersonaAnswers);
    f.inputLine.Text = c.question;
    f.speech.Caption = "before";
    f.mouthFlapTimer.SetEnabled(false);
    f.GuestTick();
    if (c.found) {
      EXPECT_EQ(f.speech.Caption, c.answer) << c.question;
      EXPECT_TRUE(f.mouthFlapTimer.Enabled()) << c.question;
      EXPECT_EQ(f.inputLine.Text, "") << c.question;
      EXPECT_EQ(f.guestTimer.Interval(), guest::kAfterAnswer) << c.question;
    } else {
      EXPECT_EQ(f.speech.Caption, kGuestTeachMe) << c.question;
      EXPECT_EQ(f.pendingQuestion.Text, c.question);
      EXPECT_EQ(f.guestTimer.Interval(), guest::kGuestAnswers) << c.question;
    }
  }
}

TEST(GuestMode, GuestWhoDoesNotKnowLooksUpItsOwnWords) {
  GuestWorld w(Lines({"x", "y"}), Lines({kQ1, kA1, kQ2, kA2}));
  Persona& f = w.f();
  w.Guest();
  w.GuestTick();
  w.GuestTick();  // she asks to be taught
  f.inputLine.Text = "zzz";  // the user typed over the question
  w.GuestTick();
  EXPECT_EQ(f.inputLine.Text, sj("私も解りません。"));
  EXPECT_EQ(f.speech.Caption, kGuestTeachMe);
  EXPECT_EQ(f.guestTimer.Interval(), guest::kGuestAnswers) << w.Timers();
  // Its own words are not in its dictionary either: nothing changes, every
  // 3.5 s.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w.GuestTick(), 3500u);
    EXPECT_EQ(f.inputLine.Text, sj("私も解りません。"));
    EXPECT_EQ(f.guestTimer.Interval(), guest::kGuestAnswers) << w.Timers();
    EXPECT_EQ(f.pendingQuestion.Text, kQ1);
  }
  // guest.txt is read at every tick: once it knows the words, the line
  // after them is its answer, and she learns that.
  WriteFile("guest.txt", Lines({kQ1, kA1, sj("私も解りません。"), sj("それは残念。")}));
  w.GuestTick();
  EXPECT_EQ(f.inputLine.Text, sj("それは残念。"));
  EXPECT_EQ(f.guestTimer.Interval(), guest::kPersonaAcknowledges) << w.Timers();
  w.GuestTick();
  w.GuestTick();
  EXPECT_EQ(ReadFile("data.txt"), Lines({"x", "y", kQ1, sj("それは残念。")}));
}

TEST(GuestMode, MissingGuestFileEndsGuestMode) {
  GuestWorld w(Lines({"x", "y"}), "");
  ::unlink("guest.txt");
  Persona& f = w.f();
  w.time.AdvanceClockOnly(100);
  f.idleTimer.SetInterval(60000);
  w.Guest();
  w.GuestTick();
  EXPECT_EQ(f.speech.Caption, sj("ゲストファイルがありません。"));
  EXPECT_FALSE(f.mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_FALSE(f.guestTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.guestTimer.Interval(), guest::kGuestAsksFirst) << w.Timers();
  EXPECT_TRUE(f.idleTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.idleTimer.Interval(), 60000u) << w.Timers();
  EXPECT_TRUE(f.guestButton.Enabled && f.talkButton.Enabled && f.monologueButton.Enabled);
  EXPECT_FALSE(f.endGuestButton.Enabled);
  EXPECT_TRUE(w.report.messages.empty());

  // A folder of that name is no guest file either.
  ::mkdir("guest.txt", 0755);
  w.Guest();
  w.GuestTick();
  EXPECT_FALSE(f.guestTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.speech.Caption, sj("ゲストファイルがありません。"));
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

TEST(GuestMode, MissingDictionaryKeepsFailingUntilEndGuest) {
  GuestWorld w("", "");
  ::unlink("data.txt");
  ::unlink("guest.txt");  // with both missing, the dictionary error is what shows
  Persona& f = w.f();
  w.Guest();
  w.GuestTick();
  w.GuestTick();
  ASSERT_EQ(w.report.messages.size(), 2u);
  EXPECT_EQ(w.report.messages[0], sj("ファイル data.txt は開けません") + ".");
  EXPECT_FALSE(f.idleTimer.Enabled()) << w.Timers();
  EXPECT_TRUE(f.guestTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.guestTimer.Interval(), guest::kGuestAsksFirst) << w.Timers();
  f.EndGuest();
  EXPECT_TRUE(f.idleTimer.Enabled()) << w.Timers();
}

// A guest dictionary of fewer than three live lines has no question it can
// ask (its last pair never is): guest mode ends as it does without a guest
// file, and the next Guest tries asking again.
TEST(GuestMode, TooSmallGuestFileEndsGuestMode) {
  const std::string tooSmall[] = {"", Lines({kQ1}), Lines({kQ1, kA1}),
                                  Lines({kQ1, kA1, "", kQ2, kA2, "more"})};
  for (const auto& guest : tooSmall) {
    GuestWorld w(Lines({"x", "y"}), guest);
    Persona& f = w.f();
    f.inputLine.Text = "typed";
    w.Guest();
    w.GuestTick();
    EXPECT_TRUE(w.report.messages.empty());
    EXPECT_EQ(f.speech.Caption, sj("ゲストファイルがありません。"));
    EXPECT_FALSE(f.mouthFlapTimer.Enabled()) << w.Timers();
    EXPECT_FALSE(f.guestTimer.Enabled()) << w.Timers();
    EXPECT_EQ(f.guestTimer.Interval(), guest::kGuestAsksFirst) << w.Timers();
    EXPECT_TRUE(f.idleTimer.Enabled()) << w.Timers();
    EXPECT_TRUE(f.guestButton.Enabled && f.talkButton.Enabled && f.monologueButton.Enabled);
    EXPECT_EQ(f.inputLine.Text, "typed");
    EXPECT_EQ(ReadFile("data.txt"), Lines({"x", "y"}));
    EXPECT_EQ(LineList::InstanceCount(), 0);
  }
}

// Which prompts can be asked: lines 0, 2, ..., 2m - 2 with m = (n - 1) / 2.
TEST(GuestMode, AsksOnlyTheChoosablePrompts) {
  struct Case {
    int live;
    std::set<std::string> asked;
  } cases[] = {
      {3, {"L0"}}, {4, {"L0"}}, {6, {"L0", "L2"}}, {7, {"L0", "L2", "L4"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    for (int i = 0; i < c.live; ++i) lines.push_back("L" + std::to_string(i));
    GuestWorld w(Lines({"x", "y"}), Lines(lines) + "\r\nL99\r\n");
    Persona& f = w.f();
    const unsigned m = static_cast<unsigned>((c.live - 1) / 2);
    std::set<std::string> asked;
    for (std::int64_t s = 1; s <= 60; ++s) {
      w.clock.seconds = s;
      f.guestTimer.SetInterval(guest::kGuestAsksFirst);
      f.GuestTick();
      Random r;
      r.Reseed(static_cast<std::uint32_t>(s));
      const unsigned pair = static_cast<unsigned>(r.Draw()) % m;
      EXPECT_EQ(f.inputLine.Text, "L" + std::to_string(2 * pair)) << c.live << " at " << s;
      asked.insert(f.inputLine.Text);
    }
    EXPECT_EQ(asked, c.asked) << c.live;
  }
}

// End guest in each state, then Guest: the conversation resumes in that
// state one interval later and the exchange completes.
TEST(GuestMode, EndGuestAndResumeInEachState) {
  const std::uint32_t stateAfter[] = {guest::kGuestAsksFirst,      guest::kPersonaAnswers, guest::kGuestAnswers,
                                      guest::kPersonaAcknowledges, guest::kPersonaLearns,  guest::kAfterLearning};
  for (int stop = 0; stop < 6; ++stop) {
    SCOPED_TRACE(stop);
    GuestWorld w(Lines({"x", "y"}), Lines({kQ1, kA1, kQ2, kA2}));
    Persona& f = w.f();
    w.Guest();
    for (int i = 0; i < stop; ++i) w.GuestTick();
    ASSERT_EQ(f.guestTimer.Interval(), stateAfter[stop]);
    const std::string input = f.inputLine.Text, question = f.pendingQuestion.Text;
    f.EndGuest();
    w.Advance(70000);  // idle ticks run meanwhile
    EXPECT_TRUE(f.idleTimer.Enabled()) << w.Timers();
    EXPECT_EQ(f.speech.Caption, "hum");
    EXPECT_EQ(f.guestTimer.Interval(), stateAfter[stop]) << w.Timers();
    EXPECT_EQ(f.inputLine.Text, input);
    EXPECT_EQ(f.pendingQuestion.Text, question);
    w.Guest();
    EXPECT_EQ(w.GuestTick(), stateAfter[stop]);
    for (int i = stop + 1; i < 5; ++i) w.GuestTick();
    if (stop < 5) {
      EXPECT_EQ(f.speech.Caption, sj("解ったわ。ありがとう。"));
      EXPECT_EQ(ReadFile("data.txt"), Lines({"x", "y", kQ1, kA1}));
    } else {
      EXPECT_EQ(f.inputLine.Text, kQ1);  // resumed with the next question
    }
    EXPECT_TRUE(w.report.messages.empty());
  }
}

TEST(GuestMode, LearningThatCannotBeSavedIsRetried) {
  GuestWorld w(Lines({"x", "y"}), Lines({kQ1, kA1, kQ2, kA2}));
  w.Guest();
  for (int i = 0; i < 4; ++i) w.GuestTick();
  ASSERT_EQ(w.f().guestTimer.Interval(), guest::kPersonaLearns);
  ::chmod("data.txt", 0444);
  AsNobody([&](Checks& c) {
    Persona& f = w.f();
    w.GuestTick();
    CHECK_EQ(c, w.report.messages, std::vector<std::string>{sj("ファイル data.txt を作成できません") + "."});
    CHECK_EQ(c, f.speech.Caption, sj("なるほど！"));
    CHECK_EQ(c, f.inputLine.Text, kA1);
    CHECK_EQ(c, f.pendingQuestion.Text, kQ1);
    CHECK_EQ(c, f.guestTimer.Interval(), guest::kPersonaLearns);
    CHECK_EQ(c, ReadFile("data.txt"), Lines({"x", "y"}));
    CHECK_EQ(c, LineList::InstanceCount(), 0);
  });
  // Writable again: the next tick learns.
  ::chmod("data.txt", 0644);
  w.GuestTick();
  EXPECT_EQ(ReadFile("data.txt"), Lines({"x", "y", kQ1, kA1}));
}

// A guest prompt longer than a read is asked as its first 4096 bytes, which
// here end in the first half of a character. She learns that question byte
// for byte; its lead byte takes the CR of the break after it, so the line
// reads back, cut at 4096 bytes, as the very question: the next time the
// guest asks it she answers, and she learns no second copy.
TEST(GuestMode, AQuestionCutInHalfACharacterIsLearnedOnceAndAnswered) {
  std::string longPrompt = "x";
  for (int i = 0; i < 2100; ++i) longPrompt += sj("あ");
  const std::string asked = longPrompt.substr(0, 4096);
  ASSERT_EQ(static_cast<unsigned char>(asked.back()), 0x82);  // half of "あ"
  // Four live lines: the guest always asks line 0.
  GuestWorld w(Lines({"x", "y"}), Lines({longPrompt, kA1, kQ2, kA2}));
  Persona& f = w.f();
  w.Guest();
  w.GuestTick();
  ASSERT_TRUE(f.inputLine.Text == asked);
  for (int i = 0; i < 4; ++i) w.GuestTick();  // she asks, the guest answers, "I see", learns
  ASSERT_EQ(f.speech.Caption, sj("解ったわ。ありがとう。"));
  const std::string learned = Lines({"x", "y"}) + asked + "\r\n" + kA1 + "\r\n";
  EXPECT_TRUE(ReadFile("data.txt") == learned) << "data.txt does not end in the asked question and its reply";
  {
    const LineList data = LineList::Load("data.txt");
    ASSERT_EQ(data.LineCount(), 4u);
    EXPECT_EQ(data.ReadLine(0), "x");
    EXPECT_EQ(data.ReadLine(1), "y");
    EXPECT_TRUE(data.ReadLine(2) == asked) << "line 2 reads as " << data.ReadLine(2).size() << " bytes";
    EXPECT_EQ(data.ReadLine(3), kA1);
  }

  w.GuestTick();  // the same question again
  ASSERT_TRUE(f.inputLine.Text == asked);
  w.GuestTick();
  EXPECT_EQ(f.speech.Caption, kA1);
  EXPECT_EQ(f.inputLine.Text, "");
  EXPECT_EQ(f.guestTimer.Interval(), guest::kAfterAnswer) << w.Timers();
  EXPECT_TRUE(ReadFile("data.txt") == learned) << "learned again";
  EXPECT_TRUE(w.report.messages.empty());
}

// A guest.txt saved as UTF-8 has replies in which a lead byte takes the CR
// or LF after it: learned byte for byte, such a reply reads back as the same
// one line. Where the input line has lost the lead byte (the user rubbed out
// its mark), the CR alone would end a line inside the reply; it is left out,
// so the pair stays one question and one reply.
TEST(GuestMode, LearnsTheReplyAsOneLineWhateverTheInputLineHolds) {
  const std::string reply = "A\x82\rB";
  for (const bool rubbedOut : {false, true}) {
    SCOPED_TRACE(rubbedOut ? "mark rubbed out" : "as the guest said it");
    GuestWorld w(Lines({"x", "y"}), Lines({kQ1, reply, kQ2, kA2}));
    Persona& f = w.f();
    w.Guest();
    for (int i = 0; i < 3; ++i) w.GuestTick();  // asks, she cannot answer, the guest answers
    ASSERT_EQ(f.inputLine.Text, reply);
    if (rubbedOut) f.inputLine.Text = "A\rB";
    w.GuestTick();  // なるほど！
    w.GuestTick();  // learned
    EXPECT_EQ(f.speech.Caption, sj("解ったわ。ありがとう。"));
    EXPECT_EQ(ReadFile("data.txt"), Lines({"x", "y", kQ1, rubbedOut ? "AB" : reply}));
    const LineList data = LineList::Load("data.txt");
    EXPECT_EQ(data.LineCount(), 4u);
    EXPECT_EQ(data.ReadLine(3), rubbedOut ? "AB" : reply);
    EXPECT_TRUE(w.report.messages.empty());
  }
}

// Where the pair would take data.txt past the size bound, the learning step
// changes nothing and is tried again at the next tick.
TEST(GuestMode, LearningAtTheSizeBoundKeepsTheExchange) {
  GuestWorld w("", Lines({kQ1, kA1, kQ2, kA2}));
  const std::uint64_t size = LineList::kCapacity - (2 + kQ1.size()) - 1;  // the question fits, the reply not
  WriteSparse("data.txt", size);
  Persona& f = w.f();
  f.guestTimer.SetInterval(guest::kPersonaLearns);
  f.speech.Caption = sj("なるほど！");
  f.pendingQuestion.Text = kQ1;
  f.inputLine.Text = kA1;
  w.Run([&] { f.GuestTick(); });
  ASSERT_EQ(w.report.messages.size(), 1u);
  EXPECT_EQ(w.report.messages[0], sj("文字列の大きさが メモ の制限を越えました."));
  EXPECT_EQ(f.speech.Caption, sj("なるほど！"));
  EXPECT_EQ(f.pendingQuestion.Text, kQ1);
  EXPECT_EQ(f.inputLine.Text, kA1);
  EXPECT_EQ(f.guestTimer.Interval(), guest::kPersonaLearns) << w.Timers();
  EXPECT_EQ(std::filesystem::file_size("data.txt"), size);
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

// ---- The user's actions during guest mode.

TEST(GuestInterplay, IdleTickDueBeforeTheFirstGuestTickStillRuns) {
  GuestWorld w(Lines({"x", "y"}), Lines({kQ1, kA1, kQ2, kA2}));
  Persona& f = w.f();
  w.time.AdvanceClockOnly(2500);
  w.Guest();  // the first guest tick comes at 3500, the idle tick at 3000
  w.Advance(500);
  EXPECT_EQ(f.speech.Caption, "hum");
  EXPECT_EQ(f.rank.Caption, sj("ＲＡＮＫ：　トカゲ級"));
  EXPECT_EQ(f.idleTimer.Interval(), 60000u) << w.Timers();
  w.GuestTick();
  EXPECT_FALSE(f.idleTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.speech.Caption, "");
  // No idle tick during guest mode; it resumes with its interval after.
  w.Advance(120000);
  EXPECT_FALSE(f.idleTimer.Enabled()) << w.Timers();
  f.EndGuest();
  EXPECT_EQ(f.idleTimer.Interval(), 60000u) << w.Timers();
  EXPECT_EQ(f.idleTimer.DueAt(), w.clock.now + 60000) << w.Timers();
}

TEST(GuestInterplay, QuestionPendingWhenGuestModeStarts) {
  GuestWorld w(Lines({"x", "y"}), Lines({kQ1, kA1, kQ2, kA2}));
  Persona& f = w.f();
  AskQuestion(f, "pending");
  w.Guest();
  EXPECT_TRUE(f.teachButton.Enabled && f.dontTeachButton.Enabled);
  EXPECT_FALSE(f.talkButton.Enabled);
  w.GuestTick();
  w.GuestTick();  // her own question replaces the pending one
  EXPECT_EQ(f.pendingQuestion.Text, kQ1);
  f.EndGuest();
  // Talk is enabled while Teach still is.
  EXPECT_TRUE(f.talkButton.Enabled && f.teachButton.Enabled && f.dontTeachButton.Enabled);
}

// Teaching the pair herself while the persona acknowledges: the learning
// tick then finds nothing to learn and appends no empty line.
TEST(GuestInterplay, TeachDuringGuestModeLeavesNothingToLearn) {
  GuestWorld w(Lines({"x", "y"}), Lines({kQ1, kA1, kQ2, kA2}));
  Persona& f = w.f();
  AskQuestion(f, "pending");  // a question was pending when guest mode began
  w.Guest();
  for (int i = 0; i < 4; ++i) w.GuestTick();
  ASSERT_EQ(f.speech.Caption, sj("なるほど！"));
  f.Teach();  // Teach: pendingQuestion = Q1, inputLine = A1
  ASSERT_EQ(ReadFile("data.txt"), Lines({"x", "y", kQ1, kA1}));
  const std::string said = f.speech.Caption;
  w.GuestTick();
  EXPECT_EQ(ReadFile("data.txt"), Lines({"x", "y", kQ1, kA1}));
  EXPECT_EQ(f.speech.Caption, said);
  EXPECT_FALSE(f.mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.guestTimer.Interval(), guest::kAfterLearning) << w.Timers();
  EXPECT_EQ(w.GuestTick(), 3300u);
  EXPECT_EQ(f.inputLine.Text, kQ1);
  EXPECT_TRUE(w.report.messages.empty());
}

// Escape clears the guest's reply: nothing is learned, no empty line is
// appended, and the guest asks again.
TEST(GuestInterplay, EscapeDuringGuestModeLeavesNothingToLearn) {
  for (int key : {VK_ESCAPE, 0}) {
    SCOPED_TRACE(key);
    const std::string data = "x\r\ny";  // no final break: an empty line would shift pairs
    GuestWorld w(data, Lines({kQ1, kA1, kQ2, kA2}));
    Persona& f = w.f();
    w.Guest();
    for (int i = 0; i < 3; ++i) w.GuestTick();
    ASSERT_EQ(f.inputLine.Text, kA1);
    if (key == VK_ESCAPE) {
      f.OnInputKey(VK_ESCAPE);
      EXPECT_TRUE(f.talkButton.Enabled);  // Don't teach enables Talk
    } else {
      f.DontTeach();
    }
    EXPECT_EQ(f.inputLine.Text, "");
    w.GuestTick();  // なるほど！
    w.GuestTick();  // nothing to learn
    EXPECT_EQ(ReadFile("data.txt"), data);
    EXPECT_EQ(f.pendingQuestion.Text, "");
    EXPECT_EQ(f.guestTimer.Interval(), guest::kAfterLearning) << w.Timers();
    w.GuestTick();
    EXPECT_EQ(f.inputLine.Text, kQ1);
    EXPECT_TRUE(w.report.messages.empty());
  }
}

TEST(GuestInterplay, CreateGuestFileDuringGuestMode) {
  GuestWorld w(Lines({"N1", "M1", "N2", "M2"}), Lines({kQ1, kA1, kQ2, kA2}));
  Persona& f = w.f();
  w.Guest();
  w.Advance(100);
  f.CreateGuestFile();  // before the first guest tick
  EXPECT_EQ(f.speech.Caption, sj("ゲストファイルを作成しました。"));
  EXPECT_TRUE(f.mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_EQ(ReadFile("guest.txt"), Lines({"N1", "M1", "N2", "M2"}));
  EXPECT_EQ(f.idleTimer.Interval(), 60000u) << w.Timers();
  EXPECT_TRUE(f.guestTimer.Enabled() && f.endGuestButton.Enabled) << w.Timers();
  w.GuestTick();  // asks from the new guest dictionary
  EXPECT_EQ(f.inputLine.Text, "N1");
  EXPECT_FALSE(f.idleTimer.Enabled()) << w.Timers();
  w.GuestTick();
  EXPECT_EQ(f.speech.Caption, "M1");
  // The 60000 takes effect once guest mode ends.
  f.EndGuest();
  EXPECT_EQ(f.idleTimer.Interval(), 60000u) << w.Timers();
  EXPECT_EQ(f.idleTimer.DueAt(), w.clock.now + 60000) << w.Timers();
}

TEST(GuestFile, CopiesEveryLineWithCrLfBreaks) {
  GuestWorld w("p\nr\r\n\rafter\r", "old");
  Persona& f = w.f();
  w.time.AdvanceClockOnly(100);
  f.CreateGuestFile();
  EXPECT_EQ(ReadFile("guest.txt"), "p\r\nr\r\n\r\nafter\r\n");
  EXPECT_EQ(ReadFile("data.txt"), "p\nr\r\n\rafter\r");
  EXPECT_EQ(f.speech.Caption, sj("ゲストファイルを作成しました。"));
  EXPECT_EQ(f.idleTimer.Interval(), 60000u) << w.Timers();
  EXPECT_EQ(f.TakeFocusRequests(), 0);

  ::unlink("data.txt");
  f.speech.Caption = "kept";
  w.Run([&] { f.CreateGuestFile(); });
  ASSERT_EQ(w.report.messages.size(), 1u);
  EXPECT_EQ(w.report.messages[0], sj("ファイル data.txt は開けません") + ".");
  EXPECT_EQ(f.speech.Caption, "kept");
  EXPECT_EQ(ReadFile("guest.txt"), "p\r\nr\r\n\r\nafter\r\n");
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

}  // namespace
}  // namespace mirufe::testing
