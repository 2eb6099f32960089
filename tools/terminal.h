#pragma once
// Her CP932 texts in the terminal's encoding and back, for the command-line
// tools: the encoding the locale names (LC_ALL, LC_CTYPE, LANG), with UTF-8
// where it names none beyond ASCII (the C and POSIX locales).
#include <optional>
#include <string>
#include <string_view>

namespace mirufe {

class Terminal {
 public:
  // Reads the locale's encoding (calls setlocale(LC_CTYPE, "")).
  Terminal();
  // The encoding's name as iconv knows it, "UTF-8" for the default.
  const std::string& Encoding() const { return encoding_; }
  // A text of hers as the terminal shows it: never fails; a byte that is no
  // CP932 character shows as U+FFFD (or "?" where the encoding has none),
  // and so does a character the encoding cannot show.
  std::string Show(std::string_view cp932) const;
  // What the user typed, as CP932; nullopt when a character has no place in
  // CP932 (or the text is not in the terminal's encoding).
  std::optional<std::string> Read(std::string_view typed) const;

 private:
  std::string encoding_;
  bool utf8_ = true;
};

}  // namespace mirufe
