// Hostile file contents: NUL bytes, broken Shift-JIS, overlong lines, a
// file of only line breaks, a 200 MB dictionary. Each is loaded, walked by
// every handler that reads it and saved back, with the results the line-file
// rules define and nothing reported but what those rules call for.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guest/states.h"
#include "linefiles/linelist.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Talk in the given mode; returns what she said (or the question she now
// holds when she asks to be taught).
std::string Talk(World& w, int mode, const std::string& input) {
  Persona& f = w.f();
  SetMode(f, mode);
  f.talkButton.Enabled = true;
  f.teachButton.Enabled = f.dontTeachButton.Enabled = false;
  f.inputLine.Text = input;
  w.Run([&] { f.Talk(); });
  EXPECT_EQ(LineList::InstanceCount(), 0);
  return f.speech.Caption;
}

// Everything that reads her files, once each: Talk in all three modes, an
// idle tick, Create guest file and a full guest exchange, Monologue and
// Teach. None may crash, report anything or leave a list behind.
void WalkEverything(World& w, const std::string& input) {
  Persona& f = w.f();
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Talk(w, mode, input);
  }
  f.idleTimer.SetInterval(5100);
  w.Run([&] { f.IdleTick(); });
  w.Run([&] { f.CreateGuestFile(); });
  w.Run([&] { f.StartGuest(); });
  for (std::uint32_t state : {guest::kGuestAsksFirst, guest::kPersonaAnswers, guest::kGuestAnswers,
                              guest::kPersonaAcknowledges, guest::kPersonaLearns}) {
    f.guestTimer.SetInterval(state);
    w.Run([&] { f.GuestTick(); });
    EXPECT_EQ(LineList::InstanceCount(), 0);
  }
  w.Run([&] { f.EndGuest(); });
  f.inputLine.Text = "m";
  w.Run([&] { f.Monologue(); });
  AskQuestion(f, "q");
  f.inputLine.Text = "a";
  w.Run([&] { f.Teach(); });
  EXPECT_EQ(LineList::InstanceCount(), 0);
  EXPECT_TRUE(w.report.messages.empty()) << w.report.messages.front();
}

// data.txt still begins with its old bytes and ends with the pair Teach
// stored last (the guest may have learned a pair in between).
void ExpectLearnedAfter(const std::string& old) {
  const std::string data = ReadFile("data.txt");
  EXPECT_EQ(data.substr(0, old.size()), old);
  const std::string pair = "q\r\na\r\n";
  ASSERT_GE(data.size(), old.size() + pair.size());
  EXPECT_EQ(data.substr(data.size() - pair.size()), pair);
}

// The same bytes in all three files.
void Everywhere(const std::string& bytes) {
  WriteFile("data.txt", bytes);
  WriteFile("hitori.txt", bytes);
  WriteFile("guest.txt", bytes);
}

TEST(HostileContent, NulBytesAreBytesLikeAnyOther) {
  World w;
  const std::string prompt = "p\0q"s, reply = "r\0\0s"s;
  const std::string bytes = prompt + kCRLF + reply + kCRLF + "\0"s + kCRLF + "x" + kCRLF;
  Everywhere(bytes);
  EXPECT_EQ(Talk(w, 3, prompt), reply);
  // A lone NUL is a line of one byte, not an empty one: it stays live.
  EXPECT_EQ(LineList::Load("data.txt").LiveCount(), 4u);
  EXPECT_EQ(Talk(w, 3, "\0"s), "x");
  WalkEverything(w, prompt);
  // What she learned went after the old bytes, which are all still there.
  ExpectLearnedAfter(bytes);
  EXPECT_EQ(ReadFile("hitori.txt"), bytes + "m" + kCRLF);
  EXPECT_EQ(ReadFile("guest.txt"), bytes);
}

