#pragma once
// Her lines as UTF-8 text and back, exactly. A CP932 line becomes UTF-8
// with these escapes, so that any line, broken bytes and all, comes back
// byte for byte:
//   \\    a backslash
//   \t    a tab
//   \xHH  one byte: one that is no CP932 character, a control byte (NUL,
//         CR, ...), or a byte of a character stored in the rarer of the two
//         codes CP932 has for it
//   \e    alone: an empty line
// Any other backslash (one before another character, or \x without two hex
// digits after it) is read as itself, so kaomoji like \(^o^)/ come in as
// typed.
#include <cstddef>
#include <string>
#include <string_view>

namespace mirufe::dict {

// Appends the line's UTF-8 form with its escapes ("\e" for the empty line).
void AppendEscaped(std::string& out, std::string_view line);

// A line shown in a message: its UTF-8 form with escapes, cut after about
// `max` characters with "..." added.
std::string Shown(std::string_view line, std::size_t max = 40);

// The characters of a CP932 line before byte `at`, plus one: the column an
// editor shows for that byte.
std::size_t ColumnOf(std::string_view line, std::size_t at);

// Reads one escaped UTF-8 field back into CP932 bytes (appended to out).
// `column` is the field's first column in its source line; on a refusal,
// `column` is where the fault is and `why` says what it is. `breakAfter`:
// a line break follows the field in her file, so it must not end in half
// a character.
struct FieldResult {
  bool ok = true;
  bool emptyLine = false;  // the field was "\e"
  std::size_t column = 0;
  std::string why;
};
FieldResult Unescape(std::string_view field, std::size_t column, bool breakAfter, std::string& out);

}  // namespace mirufe::dict
