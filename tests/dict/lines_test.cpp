// The whole-line reader against her line rule, and the CP932 unit on every
// character CP932 has.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoding/charset.h"
#include "linefiles/linelist.h"
#include "linefiles/wholelines.h"
#include "support/reference.h"
#include "support/scan_paths.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

using Break = WholeLineStream::Break;

struct Read {
  std::vector<std::string> lines;  // the last piece included
  std::string raw;                 // the lines with the breaks they had
  std::string normal;              // the lines with every break CR LF
};

Read ReadAll(WholeLineStream& s) {
  Read r;
  std::string_view line;
  Break after;
  while (s.Next(line, after)) {
    r.lines.emplace_back(line);
    r.raw += line;
    r.normal += line;
    switch (after) {
      case Break::kCrLf: r.raw += "\r\n"; break;
      case Break::kCr: r.raw += "\r"; break;
      case Break::kLf: r.raw += "\n"; break;
      case Break::kEnd: break;
    }
    if (after != Break::kEnd) r.normal += "\r\n";
  }
  return r;
}

// Lines as the reference reads them, the breaks as they were (the bytes
// come back whole), and the text a load makes.
void ExpectLikeHerReader(const std::string& bytes, std::size_t chunk) {
  WriteFile("t.txt", bytes);
  WholeLineStream file("t.txt", chunk);
  const Read r = ReadAll(file);
  EXPECT_EQ(r.lines, reference::Pieces(bytes));
  EXPECT_EQ(r.raw, bytes);
  EXPECT_EQ(r.normal, LineList::FromBytes(bytes).Text());
  WholeLineStream memory(WholeLineStream::InMemory{}, bytes);
  EXPECT_EQ(ReadAll(memory).lines, r.lines);
}

TEST(WholeLines, ReadTrickyTextsAsHerReaderDoes) {
  TempDir dir;
  const std::vector<std::string> texts = {
      "",
      "\r\n",
      "p\r\nr",
      "p\r\nr\r\n",
      "p\n\rq",             // LF CR: two breaks, an empty line between
      "p\r\r\nq",           // CR CR LF: the same
      "\x82\r\nx",          // the CR is the lead's second byte, the LF a break
      "\x82\nx\r",          // LF as a second byte, a lone CR at the end
      "ab\x81",             // a lone lead byte at the very end
      "\x81\x81\x81\r\n",   // a run of lead bytes: the CR is the second of the second pair
      "a\r",                // a CR as the last byte
      std::string("n\0l\r\n", 5),
  };
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, WholeLineStream::kChunk}) {
    for (const std::string& t : texts) {
      SCOPED_TRACE(::testing::PrintToString(t) + " chunk " + std::to_string(chunk));
      ExpectLikeHerReader(t, chunk);
    }
  }
}

TEST(WholeLines, ReadRandomTextsWithLongLinesWhole) {
  TempDir dir;
  std::mt19937 rng(15);
  const char pool[] = {'\r', '\n', 'a', '\x81', '\x82', '\x9f', '\xe0', '\xfc', '\x40', '\xa0', '\0'};
  for (int round = 0; round < 60; ++round) {
    std::string t;
    const std::size_t size = rng() % 20000;
    while (t.size() < size) {
      if (rng() % 50 == 0) {
        t.append(5000 + rng() % 3000, "xy\x88\xa0"[rng() % 4]);  // a line longer than a read and a chunk
      } else {
        t += pool[rng() % sizeof pool];
      }
    }
    SCOPED_TRACE(round);
    ExpectLikeHerReader(t, 1 + rng() % 700);
  }
}

