#pragma once
// What the user sees of a conversation, as one value: the speech line, the
// rank, the input line, the pending question, the three conversation
// buttons, whether the mouth is moving and what the idle cycle will do
// next (idleTimer's interval). A failing comparison prints both values whole,
// with the texts in UTF-8, so one row of a table shows one diff.
#include <cstdint>
#include <ostream>
#include <string>

#include "app/form.h"

namespace mirufe::testing {

struct Visible {
  std::string speech{};   // speech, CP932
  std::string rank{};     // rank
  std::string input{};    // inputLine
  std::string pending{};  // pendingQuestion, the question waiting for its answer
  bool talk = true;     // talkButton
  bool teach = false;   // teachButton
  bool dontTeach = false;  // dontTeachButton
  bool mouth = false;   // mouthFlapTimer on
  std::uint32_t idle = 3000;  // idleTimer's interval

  static Visible Of(const Persona& f);
  // The same with the buttons of a question waiting for its answer (Talk
  // off, Teach and Don't teach on), or of none (the other way round).
  Visible Asking() const;
  Visible NotAsking() const;

  bool operator==(const Visible&) const = default;
};

void PrintTo(const Visible& v, std::ostream* os);

}  // namespace mirufe::testing
