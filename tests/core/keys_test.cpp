// Enter and Escape in the input line: which handler runs for which buttons.
#include <gtest/gtest.h>

#include <string>

#include "support/visible.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

enum class Ran { Nothing, Talk, Teach, DontTeach };

struct Row {
  int key;
  bool b1, b2, b3;
  Ran expected;
};

TEST(InputLineKeys, RouteByTalkAndTeachEnabled) {
  const Row rows[] = {
      // Enter: Talk whenever it is enabled, even with Teach enabled too.
      {VK_RETURN, true, false, false, Ran::Talk},
      {VK_RETURN, true, true, true, Ran::Talk},
      {VK_RETURN, false, true, true, Ran::Teach},
      {VK_RETURN, false, true, false, Ran::Teach},
      {VK_RETURN, false, false, false, Ran::Nothing},
      {VK_RETURN, false, false, true, Ran::Nothing},  // Don't teach's flag is not read
      // Escape: Don't teach whatever the buttons say.
      {VK_ESCAPE, true, false, false, Ran::DontTeach},
      {VK_ESCAPE, false, true, true, Ran::DontTeach},
      {VK_ESCAPE, false, false, false, Ran::DontTeach},
      // Anything else only edits the text.
      {'A', true, false, false, Ran::Nothing},
      {'A', false, true, true, Ran::Nothing},
      {16, true, true, true, Ran::Nothing},   // Shift
      {229, true, true, true, Ran::Nothing},  // input-method processing
      {10, false, true, true, Ran::Nothing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "key " << row.key << " buttons " << row.b1 << row.b2
                                      << row.b3);
    World w;
    Persona& f = w.f();
    WriteFile("data.txt", "");  // Talk asks to be taught, Teach succeeds
    SetMode(f, 3);  // no boke: the lookup draws nothing
    f.talkButton.Enabled = row.b1;
    f.teachButton.Enabled = row.b2;
    f.dontTeachButton.Enabled = row.b3;
    f.pendingQuestion.Text = "q";
    f.inputLine.Text = "x";
    f.speech.Caption = "before";
    const Visible before = Visible::Of(f);
    w.Run([&] { f.OnInputKey(row.key); });
    EXPECT_TRUE(w.report.messages.empty());

    const std::string said = f.speech.Caption;
    Ran ran = Ran::Nothing;
    if (said == kTeachMe) ran = Ran::Talk;
    if (said == sj("解りました。")) ran = Ran::Teach;
    if (said == sj("聞かなかったことにしますね。")) ran = Ran::DontTeach;
    EXPECT_EQ(static_cast<int>(ran), static_cast<int>(row.expected)) << "said: " << said;
    EXPECT_EQ(f.TakeFocusRequests(), ran == Ran::Nothing ? 0 : 1);
    if (ran == Ran::Nothing) {
      EXPECT_EQ(Visible::Of(f), before);  // the input and the buttons as they were
      EXPECT_EQ(ReadFile("data.txt"), "");
    }
    if (ran == Ran::Teach) {
      EXPECT_EQ(ReadFile("data.txt"), "q\r\nx\r\n");
    }
  }
}

}  // namespace
}  // namespace mirufe::testing
