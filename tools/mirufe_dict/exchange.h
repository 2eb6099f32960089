#pragma once
// A dictionary as UTF-8 text and back: export writes the pairs (or the
// lines) with the escapes of escape.h, import reads such text and refuses,
// before anything is written, whatever her file could not hold as written.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mirufe_dict/check.h"

namespace mirufe::dict {

// Writes the file's lines to out: with kPairs a prompt, a tab and its reply
// on each line (a last prompt without a reply alone), with kLines one line
// each. The text ends in a line break exactly when the file does. Throws
// FileError as LineList::Load would; false when out could not be written.
bool Export(const std::string& fileName, Layout layout, std::FILE* out);

// Something in the source, at its line and column (from 1).
struct SourceMessage {
  std::size_t line, column;
  std::string text;
};

struct ParsedSource {
  // The file's text: the lines, each but an unbroken last one ended by CR LF.
  std::string text;
  std::size_t lines = 0;
  std::vector<SourceMessage> errors;
  std::vector<SourceMessage> warnings;
};

// All the bytes of a line file, as they are. Throws FileError as
// LineList::Load would.
std::string ReadWhole(const std::string& fileName);

// Whether every character, read as her reader reads them, is CP932.
bool IsCp932(std::string_view s);

// How one line of a CP932 file is taken where a UTF-8 editor may have
// saved some of its lines: kUtf8 when it is UTF-8 and not CP932; kEither
// when it is both and, read as UTF-8, is all Japanese text (ASCII, kana,
// kanji, full-width forms, Japanese punctuation and common symbols), which
// a UTF-8 line of Japanese nearly always is and a CP932 line nearly never:
// UTF-8 in a file that has kUtf8 lines, CP932 in one that has none.
enum class LineCode { kCp932, kUtf8, kEither };
LineCode CodeOfLine(std::string_view line);

// A CP932 file some of whose lines a UTF-8 editor saved, with the lines
// CodeOfLine takes as UTF-8 converted to CP932 and every other byte kept.
// Lines are split as an editor shows them, at every CR LF, LF or CR: her
// reader lets a byte that is a CP932 lead byte take the break after it, and
// UTF-8 text often ends a line in such a byte, so she would read two lines
// as one. A character CP932 cannot store is left out and named in
// `refusals`. False, with nothing set, when no line is certainly UTF-8.
struct Utf8Lines {
  std::string text;
  std::vector<std::size_t> lines;  // the lines converted, from 1
  std::vector<std::string> shown;  // the first of them, as UTF-8 text
  std::vector<SourceMessage> refusals;
};
bool FindUtf8Lines(std::string_view bytes, Utf8Lines& out);

// A whole file saved as UTF-8 where CP932 belongs: well-formed UTF-8 with
// characters beyond ASCII, which her reader does not read as CP932.
bool IsUtf8File(std::string_view bytes);
// Its CP932 form, without the byte order mark some editors put first. A
// character CP932 cannot store is left out and named in `refusals` with its
// line and column, as an editor counts them.
std::string Utf8FileToCp932(std::string_view utf8, std::vector<SourceMessage>& refusals);

// Reads exported text. With `append`, only what Teach could add (whole
// pairs, no empty line) is taken.
ParsedSource ParseSource(std::string_view utf8, Layout layout, bool append);

}  // namespace mirufe::dict
