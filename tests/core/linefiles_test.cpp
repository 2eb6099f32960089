// Line files: how bytes become lines, reading, live count, append, save and
// the four file errors, checked on real files in a fresh folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversation/lookup.h"
#include "linefiles/linelist.h"
#include "linefiles/linestream.h"
#include "linefiles/open.h"
#include "support/child.h"
#include "support/prompt_rows.h"
#include "support/reference.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::vector<std::string> LinesOf(const LineList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.LineCount(); ++i) lines.emplace_back(list.ReadLine(i));
  return lines;
}

struct BreakCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // the counted lines
  std::size_t live;
  std::string text;  // the list's text
};

TEST(LineFiles, BreaksLinesAndLiveCount) {
  const std::string n = sj("ん");  // a second byte in the lead range
  const std::vector<BreakCase> cases = {
      {"empty", "", {}, 0, ""},
      {"no final break", "p\r\nr", {"p", "r"}, 2, "p\r\nr"},
      {"final break", "p\r\nr\r\n", {"p", "r"}, 2, "p\r\nr\r\n"},
      {"LF only", "p\nr\n", {"p", "r"}, 2, "p\r\nr\r\n"},
      {"CR only", "p\rr\r", {"p", "r"}, 2, "p\r\nr\r\n"},
      {"LF CR is two breaks", "p\n\rq", {"p", "", "q"}, 1, "p\r\n\r\nq"},
      {"CR CR LF is two breaks", "p\r\r\nq", {"p", "", "q"}, 1, "p\r\n\r\nq"},
      {"empty line ends the live lines", "p\r\n\r\nq", {"p", "", "q"}, 1, "p\r\n\r\nq"},
      {"only a break", "\r\n", {""}, 0, "\r\n"},
      {"only LFs", "\n\n", {"", ""}, 0, "\r\n\r\n"},
      {"lead byte takes an LF", "\x82\nx\r\ny", {"\x82\nx", "y"}, 2, "\x82\nx\r\ny"},
      {"lead byte takes the CR of CR LF", "\x82\r\nq", {"\x82\r", "q"}, 2, "\x82\r\r\nq"},
      {"even lead run ends before the break", "\x82\x82\r\nq", {"\x82\x82", "q"}, 2, "\x82\x82\r\nq"},
      {"odd lead run takes the CR", "ab\x82\x82\x82\r\nq", {"ab\x82\x82\x82\r", "q"}, 2,
       "ab\x82\x82\x82\r\r\nq"},
      {"second byte in the lead range", n + "\r\n" + n, {n, n}, 2, n + "\r\n" + n},
      {"lone lead byte at the end", "p\r\n\x82", {"p", "\x82"}, 2, "p\r\n\x82"},
      {"NUL bytes", "a\0b\r\n\0"s, {"a\0b"s, "\0"s}, 2, "a\0b\r\n\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LineList list = LineList::FromBytes(c.bytes);
    EXPECT_EQ(list.Text(), c.text);
    EXPECT_EQ(LinesOf(list), c.lines);
    EXPECT_EQ(list.LiveCount(), c.live);
    EXPECT_EQ(list.ReadLine(c.lines.size()), "");
    EXPECT_EQ(list.ReadLine(1000), "");
  }
}

TEST(LineFiles, LoadReadsTheFileAsFromBytesDoes) {
  TempDir dir;
  WriteFile("data.txt", "p\nr\r\x82\r\n");
  const LineList list = LineList::Load("data.txt");
  EXPECT_EQ(list.Text(), "p\r\nr\r\n\x82\r\r\n");
  EXPECT_EQ(list.LiveCount(), 3u);

  // Large files with LF, CR and CR LF: longer lines get their breaks made CR LF
  // where the text was read, very short ones in a second copy.
  std::mt19937 rng(11);
  for (const std::size_t lineBytes : {std::size_t{40}, std::size_t{9}, std::size_t{1}}) {
    SCOPED_TRACE(lineBytes);
    const std::string alphabet = "ab\x81\x82\xE0\xFC\xA0\x40\0"s;
    std::string bytes;
    while (bytes.size() < (1u << 20)) {
      for (std::size_t k = 0; k < lineBytes; ++k) bytes += alphabet[rng() % alphabet.size()];
      const char* const breaks[] = {"\n", "\r", "\r\n"};
      bytes += breaks[rng() % 3];
    }
    WriteFile("big.txt", bytes);
    EXPECT_EQ(LineList::Load("big.txt").Text(), reference::Normalise(bytes));
  }
}

// Any bytes, any order of reading: the list reads as the plain character
// scan does. Long enough to cross the cursor's marks many times.
TEST(LineFiles, ReadsMatchTheCharacterScanForArbitraryBytes) {
  const std::string alphabet = "ab\r\n\x81\x82\xE0\xFC\xA0\x40\0"s;
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    std::string bytes;
    const std::size_t size = (round % 3 == 0) ? 20000 : rng() % 64;
    for (std::size_t i = 0; i < size; ++i) bytes += alphabet[rng() % alphabet.size()];
    SCOPED_TRACE(round);
    const auto pieces = reference::Pieces(bytes);
    const LineList list = LineList::FromBytes(bytes);
    ASSERT_EQ(list.Text(), reference::JoinCrLf(pieces));
    const std::size_t count = pieces.size() - (pieces.back().empty() ? 1 : 0);
    EXPECT_EQ(list.LineCount(), count);
    std::size_t live = 0;
    while (live < pieces.size() && !pieces[live].empty()) ++live;
    EXPECT_EQ(list.LiveCount(), live);
    auto expectLine = [&](std::size_t i) {
      const std::string want = i < pieces.size() ? pieces[i].substr(0, 4096) : "";
      ASSERT_EQ(list.ReadLine(i), want) << "line " << i;
    };
    for (std::size_t i = 0; i <= pieces.size(); ++i) expectLine(i);
    for (std::size_t i = 0; i <= pieces.size(); i += 2) expectLine(i);
    for (int k = 0; k < 200; ++k) expectLine(rng() % (pieces.size() + 2));
    // Normalising again changes nothing.
    EXPECT_EQ(LineList::FromBytes(list.Text()).Text(), list.Text());
  }
}

