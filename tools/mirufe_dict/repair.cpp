#include "tools/mirufe_dict/repair.h"

#include <cstdio>
#include <optional>

#include "encoding/charset.h"
#include "encoding/shiftjis.h"
#include "linefiles/wholelines.h"
#include "tools/mirufe_dict/escape.h"

namespace mirufe::dict {
namespace {

std::string Num(std::size_t n) { return std::to_string(n); }
std::string Plural(std::size_t n, const char* one, const char* many) { return Num(n) + " " + (n == 1 ? one : many); }

std::string LineNumbers(const std::vector<std::size_t>& lines) {
  std::string s = lines.size() == 1 ? "line" : "lines";
  for (std::size_t k = 0; k < lines.size() && k < 10; ++k) s += (k == 0 ? " " : ", ") + Num(lines[k] + 1);
  if (lines.size() > 10) s += ", ...";
  return s;
}

}  // namespace

std::string RepairedName(const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1 ||
      (slash == std::string::npos && dot == 0)) {
    return fileName + ".repaired";
  }
  return fileName.substr(0, dot) + ".repaired" + fileName.substr(dot);
}

RepairResult Repair(std::string_view bytes, Layout layout) {
  RepairResult r;
  std::string converted;
  if (IsUtf8File(bytes)) {
    const bool bom = bytes.starts_with("\xEF\xBB\xBF");
    converted = Utf8FileToCp932(bytes, r.refusals);
    if (!r.refusals.empty()) return r;
    r.changes.push_back(std::string("converted from UTF-8 to CP932") +
                        (bom ? ", without the byte order mark UTF-8 editors put first" : ""));
    bytes = converted;
  } else if (Utf8Lines mixed; FindUtf8Lines(bytes, mixed)) {
    // Lines a UTF-8 editor saved into a CP932 file, each converted alone.
    r.refusals = std::move(mixed.refusals);
    if (!r.refusals.empty()) return r;
    std::vector<std::size_t> numbers;
    for (const std::size_t n : mixed.lines) numbers.push_back(n - 1);
    r.changes.push_back("converted " + Plural(numbers.size(), "line", "lines") + " from UTF-8 to CP932 (" +
                        LineNumbers(numbers) + ")");
    converted = std::move(mixed.text);
    bytes = converted;
  }

  // The lines as she reads them, and the break after each.
  struct Line {
    std::string_view text;
    bool broken;  // a break follows
  };
  std::vector<Line> lines;
  std::size_t otherBreaks = 0;
  {
    WholeLineStream stream(WholeLineStream::InMemory{}, bytes);
    std::string_view line;
    WholeLineStream::Break after;
    while (stream.Next(line, after)) {
      if (after == WholeLineStream::Break::kEnd && line.empty()) break;
      lines.push_back({line, after != WholeLineStream::Break::kEnd});
      if (after == WholeLineStream::Break::kCr || after == WholeLineStream::Break::kLf) ++otherBreaks;
    }
  }
  if (otherBreaks != 0) r.changes.push_back("made " + Plural(otherBreaks, "line break", "line breaks") + " CR LF");

  // Runs of lines between empty lines. In a dictionary each run pairs up
  // from its first line; an odd run ends in a line that belongs to no pair.
  const bool pairs = layout == Layout::kPairs;
  std::vector<std::size_t> empties;
  std::vector<bool> keep(lines.size(), true);
  std::size_t runStart = 0;
  std::size_t revived = 0;  // lines after the first empty line that are read again
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    const bool gap = i < lines.size() && lines[i].text.empty();
    if (i < lines.size() && !gap) {
      if (!empties.empty()) ++revived;
      continue;
    }
    const std::size_t run = i - runStart;
    if (pairs && run % 2 != 0) {
      const std::size_t odd = i - 1;
      if (gap) {
        keep[odd] = false;
        if (!empties.empty()) --revived;
        r.leftOut.push_back({odd + 1, 1,
                             "「" + Shown(lines[odd].text) + "」 left out: an odd line before the empty line at line " +
                                 Num(i + 1) + ", so it has no pair; if it is a question, teach it again"});
      }
      // A last prompt with no reply, with nothing after it, stays: what
      // its reply was is not known.
    }
    if (gap) {
      empties.push_back(i);
      keep[i] = false;
    }
    runStart = i + 1;
  }
  if (!empties.empty()) {
    std::string change = "removed " + Plural(empties.size(), "empty line", "empty lines") + " (" + LineNumbers(empties) + ")";
    if (revived != 0) {
      change += ": the " + Plural(revived, "line", "lines") + " after " +
                (empties.size() == 1 ? "it " : "the first of them ") + (revived == 1 ? "is" : "are") + " read again";
    } else {
      change += ": what is taught from now on is read";
    }
    r.changes.push_back(change);
  }

  std::size_t size = 0;
  for (const Line& l : lines) size += l.text.size() + 2;
  r.text.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!keep[i]) continue;
    r.text += lines[i].text;
    if (lines[i].broken) r.text += "\r\n";
  }
  return r;
}

}  // namespace mirufe::dict