// Counted without listing the lines, and read as two stretches split at a
// line start the split rule finds: the same lines as one reading.
void ExpectCountAndStretchesLikeOneReading(const std::string& bytes, std::size_t chunk) {
  WriteFile("t.txt", bytes);
  std::vector<std::string> pieces = reference::Pieces(bytes);
  if (pieces.back().empty()) pieces.pop_back();  // the piece after a final break is no line
  WholeLineStream::Census expected;
  expected.lines = pieces.size();
  for (std::size_t i = pieces.size(); i-- > 0;) {
    if (pieces[i].empty()) expected.firstEmpty[i % 2] = i;
  }
  const WholeLineStream::Census counted = WholeLineStream("t.txt", 0, WholeLineStream::kToEnd, chunk).Count();
  EXPECT_EQ(counted.lines, expected.lines);
  EXPECT_EQ(counted.firstEmpty[0], expected.firstEmpty[0]);
  EXPECT_EQ(counted.firstEmpty[1], expected.firstEmpty[1]);
  for (std::size_t near = 0; near < bytes.size(); near += 1 + bytes.size() / 40) {
    const std::size_t split = WholeLineStream::LineStartNear(bytes, near);
    if (split == WholeLineStream::kNoLine) continue;
    SCOPED_TRACE("split at " + std::to_string(split));
    WholeLineStream first("t.txt", 0, split, chunk), second("t.txt", split, WholeLineStream::kToEnd, chunk);
    std::vector<std::string> lines = ReadAll(first).lines;
    ASSERT_EQ(lines.back(), "");  // the first stretch ends with a break
    lines.pop_back();
    EXPECT_EQ(WholeLineStream("t.txt", 0, split, chunk).Count().lines, lines.size());
    for (const std::string& line : ReadAll(second).lines) lines.push_back(line);
    EXPECT_EQ(lines, reference::Pieces(bytes));
    // One stream read on past the split, from a file and from memory.
    for (const bool inMemory : {false, true}) {
      std::unique_ptr<WholeLineStream> on =
          inMemory ? std::make_unique<WholeLineStream>(WholeLineStream::InMemory{}, bytes, split)
                   : std::make_unique<WholeLineStream>("t.txt", 0, split, chunk);
      std::vector<std::string> read = ReadAll(*on).lines;
      read.pop_back();  // the empty piece at the split
      on->ReadOnTo(WholeLineStream::kToEnd);
      for (const std::string& line : ReadAll(*on).lines) read.push_back(line);
      EXPECT_EQ(read, reference::Pieces(bytes)) << (inMemory ? "in memory" : "from the file");
    }
  }
}

MIRUFE_ON_EVERY_SCAN_PATH(CountAndStretchesOnEveryPath);

TEST_P(CountAndStretchesOnEveryPath, AgreeWithOneReading) {
  TempDir dir;
  const std::vector<std::string> texts = {
      "", "\r\n", "\r\n\r\n", "\n\r", "p\r\nr", "p\r\n\r\nr\r\n\r\n", "p\n\rq", "p\r\r\nq",
      "\x82\r\nx\r\n\r\n", "\x82\nx\r", "ab\x81", "\x81\x81\x81\r\n\n", "a\r", std::string("n\0l\r\n", 5),
      // An empty line whose break starts a 64-byte block, the break before
      // it ending the block before: odd, then even.
      std::string(63, 'a') + "\n\nb\r\n", "x\r\n" + std::string(60, 'a') + "\n\nq\r\n",
      std::string(62, 'a') + "\r\n\r\n",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(::testing::PrintToString(t));
    ExpectCountAndStretchesLikeOneReading(t, 3);
  }
  // Empty lines far into the file, on both sides of block and chunk
  // boundaries, among lead bytes and breaks of every kind.
  std::mt19937 rng(42);
  const char pool[] = {'\r', '\n', '\n', 'a', 'b', '\x81', '\x82', '\xe0', '\x40', '\xa0'};
  for (int round = 0; round < 40; ++round) {
    std::string t;
    const std::size_t size = rng() % 3000;
    while (t.size() < size) t += pool[rng() % sizeof pool];
    SCOPED_TRACE(round);
    ExpectCountAndStretchesLikeOneReading(t, 1 + rng() % 300);
  }
}

// The characters of a line that are not CP932, read plainly: a lead byte
// takes the next byte, whatever it is, and the pair must decode.
std::vector<std::size_t> BadByReference(std::string_view line) {
  std::vector<std::size_t> bad;
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    const std::size_t size = IsLeadByte(c) && i + 1 < line.size() ? 2 : 1;
    const bool whole = size == 2 || !IsLeadByte(c);
    if (!whole || !Cp932ToUtf8(line.substr(i, size))) bad.push_back(i);
    i += size;
  }
  return bad;
}

MIRUFE_ON_EVERY_SCAN_PATH(BadCharsOnEveryPath);

