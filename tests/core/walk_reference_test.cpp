// Talk's three walks on random dictionaries against a plain reading of the
// rules over a loaded list: the same reply or the same request to be
// taught, and the same number of draws. Inputs of one to 80 bytes, so each
// way of comparing is taken, over a small alphabet so windows and prompt
// matches happen often.
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/form.h"
#include "conversation/lookup.h"
#include "linefiles/linelist.h"
#include "linefiles/linestream.h"
#include "support/reference.h"
#include "support/scan_paths.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

MIRUFE_ON_EVERY_SCAN_PATH(TalkWalksOnEveryPath);

TEST_P(TalkWalksOnEveryPath, AgreeWithAPlainReadingOnRandomDictionaries) {
  const char* pieces[] = {"a", "b", "\x82\xa0", "\x82\xa2", "\x81\x42", "\x81\x49", "\x81\x48"};
  std::mt19937 rng(20240);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const auto word = [&](int most) {
      std::string w;
      for (int k = 1 + static_cast<int>(rng() % most); k > 0; --k) w += pieces[rng() % 7];
      return w;
    };
    // Mostly short inputs, every fifth one up to 80 bytes.
    std::string input = word(round % 5 == 0 ? 40 : 6);
    if (round % 5 != 0 && input.size() > 12) input.resize(12);
    std::string text;
    for (int pairs = 1 + static_cast<int>(rng() % 40); pairs > 0; --pairs) {
      // Now and then the input itself, with or without a mark.
      text += (rng() % 8 == 0 ? input + (rng() % 2 ? "\x81\x42" : "") : word(8)) + "\r\n";
      text += "reply " + std::to_string(pairs) + "\r\n";
    }
    const int mode = 1 + static_cast<int>(rng() % 3);
    const std::int64_t seconds = 1000 + static_cast<std::int64_t>(rng() % 100000);

    World w;
    WriteFile("data.txt", text);
    w.clock.seconds = seconds;
    w.f().strongBoke.Checked = mode == 1;
    w.f().mildBoke.Checked = mode == 2;
    w.f().noBoke.Checked = mode == 3;
    w.f().inputLine.Text = input;
    w.Run([&] { w.f().Talk(); });

    const reference::TalkOutcome want = reference::Talk(LineList::FromBytes(text), input, mode, seconds);
    if (want.found) {
      EXPECT_EQ(w.f().speech.Caption, want.reply);
      EXPECT_TRUE(w.f().talkButton.Enabled);
    } else {
      EXPECT_FALSE(w.f().talkButton.Enabled);
      EXPECT_EQ(w.f().pendingQuestion.Text, input);
    }
    EXPECT_EQ(w.f().RandomGenerator().State(), want.state);
  }
}

// The no-boke and mild walks pass over whole blocks of lines that cannot
// matter: the prompt that does (the input, with a mark, a line sharing
// bytes with it, or an empty line that ends the walk first) put on every
// position around a chunk boundary, after lines with every kind of break,
// lines that start like the input, lines longer than a line is read, and
// CRs and LFs that are second bytes.
TEST_P(TalkWalksOnEveryPath, WalksAgreeAroundTheChunkBoundary) {
  TempDir dir;
  std::mt19937 rng(31);
  constexpr std::size_t kChunk = LineStream::kChunk;
  // A short input, one longer than a block, and one in katakana that the
  // lines around it share no byte with.
  const std::string inputs[] = {"\x82\xbb\x82\xcc", std::string(25, 'a') + "\x82\xbb\x82\xcc" + std::string(60, 'b'),
                                "\x83\x7e\x83\x8b\x83\x74"};
  for (const std::string& input : inputs) {
    const std::string lines[] = {
        input + "x",  input + "\x81\x42\x81\x42", "\x82\xbb", input.substr(0, 3), "ab", "\x82\r", "\x82\n",
        input + "\x82", "\x82\x82\x82\xbb",           "zz",       input.substr(0, input.size() - 1) + "c",
        "\xe0\x40\x82\xa0", "\x82\xa0\x82\xa2\x82\xa4", "q", std::string(5000, 'y'),
    };
    const std::string breaks[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
    const std::string targets[] = {input, input + "\x81\x48", "", input + "\x81", input.substr(0, 2)};
    for (const std::string& target : targets) {
      for (std::size_t at = kChunk - 160; at <= kChunk + 80; at += 5) {
        SCOPED_TRACE(::testing::PrintToString(target) + " at " + std::to_string(at));
        std::string text;
        while (text.size() + 5300 < at) {
          // Mostly lines that share nothing with the input.
          const std::size_t pick = rng() % 3 == 0 ? rng() % std::size(lines) : 11 + rng() % 3;
          text += lines[pick] + breaks[rng() % std::size(breaks)];
        }
        text += std::string(at - text.size() - 2, 'z') + "\r\n";
        text += target;
        if (rng() % 4 != 0) text += "\r\nthe reply\r\n" + input + "\r\nafter";
        WriteFile("data.txt", text);
        for (const int mode : {2, 3}) {
          const reference::TalkOutcome want = reference::Talk(LineList::FromBytes(text), input, mode, 1000);
          LineStream stream("data.txt");
          Random random;
          random.Reseed(1000);
          const Reply got = FindReply(stream, input, mode == 2 ? Boke::Mild : Boke::None, random);
          EXPECT_EQ(got.found, want.found) << "mode " << mode;
          if (want.found) {
            EXPECT_EQ(got.line, want.reply) << "mode " << mode;
          }
          EXPECT_EQ(random.State(), want.state) << "mode " << mode;
        }
      }
    }
  }
}

// The mild walk passes over lines up to near the end of the file and reads
// the rest one by one: the draws it owes and its reply, for every length of
// that rest, the file ending in a prompt, a reply or a break.
TEST_P(TalkWalksOnEveryPath, MildWalkAgreesNearTheEndOfTheFile) {
  TempDir dir;
  const std::string input = "\x83\x7e\x83\x8b";  // shares no byte with the lines before the end
  std::string body;
  for (int k = 0; body.size() < 3000; ++k) body += (k % 3 == 0 ? "q\x82\xa0" : "yyyy") + std::string(k % 5, 'y') + "\r\n";
  const std::string ends[] = {"", "\r\n", input, input + "\r\nits reply", "z\r\n" + input + "\r\n"};
  for (std::size_t pad = 0; pad < 200; ++pad) {
    for (const std::string& end : ends) {
      SCOPED_TRACE(::testing::PrintToString(end) + " after " + std::to_string(pad));
      // One line more at the start now and then, so each line is a prompt
      // in some files and a reply in others.
      const std::string text = (pad % 3 == 0 ? "yyy\r\n" : "") + body + std::string(pad, 'y') + "\r\n" + end;
      WriteFile("data.txt", text);
      const reference::TalkOutcome want = reference::Talk(LineList::FromBytes(text), input, 2, 1000);
      LineStream stream("data.txt");
      Random random;
      random.Reseed(1000);
      const Reply got = FindReply(stream, input, Boke::Mild, random);
      EXPECT_EQ(got.found, want.found);
      if (want.found) {
        EXPECT_EQ(got.line, want.reply);
      }
      EXPECT_EQ(random.State(), want.state);
    }
  }
}

}  // namespace
}  // namespace mirufe::testing
