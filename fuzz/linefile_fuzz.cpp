// libFuzzer target: arbitrary bytes as her dictionary, and part of them as
// what the user types. Checks the line-file rules against a plain reference
// reading of them, the Load/Save round trip, appended pairs, and Talk's two
// walks against a reference walk; the idle and guest ticks must merely run
// without a report or a crash.
//
// Input: byte 0 picks the boke mode and which line becomes the input; the
// rest is data.txt as it lies on disk.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/form.h"
#include "conversation/lookup.h"
#include "encoding/shiftjis.h"
#include "generated/texts.h"
#include "linefiles/appender.h"
#include "linefiles/linelist.h"
#include "linefiles/linestream.h"
#include "support/reference.h"
#include "testkit/testkit.h"

namespace {

using mirufe::IsLeadByte;
using mirufe::LineList;
using mirufe::Persona;
namespace texts = mirufe::texts;
namespace reference = mirufe::reference;

// The run's calendar second, so every draw can be followed by hand.
constexpr std::int64_t kSeconds = 1765432100;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}
#define REQUIRE(cond) \
  do {                \
    if (!(cond)) Fail(#cond); \
  } while (0)

void Put(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write the scratch file");
}

std::string Get(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Cut(std::string_view s) { return std::string(s.substr(0, LineList::kMaxLineRead)); }

// A text fit for Append: no CR, no LF.
std::string NoBreaks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

// Whether the last byte is a lead byte alone, reading by character.
bool EndsInLoneLead(std::string_view s) {
  std::size_t i = 0;
  bool lone = false;
  while (i < s.size()) {
    lone = IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 == s.size();
    i += (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
  }
  return lone;
}

// The list reads as the plain scan reads its text, and so as the file Save
// writes from it reads back.
void CheckLines(const LineList& list) {
  const std::vector<std::string> ref = reference::Pieces(list.Text());
  const std::size_t count = ref.back().empty() ? ref.size() - 1 : ref.size();
  REQUIRE(list.LineCount() == count);
  std::size_t live = 0;
  while (live < ref.size() && !ref[live].empty()) ++live;
  REQUIRE(list.LiveCount() == live);
  REQUIRE(live <= count);
  for (std::size_t i = 0; i < count + 3; ++i) {
    const std::string_view got = list.ReadLine(i);
    REQUIRE(got.size() <= LineList::kMaxLineRead);
    REQUIRE(got == (i < ref.size() ? Cut(ref[i]) : std::string()));
  }
  // Reading back out of order gives the same lines.
  if (count > 0) REQUIRE(list.ReadLine(count - 1) == Cut(ref[count - 1]));
  REQUIRE(list.ReadLine(0) == Cut(ref[0]));
}

void RunTalk(const std::string& data, const LineList& list, std::string_view input, int mode) {
  if (input.empty()) return;  // answered before any lookup
  Put("data.txt", data);
  mirufe::Random random;
  random.Reseed(static_cast<std::uint32_t>(kSeconds));
  const mirufe::Boke boke = mode == 1 ? mirufe::Boke::Strong : mode == 2 ? mirufe::Boke::Mild : mirufe::Boke::None;
  mirufe::LineStream stream("data.txt");
  const mirufe::Reply got = mirufe::FindReply(stream, input, boke, random);
  REQUIRE(LineList::InstanceCount() == 1);  // only the caller's own list
  const reference::TalkOutcome want = reference::Talk(list, input, mode, kSeconds);
  REQUIRE(got.found == want.found);
  if (want.found) REQUIRE(got.line == want.reply);
  REQUIRE(random.State() == want.state);
}

// The idle tick and a round of guest ticks over the same bytes: no report,
// no crash, no list left behind, whatever the files hold.
void RunTicks(const std::string& data, std::string_view input) {
  mirufe::testkit::FakeClock clock;
  clock.seconds = kSeconds;
  mirufe::testkit::FakePower power;
  mirufe::testkit::RecordingReport report;
  Persona form(clock, power, report);
  Put("data.txt", data);
  Put("hitori.txt", data);
  Put("guest.txt", data);
  form.idleTimer.SetInterval(5100);
  form.Run([&] { form.IdleTick(); });
  form.inputLine.Text = input;
  form.pendingQuestion.Text = input;
  for (std::uint32_t state : {1000u, 2000u, 3500u, 1400u, 3400u, 1000u}) {
    form.guestTimer.SetInterval(state);
    form.Run([&] { form.GuestTick(); });
  }
  REQUIRE(report.messages.empty());
  REQUIRE(LineList::InstanceCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One scratch folder for the whole run, as the program's working directory.
  char dir[] = "/tmp/mirufe-fuzz-XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) Fail("no scratch folder");
  static const std::string kept(dir);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(kept, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const unsigned control = bytes[0];
  const std::string data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  Put("data.txt", data);

  {
    // Load follows the reference reading, line for line.
    const LineList list = LineList::Load("data.txt");
    REQUIRE(list.Text() == reference::Normalise(data));
    REQUIRE(LineList::FromBytes(data).Text() == list.Text());
    CheckLines(list);

    // Load, Save, Load gives the text of the first Load.
    list.Save("copy.txt");
    REQUIRE(LineList::Load("copy.txt").Text() == list.Text());

    // The prompt match against every line the walks could see.
    const std::size_t count = list.LineCount();
    const std::size_t pick = count == 0 ? 0 : (control >> 2) % count;
    std::string input(list.ReadLine(pick));
    if (control & 2) input = NoBreaks(data.substr(0, 8));
    for (std::size_t i = 0; i <= count && i < 64; ++i) {
      REQUIRE(mirufe::PromptMatch(input, list.ReadLine(i)) == reference::PromptMatch(input, list.ReadLine(i)));
    }

    // Talk in the chosen mode, against the reference walk.
    RunTalk(data, list, input, static_cast<int>(control % 3) + 1);

    // A pair appended and saved reads back as the same two lines, right
    // after the lines that were there, every byte kept. A half character at
    // the end of a text takes the CR of the break after it.
    const std::string p = NoBreaks(data.substr(0, 40)), q = NoBreaks(data.substr(data.size() / 2, 40));
    if (!p.empty() && !q.empty()) {
      // Added in place where the text allows it: the same bytes as the
      // rewrite below.
      Put("appended.txt", data);
      {
        mirufe::LineAppender appender("appended.txt");
        appender.Append(p);
        appender.Append(q);
        appender.Save();
      }
      LineList grown = LineList::Load("data.txt");
      const std::size_t before = grown.LineCount();
      grown.Append(p);
      grown.Append(q);
      REQUIRE(grown.Text() == reference::Append(reference::Append(list.Text(), p), q));
      CheckLines(grown);
      grown.Save("data.txt");
      REQUIRE(Get("data.txt") == grown.Text());
      REQUIRE(Get("appended.txt") == Get("data.txt"));
      const LineList back = LineList::Load("data.txt");
      REQUIRE(back.Text() == reference::Normalise(grown.Text()));
      REQUIRE(back.Text().size() == grown.LoadSize());
      CheckLines(back);
      for (std::size_t i = 0; i < before + 3; ++i) REQUIRE(back.ReadLine(i) == grown.ReadLine(i));
      // The pair is lines `before` and `before` + 1, each with the CR its
      // half character took where a break follows it; the lines before it
      // read as they did, the last one too unless it ended in half a
      // character.
      const auto withCr = [](const std::string& s) { return EndsInLoneLead(s) ? s + "\r" : s; };
      const bool breakAfterEach =
          list.Text().empty() || (list.Text().size() >= 2 && list.Text().substr(list.Text().size() - 2) == "\r\n");
      REQUIRE(back.LineCount() == before + 2);
      REQUIRE(back.ReadLine(before) == Cut(withCr(p)));
      REQUIRE(back.ReadLine(before + 1) == Cut(breakAfterEach ? withCr(q) : q));
      for (std::size_t i = 0; i + 1 < before; ++i) REQUIRE(back.ReadLine(i) == list.ReadLine(i));
      if (before > 0 && !EndsInLoneLead(list.Text())) {
        REQUIRE(back.ReadLine(before - 1) == list.ReadLine(before - 1));
      }
      // Appended to lines that were all live, the pair is live too.
      if (list.LiveCount() == before) REQUIRE(back.LiveCount() == before + 2);
    }
  }
  REQUIRE(LineList::InstanceCount() == 0);
  if (control & 1) RunTicks(data, NoBreaks(data.substr(0, 12)));
  return 0;
}