TEST(LineFiles, ReadCapsAtFourKilobytesAndSaveKeepsTheWholeLine) {
  TempDir dir;
  std::string longLine(5000, 'x');
  longLine[4095] = 'y';
  WriteFile("data.txt", longLine + "\r\nreply\r\n");
  LineList list = LineList::Load("data.txt");
  const std::string_view read = list.ReadLine(0);
  EXPECT_EQ(read.size(), 4096u);
  EXPECT_EQ(read.back(), 'y');
  EXPECT_TRUE(PromptMatch(std::string(read), read));
  EXPECT_EQ(list.ReadLine(1), "reply");
  list.Save("copy.txt");
  EXPECT_EQ(ReadFile("copy.txt"), longLine + "\r\nreply\r\n");
}

struct AppendCase {
  const char* name;
  std::string before;
  std::vector<std::string> appended;
  std::string text;
  std::size_t appendedAt;  // line number of the last text appended
  std::size_t live;
};

TEST(LineFiles, AppendGoesAtTheVeryEnd) {
  const std::vector<AppendCase> cases = {
      {"empty text", "", {"Q", "A"}, "Q\r\nA\r\n", 1, 2},
      {"no final break", "p\r\nr", {"Q", "A"}, "p\r\nr\r\nQ\r\nA", 3, 4},
      {"final break", "p\r\nr\r\n", {"Q", "A"}, "p\r\nr\r\nQ\r\nA\r\n", 3, 4},
      {"empty text appended without final break adds only a break", "p\r\nr", {"", "A"},
       "p\r\nr\r\nA\r\n", 2, 3},
      {"empty text appended after a break adds an empty line", "p\r\nr\r\n", {"", "A"},
       "p\r\nr\r\n\r\nA\r\n", 3, 2},
      {"after an empty line the line is not live", "p\r\n\r\nq", {"X"}, "p\r\n\r\nq\r\nX", 3, 1},
      {"a file of one break never gains a live line", "\r\n", {"Q", "A"}, "\r\nQ\r\nA\r\n", 2, 0},
      // A lone lead byte takes the CR of the break after it; the LF still
      // ends its line.
      {"text ends in half a character", "p\r\nr\x82", {"Q", "A"}, "p\r\nr\x82\r\nQ\r\nA", 3, 4},
      {"appended text ends in half a character", "p\r\n", {"Q\x82", "A"}, "p\r\nQ\x82\r\nA\r\n", 2, 3},
      {"a last line of half a character", "p\r\nr\r\n\x82", {"Q", "A"}, "p\r\nr\r\n\x82\r\nQ\r\nA", 4, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineList list = LineList::FromBytes(c.before);
    list.LiveCount();  // the cursor has run; Append must reset it
    for (const auto& s : c.appended) list.Append(s);
    EXPECT_EQ(list.Text(), c.text);
    EXPECT_EQ(list.ReadLine(c.appendedAt), c.appended.back());
    EXPECT_EQ(list.LiveCount(), c.live);
  }
}

// A half character at the end of an appended line (a 4096-byte read can cut
// one) or of the text is kept. Its lead byte takes the CR of the break after
// it as its second byte and the LF still ends the line, so every line reads
// back in its place; the list reads as the saved file does.
TEST(LineFiles, AppendKeepsEveryByteAndReadsAsTheSavedFile) {
  TempDir dir;
  std::string longLine = "x";
  for (int i = 0; i < 2100; ++i) longLine += sj("あ");
  const std::string cut(LineList::FromBytes(longLine).ReadLine(0));
  ASSERT_EQ(cut.size(), 4096u);
  ASSERT_EQ(static_cast<unsigned char>(cut.back()), 0x82);  // half of "あ"

  WriteFile("data.txt", "p\r\nr\r\n");
  LineList list = LineList::Load("data.txt");
  list.Append(cut);
  list.Append("A\x82\x82\x82");  // three lead-range bytes: the last is alone
  list.Append("Q2");
  list.Append(sj("ん"));  // a whole character whose second byte is lead-range
  const std::string saved = "p\r\nr\r\n" + cut + "\r\nA\x82\x82\x82\r\nQ2\r\n" + sj("ん") + "\r\n";
  EXPECT_TRUE(list.Text() == saved);
  // The cut line reads back whole: its CR is past the 4096 bytes a read gives.
  const std::vector<std::string> want = {"p", "r", cut, "A\x82\x82\x82\r", "Q2", sj("ん")};
  EXPECT_EQ(LinesOf(list), want);
  EXPECT_EQ(list.LiveCount(), 6u);
  list.Save("data.txt");
  EXPECT_TRUE(ReadFile("data.txt") == saved);
  const LineList back = LineList::Load("data.txt");
  EXPECT_EQ(LinesOf(back), want);
  EXPECT_EQ(back.LiveCount(), 6u);
  EXPECT_EQ(back.Text().size(), list.LoadSize());
}

TEST(LineFiles, AppendAfterATextEndingInALoneLeadByteKeepsEveryPair) {
  TempDir dir;
  WriteFile("data.txt", "p\r\nr\x82");
  LineList list = LineList::Load("data.txt");
  list.Append("Q");
  list.Append("A");
  list.Save("data.txt");
  EXPECT_EQ(ReadFile("data.txt"), "p\r\nr\x82\r\nQ\r\nA");
  EXPECT_EQ(LinesOf(LineList::Load("data.txt")), (std::vector<std::string>{"p", "r\x82\r", "Q", "A"}));
}

// Any text, any lines appended, read in any order: the list reads as the
// plain character scan reads the bytes it saves, and Load of them is
// LoadSize() long.
TEST(LineFiles, AppendedListsReadAsTheirSavedBytes) {
  const std::string alphabet = "ab\r\n\x81\x82\xE0\xFC\xA0\x40\0"s;
  const std::string noBreaks = "ab\x81\x82\xE0\xFC\xA0\x40\0"s;
  std::mt19937 rng(23);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string bytes;
    const std::size_t size = round % 10 == 0 ? 9000 : rng() % 24;
    for (std::size_t i = 0; i < size; ++i) bytes += alphabet[rng() % alphabet.size()];
    LineList list = LineList::FromBytes(bytes);
    std::string text = list.Text();
    for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
      std::string s;
      for (std::size_t i = 0, len = rng() % (k == 0 && round % 7 == 0 ? 5000 : 6); i < len; ++i) {
        s += noBreaks[rng() % noBreaks.size()];
      }
      if (rng() % 2 == 0) list.LiveCount();  // a cursor that has run
      list.Append(s);
      text = reference::Append(text, s);
    }
    ASSERT_EQ(list.Text(), text);
    const auto pieces = reference::Pieces(text);
    const std::size_t count = pieces.size() - (pieces.back().empty() ? 1 : 0);
    EXPECT_EQ(list.LineCount(), count);
    std::size_t live = 0;
    while (live < pieces.size() && !pieces[live].empty()) ++live;
    EXPECT_EQ(list.LiveCount(), live);
    EXPECT_EQ(list.LoadSize(), reference::Normalise(text).size());
    for (int k = 0; k < 40; ++k) {
      const std::size_t i = k < 20 ? static_cast<std::size_t>(k) : rng() % (pieces.size() + 2);
      ASSERT_EQ(list.ReadLine(i), i < pieces.size() ? pieces[i].substr(0, 4096) : "") << "line " << i;
    }
  }
}

