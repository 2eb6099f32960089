// Teach, Don't teach and Monologue as whole conversations through Persona,
// with real data.txt and hitori.txt in the World's folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "linefiles/linelist.h"
#include "support/child.h"
#include "support/visible.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

// Talk with no boke, so a lookup never depends on draws.
void Talk(World& w, const std::string& input) {
  SetMode(w.f(), 3);
  w.f().inputLine.Text = input;
  w.Run([&] { w.f().OnInputKey(VK_RETURN); });
}

void Enter(World& w, const std::string& input) {
  w.f().inputLine.Text = input;
  w.Run([&] { w.f().OnInputKey(VK_RETURN); });
}

// The question-pending state with the question q, as Talk leaves it.
void AskUnknown(World& w, const std::string& q) {
  Talk(w, q);
  ASSERT_EQ(w.f().pendingQuestion.Text, q);
  ASSERT_FALSE(w.f().talkButton.Enabled);
  ASSERT_TRUE(w.f().teachButton.Enabled);
}

// Whether the window shows a question waiting for its answer, or none.
bool Pending(Persona& f) { return Visible::Of(f) == Visible::Of(f).Asking(); }
bool Free(Persona& f) { return Visible::Of(f) == Visible::Of(f).NotAsking(); }

TEST(Teach, TaughtPairLandsAsTheLastTwoLinesAndTheNextTalkFindsIt) {
  struct Row {
    const char* name;
    std::string before;
    std::string after;  // with the question Q and the answer A
  };
  const std::string q = sj("好きな色は？");
  const std::string a = sj("青よ～。");
  const Row rows[] = {
      {"empty file", "", q + "\r\n" + a + "\r\n"},
      {"final break", "p\r\nr\r\n", "p\r\nr\r\n" + q + "\r\n" + a + "\r\n"},
      {"no final break", "p\r\nr", "p\r\nr\r\n" + q + "\r\n" + a},
      {"lone LF breaks", "p\nr\n", "p\r\nr\r\n" + q + "\r\n" + a + "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    WriteFile("data.txt", row.before);
    AskUnknown(w, q);
    w.f().TakeFocusRequests();
    Enter(w, a);  // Enter runs Teach while Talk is disabled

    EXPECT_TRUE(w.report.messages.empty());
    EXPECT_EQ(ReadFile("data.txt"), row.after);
    EXPECT_EQ(Visible::Of(w.f()), (Visible{.speech = sj("解りました。"), .mouth = true, .idle = 3000}));
    EXPECT_EQ(w.f().TakeFocusRequests(), 1);
    EXPECT_EQ(LineList::InstanceCount(), 0);

    Talk(w, q);  // Enter runs Talk again
    EXPECT_EQ(w.f().speech.Caption, a);
    EXPECT_EQ(w.f().inputLine.Text, "");
    EXPECT_TRUE(Free(w.f()));
  }
}

// Every line of data.txt as Load reads it, up to the last counted one.
std::vector<std::string> LinesOfData() {
  const LineList list = LineList::Load("data.txt");
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.LineCount(); ++i) lines.emplace_back(list.ReadLine(i));
  return lines;
}

// Each prompt line, said in no boke mode, gets its own reply line.
void ExpectEveryPairAnswers(World& w, const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    Talk(w, lines[i]);
    EXPECT_EQ(w.f().speech.Caption, lines[i + 1]) << "prompt line " << i;
    EXPECT_TRUE(Free(w.f())) << "prompt line " << i;
  }
}

// A dictionary cut off in the middle of a character: its last line, the
// reply of "bye", is one lead byte without a break. That byte takes the CR
// of the break added after it as its second byte and the LF still ends the
// line, so the taught pair lands on the next two lines and no pair, then or
// later, moves to the other side.
TEST(Teach, AfterADictionaryCutInHalfACharacterEveryPairStaysInPlace) {
  World w;
  WriteFile("data.txt", "hello\r\nhi\r\nbye\r\n\x82");
  AskUnknown(w, "sky");
  Enter(w, "blue");
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(ReadFile("data.txt"), "hello\r\nhi\r\nbye\r\n\x82\r\nsky\r\nblue");
  std::vector<std::string> lines = {"hello", "hi", "bye", "\x82\r", "sky", "blue"};
  EXPECT_EQ(LinesOfData(), lines);
  ExpectEveryPairAnswers(w, lines);

  AskUnknown(w, "sea");
  Enter(w, "green");
  EXPECT_TRUE(w.report.messages.empty());
  lines.insert(lines.end(), {"sea", "green"});
  EXPECT_EQ(LinesOfData(), lines);
  ExpectEveryPairAnswers(w, lines);
}

