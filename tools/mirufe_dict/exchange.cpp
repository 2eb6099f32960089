#include "tools/mirufe_dict/exchange.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "encoding/charset.h"
#include "encoding/shiftjis.h"
#include "linefiles/linelist.h"
#include "linefiles/open.h"
#include "linefiles/wholelines.h"
#include "tools/mirufe_dict/escape.h"

namespace mirufe::dict {
namespace {

// Code points in a UTF-8 text (each byte that does not continue one).
std::size_t Characters(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool HasNonAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::string ReadWhole(const std::string& fileName) {
  std::size_t size = 0;
  const int fd = OpenLineFile(fileName, size);
  std::string bytes;
  std::size_t have = 0;
  try {
    bytes.resize(size);
    for (;;) {
      if (have == bytes.size()) bytes.resize(have + (std::size_t{1} << 16));
      const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw FileOpenError(fileName);
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
      // The file may grow while it is read.
      if (have > LineList::kCapacity) throw CapacityError();
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  bytes.resize(have);
  return bytes;
}

// Whether every character, read as her reader reads them, is CP932.
bool IsCp932(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
      ++i;
    } else if (IsLeadByte(b) && i + 1 < s.size() && Cp932Chars::IsPair(b, static_cast<unsigned char>(s[i + 1]))) {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

namespace {

bool IsJapaneseText(std::string_view utf8) {
  static constexpr struct {
    char32_t from, to;
  } kRanges[] = {
      {0x2010, 0x2027}, {0x2030, 0x205E}, {0x2190, 0x22FF}, {0x2500, 0x26FF}, {0x3000, 0x30FF},
      {0x31F0, 0x31FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xFF00, 0xFFEF},
  };
  for (std::size_t at = 0; at < utf8.size();) {
    const std::optional<char32_t> c = NextUtf8(utf8, at);
    if (!c) return false;
    if (*c < 0x80) continue;
    bool in = false;
    for (const auto& r : kRanges) in = in || (*c >= r.from && *c <= r.to);
    if (!in) return false;
  }
  return true;
}

}  // namespace

LineCode CodeOfLine(std::string_view line) {
  if (!HasNonAscii(line) || !IsUtf8(line)) return LineCode::kCp932;
  if (!IsCp932(line)) return LineCode::kUtf8;
  return IsJapaneseText(line) ? LineCode::kEither : LineCode::kCp932;
}

bool FindUtf8Lines(std::string_view bytes, Utf8Lines& out) {
  constexpr std::size_t kShown = 20;
  struct Piece {
    std::string_view text, brk;
    LineCode code;
  };
  std::vector<Piece> pieces;
  bool certain = false;
  for (std::size_t at = 0; at <= bytes.size();) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = bytes.size();
    const std::size_t brk = end == bytes.size() ? 0 : bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    const std::string_view text = bytes.substr(at, end - at);
    const LineCode code = CodeOfLine(text);
    certain = certain || code == LineCode::kUtf8;
    pieces.push_back({text, bytes.substr(end, brk), code});
    if (brk == 0) break;
    at = end + brk;
  }
  if (!certain) return false;
  out = {};
  out.text.reserve(bytes.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (p.code == LineCode::kCp932) {
      out.text += p.text;
    } else {
      std::vector<SourceMessage> refused;
      out.text += Utf8FileToCp932(p.text, refused);
      for (SourceMessage& m : refused) {
        m.line = i + 1;
        out.refusals.push_back(std::move(m));
      }
      out.lines.push_back(i + 1);
      if (out.shown.size() < kShown) out.shown.emplace_back(p.text.starts_with("\xEF\xBB\xBF") ? p.text.substr(3) : p.text);
    }
    out.text += p.brk;
  }
  return true;
}

bool IsUtf8File(std::string_view bytes) { return HasNonAscii(bytes) && IsUtf8(bytes) && !IsCp932(bytes); }

std::string Utf8FileToCp932(std::string_view utf8, std::vector<SourceMessage>& refusals) {
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  std::string out;
  out.reserve(utf8.size());
  std::size_t line = 1, column = 1;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t from = at;
    const std::optional<char32_t> c = NextUtf8(utf8, at);
    if (!c) {
      refusals.push_back({line, column, "not UTF-8"});
      return out;
    }
    char bytes[2];
    const std::size_t n = Cp932Chars::Encode(*c, bytes);
    if (n != 0) {
      out.append(bytes, n);
    } else if (refusals.size() < 100) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
      refusals.push_back(
          {line, column, "「" + std::string(utf8.substr(from, at - from)) + "」 (" + code + ") cannot be stored in CP932"});
    }
    // Lines as an editor counts them: LF, CR LF or CR.
    if (*c == '\n' || (*c == '\r' && (at >= utf8.size() || utf8[at] != '\n'))) {
      ++line;
      column = 1;
    } else if (*c != '\r') {
      ++column;
    }
  }
  return out;
}

bool Export(const std::string& fileName, Layout layout, std::FILE* out) {
  WholeLineStream stream(fileName);
  constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  std::string buf;
  buf.reserve(kFlushAt + 4096);
  bool ok = true;
  std::string_view line;
  WholeLineStream::Break after;
  std::size_t i = 0;
  bool endsInBreak = false;
  while (stream.Next(line, after)) {
    if (after == WholeLineStream::Break::kEnd && line.empty()) {
      endsInBreak = i != 0;  // the piece after a final break
      break;
    }
    // What comes between this line and the one before: a tab after a
    // prompt, a line break after anything else.
    if (i != 0) buf += layout == Layout::kPairs && (i - 1) % 2 == 0 ? '\t' : '\n';
    AppendEscaped(buf, line);
    ++i;
    if (after == WholeLineStream::Break::kEnd) break;  // a last line without a break
    if (buf.size() >= kFlushAt) {
      ok = ok && std::fwrite(buf.data(), 1, buf.size(), out) == buf.size();
      buf.clear();
    }
  }
  if (endsInBreak) buf += '\n';
  ok = ok && std::fwrite(buf.data(), 1, buf.size(), out) == buf.size();
  return std::fflush(out) == 0 && ok;
}

ParsedSource ParseSource(std::string_view utf8, Layout layout, bool append) {
  ParsedSource r;
  // A byte order mark, as some editors write first, is no text.
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  const bool finalBreak = !utf8.empty() && utf8.back() == '\n';
  if (finalBreak) utf8.remove_suffix(1);
  r.text.reserve(utf8.size() + utf8.size() / 8 + 2);
  const bool pairs = layout == Layout::kPairs;
  std::size_t number = 0;
  bool more = !utf8.empty() || finalBreak;
  while (more) {
    ++number;
    const std::size_t nl = utf8.find('\n');
    std::string_view line = utf8.substr(0, nl);
    more = nl != std::string_view::npos;
    utf8.remove_prefix(more ? nl + 1 : utf8.size());
    // CR LF breaks, as a Windows editor writes them.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool last = !more;
    // Lines added as Teach adds them always get a break after them (or
    // lose a half character at their end).
    const bool breakAfter = !last || finalBreak || append;
    const auto error = [&](std::size_t column, std::string text) {
      r.errors.push_back({number, column, std::move(text)});
    };
    if (line.empty()) {
      error(1, "an empty line (write \\e for an empty line in her file)");
      continue;
    }
    const auto field = [&](std::string_view text, std::size_t column, bool brk, const char* side) {
      const FieldResult f = Unescape(text, column, brk, r.text);
      if (!f.ok) {
        error(f.column, std::string(side) + f.why);
      } else if (f.emptyLine && append) {
        error(column, std::string(side) + "an empty line cannot be added: it would hide everything after it");
      }
      // An empty line is a line only with its break after it.
      if (brk || f.emptyLine) r.text += "\r\n";
      ++r.lines;
    };
    if (!pairs) {
      field(line, 1, breakAfter, "");
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      if (!last) {
        error(Characters(line) + 1, "no tab: the reply is missing (a pair is prompt, tab, reply)");
      } else if (append) {
        error(Characters(line) + 1, "a prompt without a reply cannot be added: she is taught whole pairs");
      } else {
        field(line, 1, breakAfter, "prompt: ");
        r.warnings.push_back({number, Characters(line) + 1,
                              "a prompt without a reply: she will answer it with nothing, and the next pair "
                              "taught would put its question on a reply line"});
      }
      continue;
    }
    const std::string_view prompt = line.substr(0, tab);
    field(prompt, 1, true, "prompt: ");
    field(line.substr(tab + 1), Characters(prompt) + 2, breakAfter, "reply: ");
  }
  return r;
}

}  // namespace mirufe::dict