TEST(LineFiles, PromptMatch) {
  for (const PromptMatchRow& row : PromptMatchRows()) {
    EXPECT_EQ(PromptMatch(row.input, row.line), row.match) << row.what;
  }
}

TEST(LineFiles, LoadErrors) {
  TempDir dir;
  EXPECT_EQ(FileErrorMessage([] { LineList::Load("data.txt"); }), sj("ファイル data.txt は開けません"));
  fs::create_directory("guest.txt");
  EXPECT_EQ(FileErrorMessage([] { LineList::Load("guest.txt"); }), sj("ファイル guest.txt は開けません"));
  EXPECT_FALSE(Exists("guest.txt"));
  EXPECT_FALSE(Exists("data.txt"));
  // A named pipe is no line file: refused at once instead of waiting
  // forever for a writer, both by Load and by the streaming reader.
  ASSERT_EQ(::mkfifo("pipe.txt", 0644), 0);
  EXPECT_EQ(FileErrorMessage([] { LineList::Load("pipe.txt"); }), sj("ファイル pipe.txt は開けません"));
  EXPECT_EQ(FileErrorMessage([] { LineStream stream("pipe.txt"); }), sj("ファイル pipe.txt は開けません"));

  // Past the bound: a sparse file, so nothing is really read.
  {
    const int fd = ::open("big.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(LineList::kCapacity) + 1), 0);
    ::close(fd);
  }
  EXPECT_EQ(FileErrorMessage([] { LineList::Load("big.txt"); }), sj("文字列の大きさが メモ の制限を越えました"));

  WriteFile("hitori.txt", "line\r\n");
  ASSERT_TRUE(Exists("hitori.txt"));
  ::chmod("hitori.txt", 0);
  const std::string want = sj("ファイル hitori.txt は開けません");
  AsNobody([&](Checks& c) { CHECK_EQ(c, FileErrorMessage([] { LineList::Load("hitori.txt"); }), want); });
}

TEST(LineFiles, SaveToAReadOnlyFileOrAFolderFailsAndChangesNothing) {
  TempDir dir;
  WriteFile("data.txt", "old\r\n");
  ::chmod("data.txt", 0444);
  const std::string want = sj("ファイル data.txt を作成できません");
  AsNobody([&](Checks& c) {
    const LineList list = LineList::FromBytes("new\r\n");
    CHECK_EQ(c, FileErrorMessage([&] { list.Save("data.txt"); }), want);
  });
  EXPECT_EQ(ReadFile("data.txt"), "old\r\n");

  fs::create_directory("guest.txt");
  const LineList list = LineList::FromBytes("x");
  EXPECT_EQ(FileErrorMessage([&] { list.Save("guest.txt"); }), sj("ファイル guest.txt を作成できません"));
  EXPECT_TRUE(fs::is_directory("guest.txt"));
  EXPECT_EQ(Entries().size(), 2u);  // no temporary left
}

// A write that fails part-way (the file-size limit gives a real EFBIG) ends
// in the write error, leaves the old file whole, and the next save works.
TEST(LineFiles, FailedWriteKeepsTheOldFileWhole) {
  TempDir dir;
  const std::string old = "old prompt\r\nold reply\r\n";
  WriteFile("data.txt", old);
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "prompt " + std::to_string(i) + "\r\nreply\r\n";

  // The limit cuts the new text in the middle, or just before its end.
  for (const std::size_t limit : {std::size_t{4096}, big.size() - 3}) {
    SCOPED_TRACE(limit);
    InChild([&](Checks& c) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
      const LineList list = LineList::FromBytes(big);
      bool failed = false;
      try {
        list.Save("data.txt");
      } catch (const FileError& e) {
        failed = true;
        CHECK(c, e.kind() == FileError::Kind::Write);
        CHECK_EQ(c, e.message(), sj("ストリームへの書き込みエラー"));
      }
      CHECK(c, failed);
    });
    EXPECT_EQ(ReadFile("data.txt"), old);
    EXPECT_EQ(Entries().size(), 1u);
  }

  LineList::FromBytes(big).Save("data.txt");
  EXPECT_EQ(ReadFile("data.txt"), big);
}

