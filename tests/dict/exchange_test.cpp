// export and import: the UTF-8 form of a dictionary, its escapes, the round
// trip byte for byte, and what import refuses.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linefiles/linelist.h"
#include "support/world.h"
#include "tools/mirufe_dict/exchange.h"

namespace mirufe::testing {
namespace {

using dict::Layout;
using dict::ParsedSource;
using dict::ParseSource;

std::string Exported(const std::string& bytes, Layout layout) {
  WriteFile("data.txt", bytes);
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  const bool ok = dict::Export("data.txt", layout, out);
  std::fclose(out);
  std::string text(buf, size);
  std::free(buf);
  EXPECT_TRUE(ok);
  return text;
}

std::string Errors(const ParsedSource& p) {
  std::string s;
  for (const auto& e : p.errors) s += std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.text + "\n";
  return s;
}

// Exported and imported again: the file as her next save would write it.
void ExpectRoundTrip(const std::string& bytes) {
  for (const Layout layout : {Layout::kPairs, Layout::kLines}) {
    const std::string text = Exported(bytes, layout);
    const ParsedSource back = ParseSource(text, layout, false);
    ASSERT_EQ(Errors(back), "") << ::testing::PrintToString(text);
    ASSERT_EQ(back.text, LineList::FromBytes(bytes).Text()) << ::testing::PrintToString(text);
  }
}

TEST(Export, PairsAndLinesAsUtf8WithEscapes) {
  TempDir dir;
  const std::string bytes = Lines({sj("こんにちは"), sj("はーい～"), "a\tb\\c", "\x87\x9A" + sj("∵"), "\x85\x40\x82",
                                   "", "x"}) +
                            "\x82";
  EXPECT_EQ(Exported(bytes, Layout::kPairs),
            "こんにちは\tはーい～\n"
            "a\\tb\\\\c\t\\x87\\x9A∵\n"          // the NEC form of ∵ kept as bytes
            "\\x85\\x40\\x82\\x0D\t\\e\n"        // the lead byte took the CR of its break
            "x\t\\x82");                          // no break at the end of the file: none here
  EXPECT_EQ(Exported(Lines({"a", "b", "c"}), Layout::kLines), "a\nb\nc\n");
  EXPECT_EQ(Exported(Lines({"a", "b", "c"}), Layout::kPairs), "a\tb\nc\n");
  EXPECT_EQ(Exported("", Layout::kPairs), "");
  EXPECT_EQ(Exported("\r\n", Layout::kPairs), "\\e\n");
  EXPECT_EQ(Exported(std::string("n\0l", 3) + "\x7F", Layout::kLines), "n\\x00l\\x7F");
}

TEST(Export, ImportGivesEveryDictionaryBackByteForByte) {
  TempDir dir;
  const std::vector<std::string> fixtures = {
      "",
      "\r\n",
      "\r\n\r\n",
      Lines({sj("こんにちは。"), sj("～〜‖−"), "", "dead", "pair"}),
      "p\nr\rq\r\n",                          // other breaks, made CR LF
      "\x82\r\nx",                            // a CR taken as a second byte
      "\\e\\t\\x41\\",                         // text that looks like escapes
      std::string(5000, 'a') + "\r\n" + std::string(4999, '\x88') + "\r\n",  // long, and an odd lead run
      "odd\r\nnumber\r\nof",
      "\xEF\xBB\xBF" "bom-looking bytes\r\n",
  };
  for (const std::string& f : fixtures) {
    SCOPED_TRACE(::testing::PrintToString(f));
    ExpectRoundTrip(f);
  }
  std::mt19937 rng(932);
  const std::vector<std::string> pool = {"\r", "\n", "\r\n", "\t", "\\", "e", "x", std::string(1, '\0'), "\x80",
                                         "\xA0", "\xFD", "\xFF", "\x81", "\x82", "\xE0", "\xFC", "\x40", "\x7F",
                                         "\xB1", sj("あ"), sj("～"), "\x87\x9A", "\xFA\x40", "\xED\x40", "\xF0\x40"};
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const std::size_t n = rng() % 60;
    for (std::size_t k = 0; k < n; ++k) bytes += pool[rng() % pool.size()];
    if (round % 50 == 0) bytes += std::string(4100 + rng() % 100, 'z');
    SCOPED_TRACE(::testing::PrintToString(bytes));
    ExpectRoundTrip(bytes);
  }
}

TEST(Import, ReadsPairsAndLines) {
  const ParsedSource p = ParseSource("\xEF\xBB\xBF" "こんにちは\tはーい\r\n〜\t\\e\n", Layout::kPairs, false);
  ASSERT_EQ(Errors(p), "");
  EXPECT_EQ(p.text, Lines({sj("こんにちは"), sj("はーい"), "\x81\x60", ""}));
  EXPECT_EQ(ParseSource("a\nb", Layout::kLines, false).text, "a\r\nb");
  // A last prompt alone is kept, with a warning.
  const ParsedSource odd = ParseSource("a\tb\nc\n", Layout::kPairs, false);
  EXPECT_EQ(Errors(odd), "");
  EXPECT_EQ(odd.text, Lines({"a", "b", "c"}));
  ASSERT_EQ(odd.warnings.size(), 1u);
  EXPECT_EQ(odd.warnings[0].line, 2u);
}

// Kaomoji are typed with backslashes: one before no escape is itself, and
// only the escapes export writes are read as escapes.
TEST(Import, ABackslashBeforeNoEscapeIsItself) {
  const struct {
    std::string source;
    std::string text;
  } cases[] = {
      {"\\(^o^)/", "\\(^o^)/"},
      {"\\(＾▽＾)/", "\\(" + sj("＾▽＾") + ")/"},
      {"a\\qb", "a\\qb"},
      {"ab\\x4", "ab\\x4"},    // \x without two hex digits
      {"ab\\xG0", "ab\\xG0"},
      {"end\\", "end\\"},      // the last character
      {"\\\\(^o^)/", "\\(^o^)/"},  // as export writes it
      {"\\x41\\t\\\\", "A\t\\"},
      // CP932 has one code for the backslash and the yen sign, as her
      // window stores a typed one; the full-width yen has its own.
      {"¥100", "\\100"},
      {"￥100", sj("￥") + "100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const ParsedSource p = ParseSource(c.source + "\n", Layout::kLines, false);
    EXPECT_EQ(Errors(p), "");
    EXPECT_EQ(p.text, c.text + "\r\n");
  }
}

TEST(Import, RefusesWhatHerFileCouldNotHoldAsWritten) {
  struct {
    const char* name;
    std::string source;
    Layout layout;
    bool append;
    std::string error;  // "line:column text"
  } const cases[] = {
      {"a character CP932 cannot store", "ok\tfine\nこんにちは\tや😀だ\n", Layout::kPairs, false,
       "2:8 reply: \"😀\" (U+1F600) cannot be stored in CP932"},
      {"an empty reply", "question\t\n", Layout::kPairs, false, "1:10 reply: empty"},
      {"an empty prompt", "\tanswer\n", Layout::kPairs, false, "1:1 prompt: empty"},
      {"a tab inside a field", "a\tb\tc\n", Layout::kPairs, false, "1:4 reply: a tab inside a field (write \\t for one)"},
      {"a tab in a monologue line", "a\tb\n", Layout::kLines, false, "1:2 a tab inside a field"},
      {"no tab before the last line", "a\nb\tc\n", Layout::kPairs, false, "1:2 no tab: the reply is missing"},
      {"an empty line", "a\tb\n\nc\td\n", Layout::kPairs, false, "2:1 an empty line (write \\e"},
      {"an empty line at the end", "a\nb\n\n", Layout::kLines, false, "3:1 an empty line"},
      {"\\e inside a text", "a\\e\n", Layout::kLines, false, "1:2 \\e stands for a whole empty line"},
      {"an escaped break", "a\\x0Ab\n", Layout::kLines, false, "1:2 \\x0A here would be a line break"},
      {"half a character before a break", "\\x82\nb\n", Layout::kLines, false, "1:1 the text ends in half a character"},
      {"not UTF-8", "a\xFF" "b\n", Layout::kLines, false, "1:2 not UTF-8"},
      {"appending an empty line", "a\n\\e\n", Layout::kLines, true, "2:1 an empty line cannot be added"},
      {"appending a prompt alone", "a\tb\nc\n", Layout::kPairs, true, "2:2 a prompt without a reply cannot be added"},
      {"appending half a character", "a\n\\x82", Layout::kLines, true, "2:1 the text ends in half a character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedSource p = ParseSource(c.source, c.layout, c.append);
    ASSERT_FALSE(p.errors.empty());
    const std::string first = Errors(p).substr(0, Errors(p).find('\n'));
    EXPECT_EQ(first.substr(0, c.error.size()), c.error) << first;
  }
  // An escaped lead byte may take an escaped CR as its second byte, and a
  // last line without a break may end in half a character: export writes both.
  EXPECT_EQ(Errors(ParseSource("\\x82\\x0D\n\\x82", Layout::kLines, false)), "");
}

TEST(Import, UnstorableCharactersAreNamedWhereAnEditorShowsThem) {
  std::vector<dict::SourceMessage> refusals;
  EXPECT_EQ(dict::Utf8FileToCp932("\xEF\xBB\xBF" "a\r\nbc😀\rd\xE2\x80\x94\n", refusals), "a\r\nbc\rd\x81\x5C\n");
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].line, 2u);
  EXPECT_EQ(refusals[0].column, 3u);
}

}  // namespace
}  // namespace mirufe::testing