// A lead byte takes the next byte as its second, even a CR or LF: the break
// it swallows is no break, and the rest of the line follows.
TEST(HostileContent, LeadByteBeforeALineBreakKeepsItsByte) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // as read, up to the first empty one
    std::string saved;               // after Load and Save
  } cases[] = {
      {"lead byte then CR LF", "a\x82\r\nb\r\nc\r\n", {"a\x82\r", "b", "c"}, "a\x82\r\r\nb\r\nc\r\n"},
      {"lead byte then LF", "a\x82\nb\r\n", {"a\x82\nb"}, "a\x82\nb\r\n"},
      {"lead byte then CR", "a\x82\rb\r\n", {"a\x82\rb"}, "a\x82\rb\r\n"},
      {"lead byte at the very end", "a\r\nb\x82", {"a", "b\x82"}, "a\r\nb\x82"},
      {"trail byte that looks like LF, then a real break", "\x81\n\nz", {"\x81\n", "z"},
       "\x81\n\r\nz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    Everywhere(c.bytes);
    {
      const LineList list = LineList::Load("data.txt");
      ASSERT_EQ(list.LiveCount(), c.lines.size());
      for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(list.ReadLine(i), c.lines[i]);
      list.Save("copy.txt");
      EXPECT_EQ(ReadFile("copy.txt"), c.saved);
      // Saving what was loaded changes nothing further.
      EXPECT_EQ(LineList::Load("copy.txt").Text(), c.saved);
    }
    // Talk finds a prompt that ends in a swallowed break.
    if (c.lines.size() >= 2) {
      EXPECT_EQ(Talk(w, 3, c.lines[0]), c.lines[1]);
    }
    WalkEverything(w, c.lines[0]);
    // The pair she learned reads back as a pair at the end.
    const LineList after = LineList::Load("data.txt");
    const std::size_t n = after.LineCount();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(after.ReadLine(n - 2), "q");
    EXPECT_EQ(after.ReadLine(n - 1), "a");
  }
}

// A taught text that ends in half a character (the 4096-byte read can cut
// one in two, and the guest puts such a line into the input line) is stored
// byte for byte. Its lead byte takes the CR of the following break as its
// second byte; the LF still ends the line, so the pair stays a pair and the
// next one lands after it.
TEST(HostileContent, TextEndingInALoneLeadByteStaysAPair) {
  World w;
  const std::string dict = "p\r\nr\r\n";
  WriteFile("data.txt", dict);
  WriteFile("hitori.txt", "h\r\n");
  Persona& f = w.f();
  AskQuestion(f, "Q\x82");
  f.inputLine.Text = "A\x82";
  w.Run([&] { f.Teach(); });
  ASSERT_TRUE(w.report.messages.empty());
  EXPECT_EQ(ReadFile("data.txt"), dict + "Q\x82\r\nA\x82\r\n");
  // Then a plain pair: it must land on lines 4 and 5. The file is read and
  // saved whole, each LF alone after a second-byte CR becoming CR LF.
  AskQuestion(f, "Q2");
  f.inputLine.Text = "A2";
  w.Run([&] { f.Teach(); });
  {
    const LineList list = LineList::Load("data.txt");
    EXPECT_EQ(list.LiveCount(), 6u);
    EXPECT_EQ(list.ReadLine(4), "Q2");
    EXPECT_EQ(list.ReadLine(5), "A2");
    EXPECT_EQ(list.ReadLine(2), "Q\x82\r");
    EXPECT_EQ(list.ReadLine(3), "A\x82\r");
  }
  EXPECT_EQ(ReadFile("data.txt"), dict + "Q\x82\r\r\nA\x82\r\r\nQ2\r\nA2\r\n");
  f.talkButton.Enabled = true;
  EXPECT_EQ(Talk(w, 3, "Q2"), "A2");
}

// A file whose last line is nothing but half a character, without a final
// break: that byte takes the CR of the break taught after it, and what is
// taught stays live, never hidden behind an empty line.
TEST(HostileContent, LastLineOfHalfACharacterHidesNothingTaughtAfterIt) {
  for (const std::string& old : {"p\r\nr\r\n\x82"s, "p\r\n\x82"s, "\x82"s}) {
    SCOPED_TRACE(::testing::PrintToString(old));
    World w;
    WriteFile("data.txt", old);
    Persona& f = w.f();
    for (const char* q : {"Q1", "Q2"}) {
      AskQuestion(f, q);
      f.inputLine.Text = "A";
      w.Run([&] { f.Teach(); });
    }
    ASSERT_TRUE(w.report.messages.empty());
    const LineList list = LineList::Load("data.txt");
    const std::size_t n = list.LineCount();
    EXPECT_EQ(list.LiveCount(), n);
    ASSERT_GE(n, 4u);
    EXPECT_EQ(list.ReadLine(n - 4), "Q1");
    EXPECT_EQ(list.ReadLine(n - 1), "A");
  }
}