TEST(LineFiles, SaveKeepsASymbolicLinkAndThePermissions) {
  TempDir dir;
  fs::create_directory("store");
  WriteFile("store/dict.txt", "old\r\n");
  ::chmod("store/dict.txt", 0640);
  fs::create_symlink("store/dict.txt", "data.txt");

  LineList list = LineList::Load("data.txt");
  list.Append("new");
  list.Save("data.txt");

  EXPECT_TRUE(fs::is_symlink("data.txt"));
  EXPECT_EQ(fs::read_symlink("data.txt"), "store/dict.txt");
  EXPECT_EQ(ReadFile("store/dict.txt"), "old\r\nnew\r\n");
  struct stat st {};
  ASSERT_EQ(::stat("store/dict.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A plain file keeps its permissions too.
  WriteFile("hitori.txt", "a\r\n");
  ::chmod("hitori.txt", 0604);
  LineList::Load("hitori.txt").Save("hitori.txt");
  ASSERT_EQ(::stat("hitori.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST(LineFiles, SaveWritesTheTextExactlyAndEmptyGivesAnEmptyFile) {
  TempDir dir;
  const std::string bytes = "a\0b\r\n\x82\r\r\nbroken\xFF\xFC"s;
  WriteFile("data.txt", bytes);
  LineList::Load("data.txt").Save("guest.txt");
  EXPECT_EQ(ReadFile("guest.txt"), bytes);
  LineList::FromBytes("").Save("guest.txt");
  EXPECT_EQ(ReadFile("guest.txt"), "");
  EXPECT_TRUE(Exists("guest.txt"));
}

TEST(LineFiles, ListsAreCountedAndMovedListsReadEmpty) {
  const long before = LineList::InstanceCount();
  {
    LineList a = LineList::FromBytes("p\r\nr\r\n");
    EXPECT_EQ(a.ReadLine(1), "r");
    LineList b = std::move(a);
    EXPECT_EQ(LineList::InstanceCount(), before + 2);
    EXPECT_EQ(b.ReadLine(1), "r");
    EXPECT_EQ(a.ReadLine(0), "");  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  }
  EXPECT_EQ(LineList::InstanceCount(), before);
}

}  // namespace
}  // namespace mirufe::testing
