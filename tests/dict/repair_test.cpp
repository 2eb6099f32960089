// repair: what has one safe answer is repaired, what has none is reported.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/world.h"
#include "tools/mirufe_dict/repair.h"

namespace mirufe::testing {
namespace {

using dict::Layout;
using dict::Repair;
using dict::RepairResult;

std::string Changes(const RepairResult& r) {
  std::string s;
  for (const std::string& c : r.changes) s += c + "\n";
  for (const auto& m : r.leftOut) s += std::to_string(m.line) + ": " + m.text + "\n";
  return s;
}

TEST(Repair, Utf8FileWithAnEmptyLineAndAnOddLine) {
  // Saved from a UTF-8 editor: LF breaks, a byte order mark, an empty line
  // after an odd line, and pairs taught after it.
  const std::string file =
      "\xEF\xBB\xBF" "こんにちは\nこんにちは～！\n好きな食べ物は？\n\n名前は？\nミルフェだよ。\n元気？\nうん！\n";
  const RepairResult r = Repair(file, Layout::kPairs);
  EXPECT_EQ(r.text, Lines({sj("こんにちは"), sj("こんにちは～！"), sj("名前は？"), sj("ミルフェだよ。"),
                           sj("元気？"), sj("うん！")}));
  EXPECT_EQ(Changes(r),
            "converted from UTF-8 to CP932, without the byte order mark UTF-8 editors put first\n"
            "made 8 line breaks CR LF\n"
            "removed 1 empty line (line 4): the 4 lines after it are read again\n"
            "3: 「好きな食べ物は？」 left out: an odd line before the empty line at line 4, so it has no pair; "
            "if it is a question, teach it again\n");
}

TEST(Repair, LinesAfterEachGapPairUpFromTheFirst) {
  // p r | x (odd, before a gap) | gap gap | q a y (odd at the very end: kept)
  const RepairResult r = Repair(Lines({"p", "r", "x", "", "", "q", "a", "y"}), Layout::kPairs);
  EXPECT_EQ(r.text, Lines({"p", "r", "q", "a", "y"}));
  ASSERT_EQ(r.leftOut.size(), 1u);
  EXPECT_EQ(r.leftOut[0].line, 3u);
  EXPECT_NE(Changes(r).find("removed 2 empty lines (lines 4, 5): the 3 lines after the first of them are read again"),
            std::string::npos);
  // A monologue list has no pairs: only the empty lines go.
  EXPECT_EQ(Repair(Lines({"a", "", "b", "c"}), Layout::kLines).text, Lines({"a", "b", "c"}));
  // Trailing empty lines: what is taught next is read.
  const RepairResult end = Repair(Lines({"p", "r", "", ""}), Layout::kPairs);
  EXPECT_EQ(end.text, Lines({"p", "r"}));
  EXPECT_NE(Changes(end).find("what is taught from now on is read"), std::string::npos);
}

TEST(Repair, BreaksOnlyAndNothingToDo) {
  const RepairResult breaks = Repair("p\nr\rq\r\na", Layout::kPairs);
  EXPECT_EQ(breaks.text, "p\r\nr\r\nq\r\na");  // no break added at the end
  EXPECT_EQ(Changes(breaks), "made 2 line breaks CR LF\n");
  const RepairResult none = Repair(Lines({sj("こんにちは"), "x", "y"}), Layout::kPairs);
  EXPECT_FALSE(none.Changed());  // the odd last line is not guessed at
  // Broken Shift-JIS is not taken for UTF-8, nor touched.
  EXPECT_FALSE(Repair(Lines({"a\x80", "b"}), Layout::kPairs).Changed());
}

TEST(Repair, RefusesUtf8ThatCp932CannotHold) {
  const RepairResult r = Repair("あ\n😀\n", Layout::kPairs);
  ASSERT_EQ(r.refusals.size(), 1u);
  EXPECT_EQ(r.refusals[0].line, 2u);
  EXPECT_EQ(r.refusals[0].column, 1u);
}

TEST(Repair, CopyGoesBesideTheFile) {
  EXPECT_EQ(dict::RepairedName("data.txt"), "data.repaired.txt");
  EXPECT_EQ(dict::RepairedName("/home/u/.local/share/mirufe/hitori.txt"),
            "/home/u/.local/share/mirufe/hitori.repaired.txt");
  EXPECT_EQ(dict::RepairedName("dir.d/dict"), "dir.d/dict.repaired");
  EXPECT_EQ(dict::RepairedName(".data"), ".data.repaired");
}

}  // namespace
}  // namespace mirufe::testing