// Overlong lines: a reader sees the first 4096 bytes; the file keeps all.
TEST(HostileContent, FiveThousandByteLineIsReadCutAndSavedWhole) {
  World w;
  const std::string longPrompt(5000, 'x');
  const std::string longReply = std::string(4095, 'y') + "\x82\xa0" + "tail";  // cap cuts a character
  const std::string bytes = longPrompt + kCRLF + longReply + kCRLF;
  Everywhere(bytes);
  {
    const LineList list = LineList::Load("data.txt");
    EXPECT_EQ(list.ReadLine(0), std::string(4096, 'x'));
    EXPECT_EQ(list.ReadLine(1).size(), 4096u);
  }
  // An input of the 4096 bytes a reader sees is a match for the long line.
  EXPECT_EQ(Talk(w, 3, std::string(4096, 'x')), longReply.substr(0, 4096));
  EXPECT_EQ(Talk(w, 2, std::string(4096, 'x')), longReply.substr(0, 4096));
  WalkEverything(w, std::string(4096, 'x'));
  EXPECT_EQ(ReadFile("guest.txt"), bytes);
  const std::string data = ReadFile("data.txt");
  EXPECT_EQ(data.substr(0, bytes.size()), bytes);
  const LineList after = LineList::Load("data.txt");
  EXPECT_EQ(after.LiveCount(), after.LineCount());
  EXPECT_EQ(after.LiveCount() % 2, 0u);
}

// A guest whose reply is a cut long line, ending in half a character: she
// learns it byte for byte, it reads back as the reply she was given, and
// the pair stays a pair.
TEST(HostileContent, GuestReplyCutInHalfACharacterIsLearnedAsAPair) {
  World w;
  const std::string longReply = std::string(4095, 'y') + "\x82\xa0";
  WriteFile("data.txt", "p\r\nr\r\n");
  WriteFile("guest.txt", "g\r\n" + longReply + "\r\nh\r\ni\r\n");
  WriteFile("hitori.txt", "h\r\n");
  Persona& f = w.f();
  w.Run([&] { f.StartGuest(); });
  f.guestTimer.SetInterval(guest::kGuestAnswers);
  f.inputLine.Text = "g";
  f.pendingQuestion.Text = "g";
  for (int i = 0; i < 3; ++i) w.Run([&] { f.GuestTick(); });  // answers, "I see", learns
  ASSERT_TRUE(w.report.messages.empty());
  const LineList list = LineList::Load("data.txt");
  EXPECT_EQ(list.LiveCount(), 4u);
  EXPECT_EQ(list.ReadLine(2), "g");
  EXPECT_EQ(list.ReadLine(3), std::string(4095, 'y') + "\x82");
}

TEST(HostileContent, FileOfOnlyLineBreaksHasNoLiveLine) {
  World w;
  const std::string bytes = "\r\n\n\r\r\r\n\n";
  Everywhere(bytes);
  EXPECT_EQ(LineList::Load("data.txt").LiveCount(), 0u);
  // Nothing to answer from: she asks to be taught.
  Talk(w, 3, "hello");
  EXPECT_FALSE(w.f().talkButton.Enabled);
  EXPECT_EQ(w.f().pendingQuestion.Text, "hello");
  WalkEverything(w, "hello");
  EXPECT_TRUE(w.f().rank.Caption.empty());
  // Saved breaks are CR LF; what she learned follows the empty lines.
  const std::string normal = "\r\n\r\n\r\n\r\n\r\n\r\n";
  EXPECT_EQ(ReadFile("guest.txt"), normal);
  ExpectLearnedAfter(normal);
  EXPECT_EQ(ReadFile("hitori.txt"), normal + "m\r\n");
}

// 200 MB of whole pairs: read, walked to its end, ranked and added to.
TEST(HostileContent, TwoHundredMegabyteDictionary) {
  World w;
  std::string block;
  for (int i = 0; block.size() < (1u << 20); ++i) {
    block += "prompt" + std::to_string(i) + kCRLF + "reply" + std::to_string(i) + kCRLF;
  }
  {
    std::ofstream out("data.txt", std::ios::binary);
    while (static_cast<std::size_t>(out.tellp()) < (200u << 20)) out << block;
    out << "last" << kCRLF << "found it" << kCRLF;
  }
  const auto size = fs::file_size("data.txt");
  WriteFile("hitori.txt", "h\r\n");
  // No boke walks every prompt line to the one at the end.
  EXPECT_EQ(Talk(w, 3, "last"), "found it");
  // Mild boke with an input that matches no line walks them all too.
  Talk(w, 2, "\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0");
  w.f().idleTimer.SetInterval(5100);
  w.Run([&] { w.f().IdleTick(); });
  EXPECT_EQ(w.f().rank.Caption, sj("ＲＡＮＫ：　社会人級"));
  AskQuestion(w.f(), "q");
  w.f().inputLine.Text = "a";
  w.Run([&] { w.f().Teach(); });
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(fs::file_size("data.txt"), size + 6);
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

}  // namespace
}  // namespace mirufe::testing
