// The streaming reader against LineList on the same bytes: the same lines,
// the same live count and the same line drawn afterwards, for tricky texts
// and for long random ones whose breaks, lead bytes and long lines fall on
// the reader's chunk boundaries.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linefiles/linelist.h"
#include "linefiles/linestream.h"
#include "support/scan_paths.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

using namespace std::string_literals;

// Every line as LineList reads it, up to and including the last one.
std::vector<std::string> ListLines(const LineList& list) {
  std::vector<std::string> lines;
  const std::size_t n = list.LineCount();
  // The piece after a final break is a line too (an empty one).
  const bool emptyLast = list.Text().empty() || list.Text().ends_with("\r\n");
  for (std::size_t i = 0; i < n + (emptyLast ? 1 : 0); ++i) lines.emplace_back(list.ReadLine(i));
  return lines;
}

std::vector<std::string> StreamLines(const std::string& file) {
  std::vector<std::string> lines;
  LineStream stream(file);
  stream.Each([&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  stream.Finish();
  return lines;
}

void ExpectSameAsList(const std::string& bytes) {
  WriteFile("t.txt", bytes);
  const LineList list = LineList::FromBytes(bytes);
  const std::vector<std::string> want = ListLines(list);
  EXPECT_EQ(StreamLines("t.txt"), want);

  LineStream stream("t.txt");
  const std::size_t live = stream.LiveCount();
  ASSERT_EQ(live, list.LiveCount());
  // The draw after a count: first, last and some lines between.
  for (const std::size_t i : {std::size_t{0}, live / 3, live / 2, live - 1, live * 7 / 8}) {
    if (i >= live) continue;
    EXPECT_EQ(stream.Line(i), list.ReadLine(i)) << "line " << i;
  }
  // A count that may stop once it has enough: that many, and the lines
  // before it read as before.
  for (const std::size_t enough : {std::size_t{1}, live / 2 + 1, live, live + 1}) {
    LineStream bounded("t.txt");
    const std::size_t got = bounded.LiveCount(enough);
    ASSERT_EQ(got, std::min(live, enough)) << "enough " << enough;
    if (got != 0) {
      EXPECT_EQ(bounded.Line(got - 1), list.ReadLine(got - 1)) << "enough " << enough;
    }
  }
}

MIRUFE_ON_EVERY_SCAN_PATH(LineStreamOnEveryPath);

TEST_P(LineStreamOnEveryPath, ReadsTrickyTextsAsLineListDoes) {
  TempDir dir;
  const std::vector<std::string> cases = {
      "",
      "\r\n",
      "a",
      "a\r\nb\r\n",
      "a\r\nb",
      "\r\n\r\nx",
      "a\nb\rc\r\nd",          // lone LF, lone CR and CR LF
      "a\r\r\nb",              // a lone CR before a CR LF: an empty line between
      "a\n\rb",                // LF then CR: two breaks
      "\x82\r\nx\r\n",         // CR as a second byte, then a lone LF
      "\x82\n\r\n",            // LF as a second byte
      "\x82\x82\r\n",          // an even lead run: the CR is a break
      "\x82\x82\x82\r\n",      // an odd one: the CR is a second byte
      "x\x82",                 // a lone lead byte at the end
      "x\r\n\x82",
      "\r",
      "\n\n",
      "a\0b\r\nc"s,
      "p\r\nr\r\n\r\nafter the end\r\n",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    ExpectSameAsList(c);
  }
}

// Short lines packed so tightly that one 64-byte block holds more breaks
// than the wide path lists in one store.
TEST_P(LineStreamOnEveryPath, ReadsDenselyPackedShortLinesAsLineListDoes) {
  TempDir dir;
  auto times = [](const std::string& piece, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += piece;
    return text;
  };
  const std::vector<std::string> cases = {
      times("a\r\n", 500),         // 21 breaks a block
      times("ab\n", 500),           // lone LFs
      times("a\r", 500),            // lone CRs
      times("\x82\r\n", 500),       // each CR a second byte, each LF a break
      times("a\r\n", 300) + times("\r\n", 300) + "tail",
      times("x\r\ny\r\n\x82\x40\r\n", 200),
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 12));
    ExpectSameAsList(c);
  }
}

// Random texts of a few chunks, from bytes that matter: breaks, both lead
// ranges, second-byte-only values, plain bytes; some lines far longer than
// a line is read and than a chunk.
TEST_P(LineStreamOnEveryPath, ReadsLongRandomTextsAsLineListDoes) {
  TempDir dir;
  const char alphabet[] = {'a', 'b', '\r', '\n', '\x81', '\x9F', '\xE0', '\xFC', '\x40', '\xA0', '\xFD', '\x80'};
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::string text;
    const std::size_t size = 3 * LineStream::kChunk + rng() % (4 * LineStream::kChunk);
    while (text.size() < size) {
      const unsigned kind = rng() % 100;
      if (kind < 2) {
        text.append(5000 + rng() % 300000, "xy\x82\xA0"[rng() % 4]);  // a long line
      } else if (kind < 60) {
        // A dictionary-like line: two-byte characters and a CR LF.
        for (unsigned k = rng() % 12; k > 0; --k) {
          text += static_cast<char>(0x82 + rng() % 8);
          text += static_cast<char>(0x40 + rng() % 0xBC);
        }
        text += "\r\n";
      } else {
        for (unsigned k = rng() % 20; k > 0; --k) text += alphabet[rng() % sizeof alphabet];
      }
    }
    // No empty line early, so the live count runs through the chunks.
    if (seed % 2 == 0) {
      std::string clean;
      for (char c : text) clean += (c == '\r' || c == '\n') ? 'n' : c;
      text.clear();
      for (std::size_t i = 0; i < clean.size(); i += 1 + rng() % 40) text += clean.substr(i, 1 + rng() % 40) + "\r\n";
    }
    ExpectSameAsList(text);
  }
}

// Breaks and lead bytes on every position around a chunk boundary.
TEST_P(LineStreamOnEveryPath, BreaksAroundTheChunkBoundary) {
  TempDir dir;
  constexpr std::size_t kChunk = LineStream::kChunk;
  for (const std::string& piece : {"\r\n"s, "\x82\r\n"s, "\x82\x82\r\n"s, "\r\r\n"s, "\n\r"s}) {
    for (std::size_t at = kChunk - 5; at <= kChunk + 3; ++at) {
      SCOPED_TRACE(at);
      std::string text;
      while (text.size() + 10 < at) text += "abcdefgh\r\n";
      text.resize(at, 'z');
      text += piece + "tail\r\nmore";
      ExpectSameAsList(text);
    }
  }
}

TEST(LineStream, OpenErrorsAreLoadsErrors) {
  TempDir dir;
  EXPECT_THROW(LineStream("missing.txt"), FileError);
  ::mkdir("folder.txt", 0755);
  try {
    LineStream stream("folder.txt");
    FAIL() << "a folder opened";
  } catch (const FileError& e) {
    EXPECT_EQ(e.kind(), FileError::Kind::Open);
    EXPECT_EQ(e.message(), sj("ファイル folder.txt は開けません"));
  }
}

}  // namespace
}  // namespace mirufe::testing
