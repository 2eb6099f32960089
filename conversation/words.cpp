#include "conversation/words.h"

#include "generated/texts.h"

namespace mirufe {
namespace {

constexpr std::string_view kFortunes[10] = {
    texts::kFortune0, texts::kFortune1, texts::kFortune2, texts::kFortune3, texts::kFortune4,
    texts::kFortune5, texts::kFortune6, texts::kFortune7, texts::kFortune8, texts::kFortune9,
};

constexpr struct {
  BuiltInWord word;
  std::string_view text;
} kWords[] = {
    {BuiltInWord::kFarewell, texts::kWordFarewell}, {BuiltInWord::kTime, texts::kWordTime},
    {BuiltInWord::kHide, texts::kWordHide},         {BuiltInWord::kRestart, texts::kWordRestart},
    {BuiltInWord::kPowerOff, texts::kWordPowerOff}, {BuiltInWord::kFortune, texts::kWordFortune},
};

}  // namespace

BuiltInWord FindBuiltInWord(std::string_view input) {
  for (const auto& w : kWords) {
    if (input == w.text) return w.word;
  }
  return BuiltInWord::kNone;
}

std::string_view BuiltInWordText(BuiltInWord word) {
  for (const auto& w : kWords) {
    if (word == w.word) return w.text;
  }
  return {};
}

std::string_view FortuneText(int drawMod10) { return kFortunes[drawMod10]; }

}  // namespace mirufe
