// check on small CP932 fixtures: each finding where it is, and the repeats
// held to a plain reading of the prompt match.
#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/reference.h"
#include "support/world.h"
#include "tools/mirufe_dict/check.h"

namespace mirufe::testing {
namespace {

using dict::CheckBytes;
using dict::CheckResult;
using dict::Finding;
using dict::Layout;
using Kind = Finding::Kind;

std::string Found(const CheckResult& r) {
  std::string s;
  for (const Finding& f : r.findings) s += std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.text + "\n";
  return s;
}

struct Expect {
  Kind kind;
  std::size_t line, column;
  std::string says;  // part of the text
};

struct Case {
  const char* name;
  std::string bytes;
  Layout layout;
  std::vector<Expect> findings;  // all of them, in line order
  std::size_t liveLines;
};

TEST(Check, EachFindingOnItsLine) {
  const std::string a = sj("こんにちは"), r = sj("はーい"), q = sj("元気？"), s = sj("うん！");
  const std::vector<Case> cases = {
      {"clean", Lines({a, r, q, s}), Layout::kPairs, {}, 4},
      {"empty file", "", Layout::kPairs, {}, 0},
      {"empty line amid pairs: what follows is dead, an odd line left over",
       Lines({a, r, "", q, s, "x", "", "y", "z"}), Layout::kPairs,
       {{Kind::kStop, 3, 1, "the 5 lines after it (lines 4-9) are never read: 2 pairs taught after it and 1 odd line (line 6)"}},
       2},
      {"empty line at the end", Lines({a, r, ""}), Layout::kPairs,
       {{Kind::kStop, 3, 1, "whatever is taught from now on goes after it"}}, 2},
      {"only a break", "\r\n", Layout::kPairs, {{Kind::kStop, 1, 1, "she stops reading here"}}, 0},
      {"empty reply: the rank stops, Talk does not", Lines({a, "", q, s}), Layout::kPairs,
       {{Kind::kEmptyReply, 2, 1, "she answers line 1 with nothing, and her rank counts only the 1 line before it"}},
       1},
      {"odd number of lines", Lines({a, r, q}), Layout::kPairs, {{Kind::kOdd, 3, 1, "this last prompt has no reply"}}, 3},
      {"odd without a final break", a + "\r\n" + r + "\r\n" + q, Layout::kPairs, {{Kind::kOdd, 3, 1, ""}}, 3},
      {"long prompt", Lines({std::string(5000, 'p'), r}), Layout::kPairs,
       {{Kind::kLong, 1, 4097, "this prompt is 5000 bytes long: she reads only its first 4096"}}, 2},
      {"long reply", Lines({a, std::string(4097, 'r')}), Layout::kPairs, {{Kind::kLong, 2, 4097, "this reply"}}, 2},
      {"unassigned code", Lines({"ab\x85\x40", r}), Layout::kPairs,
       {{Kind::kNotShiftJis, 1, 3, "\\x85\\x40 is not a Shift-JIS (CP932) character"}}, 2},
      {"bad bytes, counted per line", Lines({a, "\x80x\xA0\xFD" + r}), Layout::kPairs,
       {{Kind::kNotShiftJis, 2, 1, "\\x80 is not a Shift-JIS (CP932) character (3 in this line)"}}, 2},
      {"lead byte before a space", Lines({"\x82 ", r}), Layout::kPairs, {{Kind::kNotShiftJis, 1, 1, "\\x82\\x20"}}, 2},
      {"half a character at the end of the file", a + "\r\n" + r + "\r\n" + q + "\r\n" + s + "\x82",
       Layout::kPairs, {{Kind::kNotShiftJis, 4, 4, "\\x82 at the end of the file is half a character"}}, 4},
      {"LF breaks: a note only", a + "\n" + r + "\n", Layout::kPairs,
       {{Kind::kBreaks, 1, 6, "2 line breaks are not CR LF (this line ends in LF alone); harmless"}}, 2},
      {"UTF-8: reported once, the rest found in the text as converted",
       "\xE3\x81\x93\xE3\x82\x93\n\xE3\x81\xAF\xE3\x81\x84\n\n\xE5\x90\x8D\n", Layout::kPairs,
       {{Kind::kUtf8, 1, 1, "the file is UTF-8, not CP932"},
        {Kind::kBreaks, 1, 3, "4 line breaks are not CR LF"},
        {Kind::kStop, 3, 1, "the line after it (line 4) is never read: 1 odd line (line 4)"}},
       2},
      {"UTF-8 with a character CP932 cannot store", "a\n\xF0\x9F\x98\x80\xE3\x81\x82\n", Layout::kPairs,
       {{Kind::kUtf8, 1, 1, ""}, {Kind::kBreaks, 1, 2, ""}, {Kind::kUtf8, 2, 1, "(U+1F600) cannot be stored in CP932"}},
       2},
      {"monologue: an empty line, no pairs", Lines({a, "", q}), Layout::kLines,
       {{Kind::kStop, 2, 1, "the line after it (line 3) is never said; `mirufe-dict repair` brings it back"}}, 1},
      {"monologue: any number of lines, repeats welcome", Lines({a, a, a}), Layout::kLines, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckResult result = CheckBytes(c.bytes, c.layout);
    ASSERT_EQ(result.findings.size(), c.findings.size()) << Found(result);
    for (std::size_t k = 0; k < c.findings.size(); ++k) {
      const Finding& f = result.findings[k];
      const Expect& e = c.findings[k];
      EXPECT_EQ(f.kind, e.kind) << f.text;
      EXPECT_EQ(f.line, e.line) << f.text;
      EXPECT_EQ(f.column, e.column) << f.text;
      EXPECT_NE(f.text.find(e.says), std::string::npos) << f.text;
      EXPECT_EQ(f.note, e.kind == Kind::kBreaks);
    }
    EXPECT_EQ(result.liveLines, c.liveLines);
  }
}

TEST(Check, SummaryGivesPairsAndRank) {
  std::vector<std::string> lines;
  for (int k = 0; k < 12; ++k) lines.push_back("l" + std::to_string(k));
  const CheckResult r = CheckBytes(Lines(lines), Layout::kPairs);
  EXPECT_EQ(dict::Summary(r, "data.txt", Layout::kPairs),
            "data.txt: 12 live lines, 6 pairs, rank ＲＡＮＫ：　ねこ級: no findings");
  EXPECT_EQ(dict::Summary(CheckBytes("", Layout::kPairs), "data.txt", Layout::kPairs),
            "data.txt: 0 live lines, 0 pairs, no rank yet: no findings");
  EXPECT_EQ(dict::Summary(CheckBytes("a\nb\n", Layout::kLines), "hitori.txt", Layout::kLines),
            "hitori.txt: 2 live lines: no findings, 1 note");
  EXPECT_EQ(dict::Summary(CheckBytes(Lines({"a", "b", "a", "c", "x"}), Layout::kPairs), "d", Layout::kPairs),
            "d: 5 live lines, 2 pairs, rank ＲＡＮＫ：　トカゲ級: 2 findings");
}

// The lines of the prompts that never answer, read plainly: every input a
// prompt answers is answered by an earlier one.
std::vector<std::size_t> ShadowedByReference(const std::vector<std::string>& prompts) {
  std::vector<std::size_t> lines;
  for (std::size_t j = 0; j < prompts.size(); ++j) {
    std::vector<std::string> inputs{prompts[j]};
    const std::string& p = prompts[j];
    for (const std::string_view mark : {texts::kMarkMaru, texts::kMarkExclaim, texts::kMarkQuestion}) {
      if (p.size() >= 2 && std::string_view(p).substr(p.size() - 2) == mark) inputs.push_back(p.substr(0, p.size() - 2));
    }
    const bool shadowed = std::all_of(inputs.begin(), inputs.end(), [&](const std::string& in) {
      for (std::size_t i = 0; i < j; ++i) {
        if (reference::PromptMatch(in, prompts[i])) return true;
      }
      return false;
    });
    if (shadowed) lines.push_back(2 * j + 1);
  }
  return lines;
}

std::vector<std::size_t> RepeatLines(const CheckResult& r) {
  std::vector<std::size_t> lines;
  for (const Finding& f : r.findings) {
    if (f.kind == Kind::kRepeat) lines.push_back(f.line);
  }
  return lines;
}

std::string Dictionary(const std::vector<std::string>& prompts) {
  std::vector<std::string> lines;
  for (const std::string& p : prompts) {
    lines.push_back(p);
    lines.push_back("r");
  }
  return Lines(lines);
}

// `count` prompts of one to three pieces: "a", "b" and the three marks, so
// that many are alike but for their marks.
std::vector<std::string> MarkedPrompts(std::mt19937& rng, std::size_t count) {
  const std::vector<std::string> pieces = {"a", "b", sj("。"), sj("！"), sj("？")};
  std::vector<std::string> prompts(count);
  for (std::string& p : prompts) {
    const std::size_t n = 1 + rng() % 3;
    for (std::size_t k = 0; k < n; ++k) p += pieces[rng() % pieces.size()];
  }
  return prompts;
}

TEST(Check, RepeatsAreThePromptsThatNeverAnswer) {
  const std::string hi = sj("こんにちは"), maru = sj("。"), ex = sj("！"), qu = sj("？");
  struct {
    std::vector<std::string> prompts;
    std::vector<std::size_t> repeats;  // lines
    std::string says;
  } const cases[] = {
      {{hi, hi}, {3}, "the prompt on line 1 matches every input it matches, first"},
      {{hi + maru, hi}, {3}, "line 1"},          // the earlier one answers it without its mark too
      {{hi, hi + maru}, {}, ""},                 // "こんにちは。" typed with its mark finds only the later
      {{hi, hi + ex, hi + maru}, {}, ""},
      {{hi + qu, hi + maru + maru, hi + maru}, {5}, "the prompts on lines 1 and 3 match"},
      {{hi + maru + maru, hi + maru}, {}, ""},   // nothing earlier answers "こんにちは"
      {{hi + maru, hi + maru, hi}, {3, 5}, "line 1"},
      {{"a", "b", "a", "b"}, {5, 7}, ""},
      {{std::string(4096, 'x') + "1", std::string(4096, 'x') + "2"}, {3}, ""},  // alike in what she reads
  };
  for (const auto& c : cases) {
    const CheckResult r = CheckBytes(Dictionary(c.prompts), Layout::kPairs);
    EXPECT_EQ(RepeatLines(r), c.repeats) << Found(r);
    if (!c.says.empty()) {
      EXPECT_NE(Found(r).find(c.says), std::string::npos) << Found(r);
    }
  }
  // Only the prompts she reads: not those after the empty line, nor replies.
  const CheckResult r = CheckBytes(Lines({"a", "a", "b", "a", "", "a", "x"}), Layout::kPairs);
  EXPECT_EQ(RepeatLines(r), std::vector<std::size_t>{});
}

TEST(Check, RepeatsFarApartAreFound) {
  // The same prompt first and after 70000 others that are all alike: the
  // second "a" is a long way after the first in the records of its text.
  std::vector<std::string> prompts(70002, "x");
  prompts.front() = prompts.back() = "a";
  const std::vector<std::size_t> lines = RepeatLines(CheckBytes(Dictionary(prompts), Layout::kPairs));
  ASSERT_EQ(lines.size(), 70000u);
  EXPECT_EQ(lines.front(), 5u);  // the second "x"
  EXPECT_EQ(lines.back(), 2 * 70001 + 1u);
}

TEST(Check, RepeatsAgreeWithThePromptMatchOnRandomDictionaries) {
  std::mt19937 rng(15);
  for (int round = 0; round < 300; ++round) {
    const std::vector<std::string> prompts = MarkedPrompts(rng, 1 + rng() % 12);
    const CheckResult r = CheckBytes(Dictionary(prompts), Layout::kPairs);
    ASSERT_EQ(RepeatLines(r), ShadowedByReference(prompts)) << Found(r);
  }
}

TEST(Check, RepeatsAgreeWithThePromptMatchOnALargeDictionary) {
  // Large enough to be read as two stretches on two threads, its prompts
  // filed into several parts: texts with one, two or no marks fall in
  // different parts and stretches, and the answers that join them come
  // from both. Read from memory and from a file, as the tool reads it.
  std::mt19937 rng(24);
  const std::vector<std::string> prompts = MarkedPrompts(rng, 30000);
  // Long replies, so that the file's size asks for several parts.
  std::vector<std::string> lines;
  for (const std::string& p : prompts) {
    lines.push_back(p);
    lines.push_back(std::string(40, 'r'));
  }
  const std::string bytes = Lines(lines);
  ASSERT_GT(bytes.size(), std::size_t{1} << 20);
  const std::vector<std::size_t> expected = ShadowedByReference(prompts);
  EXPECT_GT(expected.size(), prompts.size() / 2);
  EXPECT_EQ(RepeatLines(CheckBytes(bytes, Layout::kPairs)), expected);
  TempDir dir;
  WriteFile("data.txt", bytes);
  EXPECT_EQ(RepeatLines(dict::Check("data.txt", Layout::kPairs)), expected);
}

// A large file is read on two threads: the first from the start a piece at
// a time, the second from a line start after the middle, then the pieces
// the first has not reached. Every such split, with or without pieces
// taken, must find what one reading from the start finds, whatever lies on
// either side of each cut.
TEST(Check, ReadInTwoStretchesFindsWhatOneReadingFinds) {
  const std::string hi = sj("こんにちは"), maru = sj("。"), ex = sj("！"), r = sj("はーい");
  const std::string lf = "x\ny\n";  // lone LF breaks, 2 lines
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"repeats, marks and two marks on both sides",
       Lines({hi, r, hi + maru + ex, r, "a", r, hi + maru, r, hi, r, "a", r, hi + maru, r, hi + ex, r})},
      {"an odd number of lines before the split", Lines({"a", "b", "c"}) + lf + Lines({"a", "d", "e", "f"})},
      {"an empty reply before the split, an empty prompt after it",
       Lines({"a", "", "b", "c", "d", "e", "", "f", "g", "h", "b", "x"})},
      {"an empty prompt before the split: the rest is dead",
       Lines({"a", "r", "", "b", "c", "d", "", "e", "f", "g"})},
      {"bad bytes, a lead byte before a break, a built-in reply, long lines",
       Lines({"\x85\x40", "\x80x", "a", std::string(texts::kWordFortune), std::string(4100, 'p'), std::string(4100, 'q'), "b",
              "r"}) + "\x82\r\nz\r\n\x82\nw\n" + Lines({"c", "\xFD", "a", "r"})},
      {"UTF-8 lines in a CP932 file", Lines({hi, r}) + "\xE3\x81\x93\xE3\x82\x93\r\n" + Lines({"b", hi, r})},
      {"no break at the end", Lines({"a", "b", "c", "d"}) + "a"},
  };
  for (const auto& [name, bytes] : texts) {
    // Every split there can be: after each LF the rule may take.
    std::vector<std::size_t> nears = {0};
    for (std::size_t q = 0; q < bytes.size(); ++q) {
      if (bytes[q] == '\n') nears.push_back(q);
    }
    for (const Layout layout : {Layout::kPairs, Layout::kLines}) {
      const CheckResult whole = CheckBytes(bytes, layout);
      for (const std::size_t near : nears) {
        for (const bool taken : {false, true}) {
          SCOPED_TRACE(std::string(name) + ", split near byte " + std::to_string(near) +
                       (layout == Layout::kPairs ? ", pairs" : ", lines") + (taken ? ", pieces taken" : ""));
          const CheckResult split = dict::CheckBytesSplit(bytes, layout, near, taken);
          ASSERT_EQ(Found(split), Found(whole));
          EXPECT_EQ(split.lines, whole.lines);
          EXPECT_EQ(split.liveLines, whole.liveLines);
          EXPECT_EQ(split.utf8, whole.utf8);
        }
      }
    }
  }
}

TEST(Check, WithoutASecondThreadOneThreadReadsAll) {
  // No thread can be started by a user allowed no more processes (root is
  // exempt, so the child is another user): the same findings all the same.
  const std::string bytes = Lines({"a", "r", sj("こんにちは"), "\x80", "a", "s", "b", "", "c", "t"});
  const CheckResult whole = CheckBytes(bytes, Layout::kPairs);
  const auto why = AsNobody([&](Checks& c) {
    const rlimit none{0, 0};
    if (!CHECK_EQ(c, ::setrlimit(RLIMIT_NPROC, &none), 0)) return;
    bool started = true;
    try {
      std::thread([] {}).join();
    } catch (const std::system_error&) {
      started = false;
    }
    if (!CHECK(c, !started)) return;
    for (std::size_t near = 0; near < bytes.size(); ++near) {
      CHECK_EQ(c, Found(dict::CheckBytesSplit(bytes, Layout::kPairs, near)), Found(whole));
      CHECK_EQ(c, Found(dict::CheckBytesSplit(bytes, Layout::kPairs, near, true)), Found(whole));
    }
  });
  if (why) GTEST_SKIP() << *why;
}

TEST(Check, RepeatsAcrossTwoStretchesAgreeWithThePromptMatch) {
  // Random prompts of marks, the second stretch starting at each line: a
  // prompt "X。" after the split, decided alone on its side, may be decided
  // by a prompt "X。！" before it.
  std::mt19937 rng(31);
  for (int round = 0; round < 60; ++round) {
    const std::vector<std::string> prompts = MarkedPrompts(rng, 2 + rng() % 10);
    const std::string bytes = Dictionary(prompts);
    const std::vector<std::size_t> expected = ShadowedByReference(prompts);
    for (std::size_t near = 0; near < bytes.size(); ++near) {
      for (const bool taken : {false, true}) {
        const CheckResult r = dict::CheckBytesSplit(bytes, Layout::kPairs, near, taken);
        ASSERT_EQ(RepeatLines(r), expected) << "split near byte " << near << (taken ? ", pieces taken\n" : "\n")
                                            << Found(r);
      }
    }
  }
}

TEST(Check, ReadsTheFileAsItIsOnDisk) {
  TempDir dir;
  WriteFile("data.txt", Lines({"a", "r", "", "b", "s"}));
  const CheckResult r = dict::Check("data.txt", Layout::kPairs);
  EXPECT_TRUE(r.Has(Kind::kStop));
  EXPECT_EQ(r.liveLines, 2u);
  EXPECT_EQ(FileErrorMessage([] { dict::Check("nothere.txt", Layout::kPairs); }),
            FileErrorMessage([] { LineList::Load("nothere.txt"); }));
}

}  // namespace
}  // namespace mirufe::testing
