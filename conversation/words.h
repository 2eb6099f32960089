#pragma once
// Her built-in words: typed alone, each is answered at once and never
// looked up in her dictionary. Talk carries them out; the command-line
// tools tell what she would do, and warn of a reply that is one of them.
#include <string_view>

namespace mirufe {

enum class BuiltInWord { kNone, kFarewell, kTime, kHide, kRestart, kPowerOff, kFortune };

// Which word the whole input is, compared byte for byte.
BuiltInWord FindBuiltInWord(std::string_view input);

// The word itself (CP932), for each but kNone.
std::string_view BuiltInWordText(BuiltInWord word);

// The fortune for a draw taken modulo 10.
std::string_view FortuneText(int drawMod10);

}  // namespace mirufe