// Where the answer would take data.txt past the size bound, Teach refuses
// before it changes anything: the question stays pending, as after any
// other failed read. A sparse file of one long line stands at the bound.
TEST(Teach, AtTheSizeBoundTheQuestionStaysPending) {
  World w;
  const std::string q = "q", a = "answer";
  // The question and its break still fit; the answer does not.
  const std::uint64_t size = LineList::kCapacity - (2 + q.size()) - 1;
  WriteSparse("data.txt", size);
  AskQuestion(w.f(), q);
  w.f().speech.Caption = "asked";
  w.f().idleTimer.SetInterval(60000);
  Enter(w, a);
  ASSERT_EQ(w.report.messages.size(), 1u);
  EXPECT_EQ(w.report.messages[0], sj("文字列の大きさが メモ の制限を越えました."));
  EXPECT_EQ(w.f().pendingQuestion.Text, q);
  EXPECT_EQ(w.f().inputLine.Text, a);
  EXPECT_EQ(w.f().speech.Caption, "asked");
  EXPECT_EQ(w.f().idleTimer.Interval(), 60000u);
  EXPECT_TRUE(Pending(w.f()));
  EXPECT_EQ(std::filesystem::file_size("data.txt"), size);
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

TEST(Teach, AnEmptyAnswerIsNotHeardAndTheQuestionStaysPending) {
  World w;
  WriteFile("data.txt", "p\r\nr\r\n");
  AskUnknown(w, "q");
  w.f().mouthFlapTimer.SetEnabled(false);
  w.Run([&] { w.f().Teach(); });
  EXPECT_EQ(w.f().speech.Caption, sj("聞こえませんよぉ。"));
  EXPECT_TRUE(w.f().mouthFlapTimer.Enabled());
  EXPECT_EQ(w.f().idleTimer.Interval(), 3000u);
  EXPECT_EQ(w.f().pendingQuestion.Text, "q");
  EXPECT_TRUE(Pending(w.f()));
  EXPECT_EQ(ReadFile("data.txt"), "p\r\nr\r\n");
  // Typing the answer and pressing Enter then teaches it.
  Enter(w, "a");
  EXPECT_EQ(ReadFile("data.txt"), "p\r\nr\r\nq\r\na\r\n");
  EXPECT_TRUE(Free(w.f()));
}

TEST(Teach, WithNoPendingQuestionSheDeclinesAndWritesNothing) {
  // The pending question is gone (an earlier failed save cleared it); an
  // empty prompt line would hide or shift every later pair.
  World w;
  WriteFile("data.txt", "p\r\nr\r\n");
  AskQuestion(w.f(), "");  // still asking, the question gone
  w.f().idleTimer.SetInterval(60000);
  Enter(w, "answer");
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(ReadFile("data.txt"), "p\r\nr\r\n");
  EXPECT_EQ(w.f().speech.Caption, sj("聞かなかったことにしますね。"));
  EXPECT_EQ(w.f().idleTimer.Interval(), 3000u);
  EXPECT_EQ(w.f().inputLine.Text, "");
  EXPECT_TRUE(Free(w.f()));
  // No file is touched at all: it works with data.txt gone too.
  std::remove("data.txt");
  w.f().talkButton.Enabled = false;
  w.f().teachButton.Enabled = true;
  Enter(w, "answer");
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_FALSE(FileExists("data.txt"));
}

TEST(Teach, MissingDictionaryLeavesTheQuestionPendingAndTheAnswerTyped) {
  World w;
  WriteFile("data.txt", "");
  AskUnknown(w, "q");
  std::remove("data.txt");
  w.f().speech.Caption = "before";
  Enter(w, "a");
  ASSERT_EQ(w.report.messages.size(), 1u);
  EXPECT_EQ(w.report.messages[0], sj("ファイル data.txt は開けません."));
  EXPECT_EQ(w.f().pendingQuestion.Text, "q");
  EXPECT_EQ(w.f().inputLine.Text, "a");
  EXPECT_EQ(w.f().speech.Caption, "before");
  EXPECT_EQ(w.f().idleTimer.Interval(), 60000u);
  EXPECT_TRUE(Pending(w.f()));
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

// After a failed save: the file as it was, pendingQuestion already cleared, the answer
// still typed, nothing spoken, the buttons still asking to be taught.
void CheckFailedSave(Checks& c, World& w, const std::string& before, const std::string& message) {
  CHECK_EQ(c, w.report.messages, std::vector<std::string>{message});
  CHECK(c, ReadFile("data.txt") == before);  // up to 300 KB: not printed
  CHECK(c, w.f().pendingQuestion.Text.empty());
  CHECK_EQ(c, w.f().inputLine.Text, "a");
  CHECK_EQ(c, w.f().speech.Caption, kTeachMe);
  CHECK_EQ(c, w.f().idleTimer.Interval(), 60000u);
  CHECK(c, Pending(w.f()));
  CHECK_EQ(c, LineList::InstanceCount(), 0);
}

TEST(Teach, ReadOnlyDictionaryRefusesTheSaveAndStaysWhole) {
  World w;
  const std::string before = "p\r\nr";
  WriteFile("data.txt", before);
  AskUnknown(w, "q");
  ASSERT_EQ(::chmod("data.txt", 0444), 0);
  AsNobody([&](Checks& c) {
    w.f().inputLine.Text = "a";
    w.Run([&] { w.f().Teach(); });
    CheckFailedSave(c, w, before, sj("ファイル data.txt を作成できません."));
  });
  EXPECT_EQ(ReadFile("data.txt"), before);
}

TEST(Teach, AWriteThatFailsPartWayLeavesTheOldDictionary) {
  // Room for only a part of the pair, in a small dictionary and a large one:
  // the small text fails on the very last bytes written.
  for (std::size_t fill : {std::size_t{3000}, std::size_t{300000}}) {
    SCOPED_TRACE(fill);
    World w;
    const std::string before = "p\r\nr\r\n" + std::string(fill, 'x') + "\r\ny\r\n";
    WriteFile("data.txt", before);
    AskUnknown(w, "q");
    ASSERT_EQ(::chmod("data.txt", 0666), 0);  // writable for the unprivileged child
    AsNobody([&](Checks& c) {
      // The write ends in EFBIG; a file cut there would differ from the old.
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim {};
      lim.rlim_cur = lim.rlim_max = before.size() + 3;
      if (!CHECK(c, ::setrlimit(RLIMIT_FSIZE, &lim) == 0)) return;
      w.f().inputLine.Text = "a";
      w.Run([&] { w.f().Teach(); });
      CheckFailedSave(c, w, before, sj("ストリームへの書き込みエラー."));
    });
    const std::string after = ReadFile("data.txt");
    EXPECT_TRUE(after == before) << "data.txt has " << after.size() << " bytes, not "
                                 << before.size();
  }
}

TEST(DontTeach, DeclinesAndKeepsTheOldPendingQuestion) {
  World w;
  WriteFile("data.txt", "p\r\nr\r\n");
  AskUnknown(w, "q");
  w.f().TakeFocusRequests();
  w.f().inputLine.Text = "half typed";
  w.Run([&] { w.f().DontTeach(); });
  EXPECT_EQ(w.f().TakeFocusRequests(), 1);
  EXPECT_EQ(w.f().inputLine.Text, "");
  EXPECT_EQ(w.f().pendingQuestion.Text, "q");
  EXPECT_EQ(w.f().speech.Caption, sj("聞かなかったことにしますね。"));
  EXPECT_EQ(w.f().idleTimer.Interval(), 3000u);
  EXPECT_TRUE(Free(w.f()));
  EXPECT_EQ(ReadFile("data.txt"), "p\r\nr\r\n");
  // The next request to be taught replaces the old question.
  AskUnknown(w, "q2");
}

TEST(DontTeach, EscapeWithNoQuestionPendingStillDeclinesAndFreesTalk) {
  // As in guest mode: Talk and Teach both disabled, no data.txt at all.
  World w;
  w.f().talkButton.Enabled = false;
  w.f().teachButton.Enabled = false;
  w.f().dontTeachButton.Enabled = false;
  w.f().mouthFlapTimer.SetEnabled(false);
  w.f().inputLine.Text = "typed";
  w.Run([&] { w.f().OnInputKey(VK_ESCAPE); });
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(w.f().inputLine.Text, "");
  EXPECT_EQ(w.f().speech.Caption, sj("聞かなかったことにしますね。"));
  EXPECT_TRUE(w.f().mouthFlapTimer.Enabled());
  EXPECT_EQ(w.f().idleTimer.Interval(), 3000u);
  EXPECT_TRUE(Free(w.f()));
  EXPECT_FALSE(FileExists("data.txt"));
}

TEST(Monologue, AppendsWhileAQuestionStaysPending) {
  World w;
  WriteFile("data.txt", "");
  WriteFile("hitori.txt", sj("ふぅ。") + "\r\n");
  AskUnknown(w, "q");
  w.f().TakeFocusRequests();
  const std::string line = sj(" 眠い～ ");
  w.f().inputLine.Text = line;
  w.Run([&] { w.f().Monologue(); });
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(ReadFile("hitori.txt"), sj("ふぅ。") + "\r\n" + line + "\r\n");
  EXPECT_EQ(w.f().inputLine.Text, "");
  EXPECT_EQ(w.f().speech.Caption, sj("んっ！？なんか言った？"));
  EXPECT_EQ(w.f().idleTimer.Interval(), 3000u);
  EXPECT_EQ(w.f().TakeFocusRequests(), 1);
  EXPECT_EQ(w.f().pendingQuestion.Text, "q");
  EXPECT_TRUE(Pending(w.f()));
  EXPECT_EQ(ReadFile("data.txt"), "");
  // The same line again is simply stored again.
  w.f().inputLine.Text = line;
  w.Run([&] { w.f().Monologue(); });
  EXPECT_EQ(ReadFile("hitori.txt"), sj("ふぅ。") + "\r\n" + line + "\r\n" + line + "\r\n");
}

// The input line can hold bytes a guest line brought in: a lead byte with a
// CR or LF after it, which reads from a file as one character, or, once the
// user rubbed out the mark that showed the lead byte, that CR or LF alone. A
// text is always written as the one line the user saw: a byte that would
// end a line there is left out, the pair of a lead byte and its CR or LF is
// kept, and a text that was nothing but breaks is not heard.
TEST(Teach, AndMonologueWriteEachTextAsOneLineWhateverItHolds) {
  struct Row {
    const char* name;
    std::string question;   // empty: Monologue
    std::string input;
    std::string written;    // what the file ends with after its "p\r\nr\r\n"
    std::vector<std::string> lines;  // the lines added, as Load reads them
  };
  const Row rows[] = {
      {"CR left by a rubbed-out mark", "", "ab\r", "ab\r\n", {"ab"}},
      {"LF inside the text", "", "ab\ncd", "abcd\r\n", {"abcd"}},
      {"a break in the question and the answer", "ab\ncd", "\r\nok\r", "abcd\r\nok\r\n", {"abcd", "ok"}},
      {"lead byte with its CR kept", "", "Q\x82\rZ", "Q\x82\rZ\r\n", {"Q\x82\rZ"}},
      {"lead byte with its LF kept, then a CR alone", "Q\x82\n\r", "A",
       "Q\x82\n\r\nA\r\n", {"Q\x82\n", "A"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool teach = !row.question.empty();
    const char* file = teach ? "data.txt" : "hitori.txt";
    World w;
    WriteFile("data.txt", "p\r\nr\r\n");
    WriteFile("hitori.txt", "p\r\nr\r\n");
    if (teach) {
      AskUnknown(w, row.question);
      Enter(w, row.input);
    } else {
      w.f().inputLine.Text = row.input;
      w.Run([&] { w.f().Monologue(); });
    }
    EXPECT_TRUE(w.report.messages.empty());
    EXPECT_EQ(ReadFile(file), "p\r\nr\r\n" + row.written);
    const LineList list = LineList::Load(file);
    ASSERT_EQ(list.LineCount(), 2 + row.lines.size());
    EXPECT_EQ(list.LiveCount(), 2 + row.lines.size());
    for (std::size_t i = 0; i < row.lines.size(); ++i) EXPECT_EQ(list.ReadLine(2 + i), row.lines[i]) << i;
    EXPECT_EQ(w.f().inputLine.Text, "");
  }

  // Nothing but breaks is nothing heard: no empty line ends the live ones.
  World w;
  WriteFile("data.txt", "p\r\nr\r\n");
  WriteFile("hitori.txt", "p\r\nr\r\n");
  w.f().inputLine.Text = "\r\n";
  w.Run([&] { w.f().Monologue(); });
  EXPECT_EQ(w.f().speech.Caption, sj("聞こえませんよぉ。"));
  AskUnknown(w, "q");
  Enter(w, "\n");
  EXPECT_EQ(w.f().speech.Caption, sj("聞こえませんよぉ。"));
  EXPECT_TRUE(Pending(w.f()));
  // A question that was nothing but breaks leaves nothing to pair the
  // answer with: she declines as with no question at all.
  w.Run([&] { w.f().DontTeach(); });
  AskUnknown(w, "\r");
  Enter(w, "a");
  EXPECT_EQ(w.f().speech.Caption, sj("聞かなかったことにしますね。"));
  EXPECT_TRUE(Free(w.f()));
  EXPECT_EQ(ReadFile("data.txt"), "p\r\nr\r\n");
  EXPECT_EQ(ReadFile("hitori.txt"), "p\r\nr\r\n");
  EXPECT_TRUE(w.report.messages.empty());
}

TEST(Monologue, EmptyInputIsNotHeardAndReadsNoFile) {
  World w;  // no hitori.txt: an empty input must not even try to read it
  w.Run([&] { w.f().Monologue(); });
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(w.f().speech.Caption, sj("聞こえませんよぉ。"));
  EXPECT_EQ(w.f().idleTimer.Interval(), 3000u);
  EXPECT_FALSE(FileExists("hitori.txt"));
}

TEST(Monologue, UnreadableOrUnwritableListKeepsTheTextAndSaysNothing) {
  {
    World w;
    w.f().speech.Caption = "before";
    w.f().inputLine.Text = "line";
    w.Run([&] { w.f().Monologue(); });
    ASSERT_EQ(w.report.messages.size(), 1u);
    EXPECT_EQ(w.report.messages[0], sj("ファイル hitori.txt は開けません."));
    EXPECT_EQ(w.f().inputLine.Text, "line");
    EXPECT_EQ(w.f().speech.Caption, "before");
    EXPECT_EQ(w.f().idleTimer.Interval(), 3000u);
    EXPECT_EQ(LineList::InstanceCount(), 0);
  }
  {
    World w;
    WriteFile("hitori.txt", "old");
    ASSERT_EQ(::chmod("hitori.txt", 0444), 0);
    w.f().speech.Caption = "before";
    w.f().idleTimer.SetInterval(60000);
    AsNobody([&](Checks& c) {
      w.f().inputLine.Text = "line";
      w.Run([&] { w.f().Monologue(); });
      CHECK_EQ(c, w.report.messages, std::vector<std::string>{sj("ファイル hitori.txt を作成できません.")});
      CHECK_EQ(c, w.f().inputLine.Text, "line");
      CHECK_EQ(c, w.f().speech.Caption, "before");
      CHECK_EQ(c, w.f().idleTimer.Interval(), 60000u);
      CHECK_EQ(c, ReadFile("hitori.txt"), "old");
    });
    EXPECT_EQ(ReadFile("hitori.txt"), "old");
  }
}

}  // namespace
}  // namespace mirufe::testing
