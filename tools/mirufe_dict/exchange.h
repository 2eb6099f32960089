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