TEST_P(BadCharsOnEveryPath, FindsWhatDoesNotDecode) {
  TempDir dir;
  std::mt19937 rng(1932);
  // Every lead byte with trails from each range that matters, singles
  // that are no character, kana, and breaks.
  std::vector<std::string> pool = {"\r\n", "\n", "a", "\x80", "\xA0", "\xB1", "\xFD", "\xFF", sj("あ"), sj("ア"), sj("。")};
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
    for (const int trail : {0x0D, 0x3F, 0x40, 0x4F, 0x7E, 0x7F, 0x80, 0x96, 0x9F, 0xA5, 0xD6, 0xF1, 0xF2, 0xFC, 0xFD}) {
      pool.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  for (int round = 0; round < 40; ++round) {
    std::string text;
    while (text.size() < 3000) text += pool[rng() % pool.size()];
    if (round % 2 == 0) text += "\x82";  // half a character at the very end
    WriteFile("t.txt", text);
    WholeLineStream s("t.txt", 1 + rng() % 500);
    s.FindBadChars();
    std::string_view line;
    WholeLineStream::Break after;
    while (s.Next(line, after)) {
      const std::vector<std::size_t> want = BadByReference(line);
      std::size_t first = 12345;
      const std::size_t n = s.BadChars(first);
      ASSERT_EQ(n, want.size()) << ::testing::PrintToString(std::string(line));
      if (n != 0) {
        ASSERT_EQ(first, want[0]);
      }
    }
  }
}

TEST(WholeLines, MissingFileIsTheFileOpenError) {
  TempDir dir;
  EXPECT_EQ(FileErrorMessage([] { WholeLineStream s("nothere.txt"); }),
            FileErrorMessage([] { LineList::Load("nothere.txt"); }));
}

// Every two-byte code and single byte: what decodes comes back from its
// UTF-8 when stored again, unless it is the rarer of two codes for one
// character; either way the escaped form restores the bytes.
TEST(Charset, EveryCp932CharacterComesBack) {
  std::size_t chars = 0, rare = 0;
  for (unsigned code = 0; code < 0x10000; ++code) {
    const bool pair = code > 0xFF;
    if (pair && !IsLeadByte(static_cast<unsigned char>(code >> 8))) continue;
    if (!pair && IsLeadByte(static_cast<unsigned char>(code))) continue;
    const char bytes[2] = {static_cast<char>(pair ? code >> 8 : code), static_cast<char>(code & 0xFF)};
    const std::string_view in = pair ? std::string_view(bytes, 2) : std::string_view(bytes + 1, 1);
    const Cp932Chars::Decoded& d = Cp932Chars::Decode(in.data(), in.size());
    EXPECT_EQ(d.size != 0, Cp932ToUtf8(in).has_value()) << std::hex << code;
    if (pair) {
      EXPECT_EQ(Cp932Chars::IsPair(bytes[0], bytes[1]), d.size != 0) << std::hex << code;
    }
    if (d.size == 0) continue;
    ++chars;
    const std::string utf8(d.utf8, d.size);
    EXPECT_EQ(*Cp932ToUtf8(in), utf8);
    std::size_t at = 0;
    const char32_t c = *NextUtf8(utf8, at);
    char back[2];
    const std::size_t n = Cp932Chars::Encode(c, back);
    ASSERT_NE(n, 0u) << std::hex << code;
    EXPECT_EQ(d.exact, std::string_view(back, n) == in) << std::hex << code;
    if (!d.exact) {
      ++rare;
      // The common code of the same character decodes to it too.
      EXPECT_EQ(*Cp932ToUtf8(std::string_view(back, n)), utf8);
    }
  }
  // 7915 characters (single bytes included); the NEC and IBM duplicates.
  EXPECT_GT(chars, 7900u);
  EXPECT_GT(rare, 300u);
  EXPECT_LT(rare, 400u);
}

TEST(Charset, WaveDashAndItsFriendsAreStoredAsWindowsStoresThem) {
  // 0x81 0x60 reads as U+FF5E; U+301C, what Linux input methods type, is
  // stored as the same bytes.
  EXPECT_EQ(*Cp932ToUtf8("\x81\x60"), "\xEF\xBD\x9E");
  char b[2];
  ASSERT_EQ(Cp932Chars::Encode(0x301C, b), 2u);
  EXPECT_EQ(std::string(b, 2), "\x81\x60");
  ASSERT_EQ(Cp932Chars::Encode(0xFF5E, b), 2u);
  EXPECT_EQ(std::string(b, 2), "\x81\x60");
  EXPECT_EQ(*Utf8ToCp932("\xE3\x80\x9C\xE2\x80\x96\xE2\x88\x92"), "\x81\x60\x81\x61\x81\x7C");
  EXPECT_TRUE(Cp932Chars::Decode("\x81\x60", 2).exact);
}

TEST(Charset, StrictAndLossyConversions) {
  EXPECT_EQ(Utf8ToCp932("\xF0\x9F\x98\x80"), std::nullopt);  // an emoji
  EXPECT_EQ(Utf8ToCp932("\xED\xA0\x80"), std::nullopt);      // a surrogate
  EXPECT_EQ(Cp932ToUtf8("\x82"), std::nullopt);              // a lone lead
  EXPECT_EQ(Cp932ToUtf8Lossy("a\x80" "b\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(*ConvertCharset("\xA4\xA2", "EUC-JP", "CP932"), "\x82\xA0");
  EXPECT_EQ(ConvertCharset("x", "NO-SUCH-CHARSET", "CP932"), std::nullopt);
  struct {
    const char* bytes;
    bool utf8;
  } const cases[] = {
      {"", true},          {"abc", true},          {"\xE3\x81\x82", true}, {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE3\x81", false},
      {"\x82\xA0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << c.bytes;
}

}  // namespace
}  // namespace mirufe::testing
