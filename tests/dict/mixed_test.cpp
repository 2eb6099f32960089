// A CP932 dictionary with some lines saved as UTF-8 (a Windows user's file
// touched by a UTF-8 editor): check names those lines, repair converts
// them one by one and leaves the rest as it was. And a reply that is one
// of her built-in words, which check warns of.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/world.h"
#include "tools/mirufe_dict/check.h"
#include "tools/mirufe_dict/repair.h"

namespace mirufe::testing {
namespace {

using dict::CheckBytes;
using dict::CheckResult;
using dict::Finding;
using dict::Layout;
using Kind = Finding::Kind;

std::vector<std::size_t> LinesOf(const CheckResult& r, Kind kind) {
  std::vector<std::size_t> lines;
  for (const Finding& f : r.findings) {
    if (f.kind == kind) lines.push_back(f.line);
  }
  return lines;
}

// Lines 3 and 4 were typed in a UTF-8 editor. 「こんにちは」 in UTF-8
// happens to be CP932 too (as 「縺薙ｓ縺ｫ縺｡縺ｯ」): it reads as Japanese
// either way, and in a file with certain UTF-8 lines it is taken as one.
const std::string kMixed = Lines({sj("元気？"), sj("うん！"), "元気ですか？", "はい、とても。", "こんにちは",
                                  "ちわっす", sj("ばいばい"), sj("またね～")});

TEST(MixedFile, CheckNamesTheUtf8Lines) {
  const CheckResult r = CheckBytes(kMixed, Layout::kPairs);
  EXPECT_FALSE(r.utf8);  // not a UTF-8 file as a whole
  EXPECT_EQ(LinesOf(r, Kind::kUtf8Line), (std::vector<std::size_t>{3, 4, 5, 6}));
  EXPECT_TRUE(LinesOf(r, Kind::kNotShiftJis).empty());
  ASSERT_FALSE(r.findings.empty());
  EXPECT_NE(r.findings[0].text.find("this line is UTF-8, not CP932"), std::string::npos) << r.findings[0].text;
  EXPECT_NE(r.findings[0].text.find("「元気ですか？」"), std::string::npos) << r.findings[0].text;
  // With no line that is certainly UTF-8, a line that reads as both stays
  // what she reads it as; broken CP932 is still broken CP932.
  const CheckResult alone = CheckBytes(Lines({"こんにちは", sj("はーい")}), Layout::kPairs);
  EXPECT_TRUE(alone.findings.empty()) << alone.findings[0].text;
  const CheckResult broken = CheckBytes(Lines({sj("あ") + "\x80", sj("はい"), "元気", "x"}), Layout::kPairs);
  EXPECT_EQ(LinesOf(broken, Kind::kNotShiftJis), (std::vector<std::size_t>{1}));
  EXPECT_EQ(LinesOf(broken, Kind::kUtf8Line), (std::vector<std::size_t>{3}));
}

TEST(MixedFile, RepairConvertsLineByLine) {
  const dict::RepairResult r = dict::Repair(kMixed, Layout::kPairs);
  EXPECT_TRUE(r.refusals.empty());
  EXPECT_EQ(r.text, Lines({sj("元気？"), sj("うん！"), sj("元気ですか？"), sj("はい、とても。"), sj("こんにちは"),
                           sj("ちわっす"), sj("ばいばい"), sj("またね～")}));
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0], "converted 4 lines from UTF-8 to CP932 (lines 3, 4, 5, 6)");
  EXPECT_TRUE(CheckBytes(r.text, Layout::kPairs).findings.empty());
  // LF breaks, as a UTF-8 editor on Linux writes them: her reader lets the
  // last byte of 「？」 (0x9F, a CP932 lead byte) take the LF, so she reads
  // lines 3 and 4 as one; an editor shows two, and they are converted so.
  const std::string lf = sj("元気？") + "\r\n" + sj("うん！") + "\r\n" + "好き？\nうん\n";
  const CheckResult seen = CheckBytes(lf, Layout::kPairs);
  EXPECT_EQ(LinesOf(seen, Kind::kUtf8Line), (std::vector<std::size_t>{3, 4}));
  const dict::RepairResult merged = dict::Repair(lf, Layout::kPairs);
  EXPECT_EQ(merged.text, Lines({sj("元気？"), sj("うん！"), sj("好き？"), sj("うん")}));
  EXPECT_EQ(merged.changes, (std::vector<std::string>{"converted 2 lines from UTF-8 to CP932 (lines 3, 4)",
                                                     "made 2 line breaks CR LF"}));
  // A line CP932 cannot store is named where it is, and nothing is made.
  const dict::RepairResult no = dict::Repair(Lines({sj("元気？"), "うん😀"}), Layout::kPairs);
  ASSERT_EQ(no.refusals.size(), 1u);
  EXPECT_EQ(no.refusals[0].line, 2u);
  EXPECT_EQ(no.refusals[0].column, 3u);
}

TEST(Check, WarnsOfAReplyThatIsABuiltInWord) {
  const CheckResult r =
      CheckBytes(Lines({sj("今日は？"), sj("占い"), sj("占い"), sj("楽しみ"), sj("さよなら"), sj("終了。")}), Layout::kPairs);
  // The reply 「占い」 on line 2; a prompt 「占い」 and 「終了。」 are no such reply.
  EXPECT_EQ(LinesOf(r, Kind::kBuiltInReply), (std::vector<std::size_t>{2}));
  EXPECT_EQ(r.Problems(), 1u);
  EXPECT_NE(r.findings[0].text.find("「占い」 is one of her built-in words"), std::string::npos) << r.findings[0].text;
  EXPECT_NE(r.findings[0].text.find("the prompt on line 1"), std::string::npos) << r.findings[0].text;
  for (const char* word : {"終了", "何時？", "隠れろ", "リセット", "電源を切る"}) {
    EXPECT_EQ(LinesOf(CheckBytes(Lines({"a", sj(word)}), Layout::kPairs), Kind::kBuiltInReply),
              (std::vector<std::size_t>{2}))
        << word;
  }
  // A monologue line is hers to say.
  EXPECT_TRUE(CheckBytes(Lines({sj("占い")}), Layout::kLines).findings.empty());
}

}  // namespace
}  // namespace mirufe::testing
