#include "tools/mirufe_dict/escape.h"

#include <cstdio>

#include "encoding/charset.h"
#include "encoding/shiftjis.h"

namespace mirufe::dict {
namespace {

const char kHex[] = "0123456789ABCDEF";

void AppendByte(std::string& out, unsigned char b) {
  const char esc[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
  out.append(esc, 4);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string CodePointName(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// Appends the characters of `line` from `at`, up to `limit` of them; returns
// where it stopped.
std::size_t AppendChars(std::string& out, std::string_view line, std::size_t at, std::size_t limit) {
  const char* const p = line.data();
  const std::size_t n = line.size();
  for (std::size_t count = 0; at < n && count < limit; ++count) {
    const auto b = static_cast<unsigned char>(p[at]);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      // Plain ASCII, the common case, a run at a time.
      std::size_t end = at + 1;
      while (end < n && count + (end - at) < limit) {
        const auto c = static_cast<unsigned char>(p[end]);
        if (c < 0x20 || c >= 0x7F || c == '\\') break;
        ++end;
      }
      count += end - at - 1;
      out.append(p + at, end - at);
      at = end;
      continue;
    }
    if (b < 0x80) {
      if (b == '\\') {
        out += "\\\\";
      } else if (b == '\t') {
        out += "\\t";
      } else {
        AppendByte(out, b);
      }
      ++at;
      continue;
    }
    const std::size_t size = IsLeadByte(b) && at + 1 < n ? 2 : 1;
    const Cp932Chars::Decoded& d = Cp932Chars::Decode(p + at, size);
    if (d.size != 0 && d.exact) {
      out.append(d.utf8, d.size);
    } else {
      for (std::size_t k = 0; k < size; ++k) AppendByte(out, static_cast<unsigned char>(p[at + k]));
    }
    at += size;
  }
  return at;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view line) {
  if (line.empty()) {
    out += "\\e";
    return;
  }
  AppendChars(out, line, 0, static_cast<std::size_t>(-1));
}

std::string Shown(std::string_view line, std::size_t max) {
  std::string out;
  if (line.empty()) return out;
  if (AppendChars(out, line, 0, max) < line.size()) out += "...";
  return out;
}

std::size_t ColumnOf(std::string_view line, std::size_t at) {
  std::size_t column = 1;
  for (std::size_t i = 0; i < at && i < line.size(); ++column) {
    i += IsLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size() ? 2 : 1;
  }
  return column;
}

FieldResult Unescape(std::string_view field, std::size_t column, bool breakAfter, std::string& out) {
  FieldResult r;
  if (field == "\\e") {
    r.emptyLine = true;
    return r;
  }
  const auto refuse = [&](std::size_t col, std::string why) {
    r.ok = false;
    r.column = col;
    r.why = std::move(why);
    return r;
  };
  if (field.empty()) return refuse(column, "empty (an empty line there would end what she reads; write \\e for one)");
  // Every byte is put through the rule her reader goes by: a CR or LF that
  // starts a character would split the line in her file.
  bool second = false;  // the next byte is the second of a character
  std::size_t leadColumn = 0;
  const auto put = [&](unsigned char b, std::size_t col) -> bool {
    if (second) {
      second = false;
    } else if (b == '\r' || b == '\n') {
      return false;
    } else if (IsLeadByte(b)) {
      second = true;
      leadColumn = col;
    }
    out += static_cast<char>(b);
    return true;
  };
  std::size_t at = 0;
  std::size_t col = column;
  while (at < field.size()) {
    // Plain ASCII, the common case, a run at a time: it is stored as it is.
    if (!second) {
      std::size_t end = at;
      while (end < field.size()) {
        const auto b = static_cast<unsigned char>(field[end]);
        if (b < 0x20 || b >= 0x7F || b == '\\') break;
        ++end;
      }
      if (end != at) {
        out.append(field.data() + at, end - at);
        col += end - at;
        at = end;
        continue;
      }
    }
    const std::size_t from = at;
    const std::optional<char32_t> c = NextUtf8(field, at);
    if (!c) return refuse(col, "not UTF-8 (byte " + std::string(1, kHex[static_cast<unsigned char>(field[from]) >> 4]) +
                                   kHex[static_cast<unsigned char>(field[from]) & 15] + ")");
    if (*c == '\\') {
      const char e = at < field.size() ? field[at] : '\0';
      if (e == '\\' || e == 't') {
        ++at;
        put(e == 't' ? '\t' : '\\', col);
      } else if (e == 'x' && at + 2 < field.size() && HexValue(field[at + 1]) >= 0 &&
                 HexValue(field[at + 2]) >= 0) {
        const int hi = HexValue(field[at + 1]);
        const int lo = HexValue(field[at + 2]);
        at += 3;
        const auto b = static_cast<unsigned char>(hi * 16 + lo);
        if (!put(b, col)) {
          return refuse(col, std::string("\\x") + kHex[b >> 4] + kHex[b & 15] +
                                 " here would be a line break in her file (only the second byte of a "
                                 "character may be one)");
        }
      } else if (e == 'e') {
        return refuse(col, "\\e stands for a whole empty line and cannot be part of a text");
      } else {
        // Any other backslash is itself, as in a kaomoji.
        put('\\', col);
      }
      col += at - from;  // an escape is all ASCII
      continue;
    }
    if (*c == '\t') return refuse(col, "a tab inside a field (write \\t for one)");
    if (*c == '\r' || *c == '\n') return refuse(col, "a line break inside a field");
    char bytes[2];
    const std::size_t n = Cp932Chars::Encode(*c, bytes);
    if (n == 0) {
      return refuse(col, "\"" + std::string(field.substr(from, at - from)) + "\" (" + CodePointName(*c) +
                             ") cannot be stored in CP932");
    }
    // A character CP932 stores is whole: it leaves no second byte owed,
    // unless an escaped lead byte before it takes its first byte.
    for (std::size_t k = 0; k < n; ++k) put(static_cast<unsigned char>(bytes[k]), col);
    ++col;
  }
  if (second && breakAfter) {
    return refuse(leadColumn,
                  "the text ends in half a character: her file's line break after it would be read as its "
                  "second byte");
  }
  return r;
}

}  // namespace mirufe::dict
