#include "tools/mirufe_dict/check.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/form.h"
#include "conversation/lookup.h"
#include "generated/texts.h"
#include "linefiles/charset.h"
#include "linefiles/linelist.h"
#include "linefiles/wholelines.h"
#include "tools/mirufe_dict/escape.h"
#include "tools/mirufe_dict/exchange.h"

namespace mirufe::dict {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kListedBadLines = 20;  // lines of broken bytes listed one by one
constexpr std::uint64_t kBytesPerPair = 32;  // a short prompt and reply, for sizing

using Break = WholeLineStream::Break;

std::string Num(std::size_t n) { return std::to_string(n); }

std::string Plural(std::size_t n, const char* one, const char* many) { return Num(n) + " " + (n == 1 ? one : many); }

// The first byte of a character that is not CP932, or kNone; `count` gets
// how many such characters the line holds.
std::size_t FirstBadChar(std::string_view line, std::size_t& count) {
  const auto* const p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  std::size_t first = kNone;
  count = 0;
  std::size_t i = 0;
  while (i < n) {
    // Plain ASCII eight bytes at a time.
    while (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    bool ok;
    std::size_t size = 1;
    if (IsLeadByte(b)) {
      size = i + 1 < n ? 2 : 1;
      ok = size == 2 && Cp932Chars::IsPair(b, p[i + 1]);
    } else {
      ok = b >= 0xA1 && b <= 0xDF;
    }
    if (!ok) {
      if (first == kNone) first = i;
      ++count;
    }
    i += size;
  }
  return first;
}

bool HasNonAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::uint64_t Hash(std::string_view s) {
  constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t h = n * k1;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ (w * k2)) * k1;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = (h ^ (w * k2)) * k1;
  h ^= h >> 29;
  h *= k2;
  h ^= h >> 32;
  return h;
}

// The final marks an input may lack: 1, 2, 3 for "。", "！", "？", 0 for none.
int MarkAtEnd(std::string_view s) {
  if (s.size() < 2) return 0;
  const std::string_view tail = s.substr(s.size() - 2);
  if (tail == texts::kMarkMaru) return 1;
  if (tail == texts::kMarkExclaim) return 2;
  if (tail == texts::kMarkQuestion) return 3;
  return 0;
}

std::string_view MarkText(int mark) {
  return mark == 1 ? texts::kMarkMaru : mark == 2 ? texts::kMarkExclaim : texts::kMarkQuestion;
}

// A text without one final mark, if it has one.
std::string_view Base(std::string_view s) { return MarkAtEnd(s) != 0 ? s.substr(0, s.size() - 2) : s; }

// Which prompts were seen so far, by the text they are without a final
// mark: for each such text, whether it came bare and with which marks. Kept
// as 64-bit hashes, so it is small and fast; a repeat it reports may be a
// collision and is confirmed on the texts themselves afterwards.
//
// A large dictionary's table is far bigger than the caches, so each prompt
// is looked up a few prompts after its hashes are known and its slots were
// asked for: the lookups of several prompts then wait on memory together.
// They still happen in the order of the prompts.
class PromptSeen {
 public:
  static constexpr std::uint64_t kBare = 1;
  static constexpr std::uint64_t kMarks = 0xE;  // bit 1 << mark

  // `expected`: about how many prompts will come.
  explicit PromptSeen(std::size_t expected) {
    std::size_t size = 1024;
    while (size * 6 / 10 < expected) size *= 2;
    Allocate(size);
  }
  ~PromptSeen() { Free(); }
  PromptSeen(const PromptSeen&) = delete;
  PromptSeen& operator=(const PromptSeen&) = delete;

  static std::uint64_t Key(std::string_view text) {
    const std::uint64_t k = Hash(text) & ~std::uint64_t{0xF};
    return k != 0 ? k : 0x10;
  }

  // Adds the prompt of line `line`; calls repeat(line), in the order the
  // prompts came, for each whose every input is answered by a prompt added
  // before it.
  template <class F>
  void Add(std::string_view prompt, std::size_t line, F&& repeat) {
    Pending& p = ring_[head_++ % kDepth];
    p.line = line;
    p.mark = MarkAtEnd(prompt);
    if (p.mark == 0) {
      p.key = Key(prompt);
    } else {
      const std::string_view base = prompt.substr(0, prompt.size() - 2);
      p.key = Key(base);
      p.whole = Key(prompt);
      p.baseMark = MarkAtEnd(base);
      if (p.baseMark != 0) p.shorter = Key(base.substr(0, base.size() - 2));
      Prefetch(p.whole);
    }
    Prefetch(p.key);
    if (head_ - tail_ == kDepth) Process(ring_[tail_++ % kDepth], repeat);
  }

  // Looks up the prompts still waiting.
  template <class F>
  void Flush(F&& repeat) {
    while (tail_ != head_) Process(ring_[tail_++ % kDepth], repeat);
  }

 private:
  static constexpr std::size_t kDepth = 16;
  struct Pending {
    std::size_t line;
    std::uint64_t key;     // the prompt without its final mark
    std::uint64_t whole;   // with a mark: the whole prompt
    std::uint64_t shorter; // with two marks: the prompt without both
    int mark, baseMark;
  };

  template <class F>
  void Process(const Pending& p, F&& repeat) {
    if ((count_ + 1) * 10 > size_ * 7) Grow();
    bool covered;
    if (p.mark == 0) {
      // It answers only itself; so do the same text and the text with a
      // mark, when earlier.
      std::uint64_t& e = Slot(p.key);
      covered = (e & 0xF) != 0;
      e |= kBare;
    } else {
      std::uint64_t& e = Slot(p.key);
      const std::uint64_t bit = std::uint64_t{1} << p.mark;
      // The input with its mark: an earlier equal prompt, or one with a
      // second mark after it.
      const bool withMark = (e & bit) != 0 || (Find(p.whole) & kMarks) != 0;
      // The input without it: an earlier prompt that is that text, or that
      // text with any mark.
      bool withoutMark = (e & kMarks) != 0;
      if (!withoutMark) {
        withoutMark = p.baseMark == 0 ? (e & kBare) != 0 : (Find(p.shorter) & (std::uint64_t{1} << p.baseMark)) != 0;
      }
      e |= bit;
      covered = withMark && withoutMark;
    }
    if (covered) repeat(p.line);
  }

  void Prefetch(std::uint64_t key) const { __builtin_prefetch(&slots_[key >> shift_], 1); }

  // The entry for a key, made when missing.
  std::uint64_t& Slot(std::uint64_t key) {
    std::size_t i = key >> shift_;
    for (;;) {
      std::uint64_t& s = slots_[i];
      if (s == 0) {
        s = key;
        ++count_;
        return s;
      }
      if ((s & ~std::uint64_t{0xF}) == key) return s;
      i = (i + 1) & (size_ - 1);
    }
  }
  // The flags of a key, 0 when missing.
  std::uint64_t Find(std::uint64_t key) const {
    std::size_t i = key >> shift_;
    for (;;) {
      const std::uint64_t s = slots_[i];
      if (s == 0) return 0;
      if ((s & ~std::uint64_t{0xF}) == key) return s & 0xF;
      i = (i + 1) & (size_ - 1);
    }
  }

  // Zeroed memory straight from the system, in huge pages where it can:
  // nothing is written to make it, and a big table costs a few faults.
  void Allocate(std::size_t size) {
    const std::size_t bytes = size * sizeof(std::uint64_t);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    if (bytes >= (std::size_t{4} << 20)) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    slots_ = static_cast<std::uint64_t*>(p);
    size_ = size;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(size));
  }
  void Free() {
    if (slots_ != nullptr) ::munmap(slots_, size_ * sizeof(std::uint64_t));
  }
  void Grow() {
    std::uint64_t* const old = slots_;
    const std::size_t oldSize = size_;
    Allocate(size_ * 2);
    for (std::size_t k = 0; k < oldSize; ++k) {
      const std::uint64_t s = old[k];
      if (s == 0) continue;
      std::size_t i = s >> shift_;
      while (slots_[i] != 0) i = (i + 1) & (size_ - 1);
      slots_[i] = s;
    }
    ::munmap(old, oldSize * sizeof(std::uint64_t));
  }

  std::uint64_t* slots_ = nullptr;
  std::size_t size_ = 0;
  unsigned shift_ = 0;
  std::size_t count_ = 0;
  Pending ring_[kDepth] = {};
  std::size_t head_ = 0, tail_ = 0;
};

struct BadLine {
  std::size_t line, column, count;
  std::string bytes;  // the first bad character, escaped
  bool atEnd;
};

class Checker {
 public:
  // `size`: the file's size, for a first guess at its number of prompts.
  Checker(Layout layout, std::uint64_t size)
      : pairs_(layout == Layout::kPairs), seen_(pairs_ ? static_cast<std::size_t>(size / kBytesPerPair) : 0) {}

  void Line(std::string_view line, Break after) {
    if (after == Break::kEnd && line.empty()) return;  // the piece after a final break
    const std::size_t i = result_.lines++;
    if (after == Break::kCr || after == Break::kLf) {
      if (otherBreaks_++ == 0) {
        firstOtherBreak_ = i;
        firstOtherBreakColumn_ = ColumnOf(line, line.size());
        firstOtherBreakLf_ = after == Break::kLf;
      }
    }
    Encoding(line, i);
    if (stop_ == kNone) {
      Live(line, i);
    } else {
      Dead(line, i);
    }
  }

  CheckResult Finish(const std::function<std::unique_ptr<WholeLineStream>()>& reopen) {
    seen_.Flush([this](std::size_t line) { repeats_.push_back(line); });
    if (stop_ != kNone) CloseRun();
    if (live_ == kNone) live_ = result_.lines;
    result_.liveLines = live_;
    ReportEncoding();
    ReportStructure();
    ConfirmRepeats(reopen);
    if (otherBreaks_ != 0) {
      Add(Finding::Kind::kBreaks, firstOtherBreak_, firstOtherBreakColumn_,
          Plural(otherBreaks_, "line break is", "line breaks are") + " not CR LF (this line ends in " +
              (firstOtherBreakLf_ ? "LF" : "CR") +
              " alone); harmless: she makes them CR LF when she next saves the file",
          true);
    }
    std::stable_sort(result_.findings.begin(), result_.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return std::move(result_);
  }

 private:
  void Add(Finding::Kind kind, std::size_t index, std::size_t column, std::string text, bool note = false) {
    result_.findings.push_back({kind, index + 1, column, std::move(text), note});
  }

  void Encoding(std::string_view line, std::size_t i) {
    if (mayBeUtf8_) {
      if (!IsUtf8(line)) {
        mayBeUtf8_ = false;
      } else if (firstNonAscii_ == kNone && HasNonAscii(line)) {
        firstNonAscii_ = i;
      }
    }
    if (line.empty()) return;
    std::size_t count = 0;
    const std::size_t at = FirstBadChar(line, count);
    if (at == kNone) return;
    if (badLines_.size() < kListedBadLines) {
      const std::size_t size = IsLeadByte(static_cast<unsigned char>(line[at])) && at + 1 < line.size() ? 2 : 1;
      std::string bytes;
      for (std::size_t k = 0; k < size; ++k) {
        const auto b = static_cast<unsigned char>(line[at + k]);
        char esc[5];
        std::snprintf(esc, sizeof esc, "\\x%02X", b);
        bytes += esc;
      }
      // A lead byte with no byte after it ends the file (elsewhere the
      // break would have been its second byte).
      const bool atEnd = size == 1 && IsLeadByte(static_cast<unsigned char>(line[at]));
      badLines_.push_back({i, ColumnOf(line, at), count, bytes, atEnd});
    }
    ++badLineCount_;
  }

  void Live(std::string_view line, std::size_t i) {
    const bool prompt = !pairs_ || i % 2 == 0;
    if (line.empty()) {
      if (live_ == kNone) live_ = i;
      if (prompt) {
        stop_ = i;
      } else {
        emptyReplies_.push_back(i);
      }
      return;
    }
    if (line.size() > LineList::kMaxLineRead) {
      Add(Finding::Kind::kLong, i, ColumnOf(line, LineList::kMaxLineRead) ,
          std::string(pairs_ && prompt ? "this prompt" : pairs_ ? "this reply" : "this line") + " is " +
              Num(line.size()) + " bytes long: she reads only its first " + Num(LineList::kMaxLineRead) +
              (pairs_ && prompt ? ", so only an input of those can match it" : ", and says only those"));
    }
    if (pairs_ && prompt) {
      const std::string_view read = line.substr(0, LineList::kMaxLineRead);
      seen_.Add(read, i, [this](std::size_t line) { repeats_.push_back(line); });
    }
  }

  void Dead(std::string_view line, std::size_t i) {
    if (line.empty()) {
      ++deadEmpty_;
      CloseRun();
      return;
    }
    if (deadFirst_ == kNone) deadFirst_ = i;
    deadLast_ = i;
    ++deadLines_;
    ++run_;
  }

  // The lines after an empty line pair up from the first of them, as
  // Teach wrote them; an odd run leaves its last line over.
  void CloseRun() {
    deadPairs_ += run_ / 2;
    if (run_ % 2 != 0) leftovers_.push_back(deadLast_);
    run_ = 0;
  }

  void ReportEncoding() {
    if (badLineCount_ == 0) return;
    if (mayBeUtf8_ && firstNonAscii_ != kNone) {
      result_.utf8 = true;  // reported on the text as converted
      return;
    }
    for (const BadLine& b : badLines_) {
      std::string text = b.atEnd ? b.bytes + " at the end of the file is half a character"
                                 : b.bytes + " is not a Shift-JIS (CP932) character";
      if (b.count > 1) text += " (" + Num(b.count) + " in this line)";
      Add(Finding::Kind::kNotShiftJis, b.line, b.column, text);
    }
    if (badLineCount_ > badLines_.size()) {
      Add(Finding::Kind::kNotShiftJis, badLines_.back().line, 1,
          "and " + Plural(badLineCount_ - badLines_.size(), "more line holds", "more lines hold") +
              " bytes that are not Shift-JIS");
    }
  }

  void ReportStructure() {
    const char* const said = pairs_ ? "read" : "said";
    for (std::size_t k = 0; k < emptyReplies_.size(); ++k) {
      const std::size_t r = emptyReplies_[k];
      std::string text = "an empty reply: she answers line " + Num(r) + " with nothing";
      if (k == 0) {
        text += ", and her rank counts only the " + Plural(r, "line", "lines") +
                " before it (the pairs after it still answer)";
      }
      Add(Finding::Kind::kEmptyReply, r, 1, text);
    }
    if (stop_ != kNone) {
      std::string text = "an empty line: she stops reading here";
      if (deadLines_ == 0) {
        text += ", and whatever is taught from now on goes after it and is never " + std::string(said);
      } else {
        text += deadLines_ == 1 ? "; the line after it (line " + Num(deadFirst_ + 1) + ") is never " + said
                                : "; the " + Num(deadLines_) + " lines after it (lines " + Num(deadFirst_ + 1) + "-" +
                                      Num(deadLast_ + 1) + ") are never " + said;
        if (pairs_) {
          std::string parts;
          if (deadPairs_ != 0) parts = Plural(deadPairs_, "pair", "pairs") + " taught after it";
          if (!leftovers_.empty()) {
            if (!parts.empty()) parts += " and ";
            parts += Plural(leftovers_.size(), "odd line", "odd lines") + (leftovers_.size() == 1 ? " (line" : " (lines");
            for (std::size_t k = 0; k < leftovers_.size() && k < 5; ++k) {
              parts += (k == 0 ? " " : ", ") + Num(leftovers_[k] + 1);
            }
            if (leftovers_.size() > 5) parts += ", ...";
            parts += ")";
          }
          text += ": " + parts;
        }
        text += deadLines_ == 1 ? "; `mirufe-dict repair` brings it back" : "; `mirufe-dict repair` brings them back";
      }
      if (deadEmpty_ != 0) text += " (" + Plural(deadEmpty_, "more empty line", "more empty lines") + " after it)";
      Add(Finding::Kind::kStop, stop_, 1, text);
    }
    if (pairs_ && stop_ == kNone && result_.lines % 2 != 0) {
      Add(Finding::Kind::kOdd, result_.lines - 1, 1,
          "an odd number of lines: this last prompt has no reply; she answers it with nothing, and the next "
          "pair taught would put its question on a reply line");
    }
  }

  // The repeats the hashes found, on the texts themselves: a second pass
  // keeps the first line of every prompt that could answer one of them.
  void ConfirmRepeats(const std::function<std::unique_ptr<WholeLineStream>()>& reopen) {
    if (repeats_.empty()) return;
    std::unordered_set<std::uint64_t> wanted;
    std::unordered_set<std::size_t> candidates(repeats_.begin(), repeats_.end());
    std::unordered_map<std::string, std::size_t> first;  // prompt text -> first line
    std::unordered_map<std::size_t, std::string> texts;  // candidate line -> its text
    const auto walk = [&](const std::function<void(std::string_view, std::size_t)>& f) {
      const std::unique_ptr<WholeLineStream> stream = reopen();
      std::string_view line;
      Break after;
      std::size_t i = 0;
      while (stream->Next(line, after) && i < stop_ && i < result_.lines) {
        if (i % 2 == 0) f(line.substr(0, LineList::kMaxLineRead), i);
        ++i;
      }
    };
    // The texts whose prompts can answer a candidate's inputs all have one
    // of these texts once a final mark is taken off.
    walk([&](std::string_view prompt, std::size_t i) {
      if (!candidates.count(i)) return;
      texts.emplace(i, prompt);
      wanted.insert(PromptSeen::Key(prompt));
      const std::string_view base = Base(prompt);
      wanted.insert(PromptSeen::Key(base));
      wanted.insert(PromptSeen::Key(Base(base)));
    });
    walk([&](std::string_view prompt, std::size_t i) {
      if (wanted.count(PromptSeen::Key(Base(prompt)))) first.emplace(prompt, i);
    });
    for (const std::size_t i : repeats_) {
      const std::string& prompt = texts[i];
      // The inputs it answers, and for each the first line answering it.
      std::vector<std::string> inputs{prompt};
      if (MarkAtEnd(prompt) != 0) inputs.emplace_back(Base(prompt));
      std::vector<std::size_t> by;
      bool all = true;
      for (const std::string& input : inputs) {
        std::size_t earliest = kNone;
        for (int mark = 0; mark <= 3; ++mark) {
          const std::string line = mark == 0 ? input : input + std::string(MarkText(mark));
          const auto it = first.find(line);
          if (it != first.end() && it->second < i) earliest = std::min(earliest, it->second);
        }
        if (earliest == kNone) {
          all = false;
          break;
        }
        if (std::find(by.begin(), by.end(), earliest) == by.end()) by.push_back(earliest);
      }
      if (!all) continue;  // two texts with one hash
      std::sort(by.begin(), by.end());
      std::string text = "「" + Shown(prompt) + "」 never answers in ボケなし (no boke) mode: ";
      text += by.size() == 1 ? "line " + Num(by[0] + 1) + " answers" : "lines " + Num(by[0] + 1) + " and " + Num(by[1] + 1) + " answer";
      text += " every input it matches before it";
      Add(Finding::Kind::kRepeat, i, 1, text);
    }
  }

  bool pairs_;
  CheckResult result_;
  // Breaks.
  std::size_t otherBreaks_ = 0, firstOtherBreak_ = 0, firstOtherBreakColumn_ = 0;
  bool firstOtherBreakLf_ = false;
  // Encoding.
  bool mayBeUtf8_ = true;
  std::size_t firstNonAscii_ = kNone;
  std::vector<BadLine> badLines_;
  std::size_t badLineCount_ = 0;
  // Live lines.
  std::size_t live_ = kNone;  // first empty line
  std::size_t stop_ = kNone;  // where the walks stop
  std::vector<std::size_t> emptyReplies_;
  PromptSeen seen_;
  std::vector<std::size_t> repeats_;
  // After the stop.
  std::size_t deadLines_ = 0, deadEmpty_ = 0, deadPairs_ = 0, run_ = 0;
  std::size_t deadFirst_ = kNone, deadLast_ = kNone;
  std::vector<std::size_t> leftovers_;
};

CheckResult Run(Layout layout, const std::function<std::unique_ptr<WholeLineStream>()>& open,
                const std::function<std::string()>& whole) {
  std::unique_ptr<WholeLineStream> stream = open();
  Checker checker(layout, stream->Size());
  {
    std::string_view line;
    Break after;
    while (stream->Next(line, after)) checker.Line(line, after);
    stream.reset();
  }
  CheckResult result = checker.Finish(open);
  if (!result.utf8) return result;
  // What she reads of a UTF-8 file is noise; what matters is the text the
  // user sees in the editor, as it would be once converted.
  std::vector<SourceMessage> refusals;
  const std::string converted = Utf8FileToCp932(whole(), refusals);
  CheckResult asConverted = CheckBytes(converted, layout);
  asConverted.utf8 = true;
  std::vector<Finding> findings;
  findings.push_back({Finding::Kind::kUtf8, 1, 1,
                      "the file is UTF-8, not CP932 (saved by an editor set to UTF-8?), which she reads as broken "
                      "text; `mirufe-dict repair` converts it. The lines below are counted in the text as converted"});
  for (const SourceMessage& m : refusals) findings.push_back({Finding::Kind::kUtf8, m.line, m.column, m.text});
  for (Finding& f : asConverted.findings) findings.push_back(std::move(f));
  std::stable_sort(findings.begin() + 1, findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  asConverted.findings = std::move(findings);
  return asConverted;
}

}  // namespace

std::size_t CheckResult::Problems() const {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return !f.note; }));
}

bool CheckResult::Has(Finding::Kind kind) const {
  return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.kind == kind; });
}

CheckResult Check(const std::string& fileName, Layout layout) {
  return Run(layout, [&] { return std::make_unique<WholeLineStream>(fileName); },
             [&] { return ReadWhole(fileName); });
}

CheckResult CheckBytes(std::string_view bytes, Layout layout) {
  return Run(layout, [&] { return std::make_unique<WholeLineStream>(WholeLineStream::InMemory{}, bytes); },
             [&] { return std::string(bytes); });
}

std::string Summary(const CheckResult& result, const std::string& name, Layout layout) {
  std::string s = name + ": " + Plural(result.liveLines, "live line", "live lines");
  if (layout == Layout::kPairs) {
    s += ", " + Plural(result.liveLines / 2, "pair", "pairs") + ", ";
    const std::string_view rank = RankText(result.liveLines);
    s += rank.empty() ? std::string("no rank yet") : "rank " + Cp932ToUtf8Lossy(rank);
  }
  const std::size_t problems = result.Problems();
  const std::size_t notes = result.findings.size() - problems;
  s += problems == 0 ? ": no findings" : ": " + Plural(problems, "finding", "findings");
  if (notes != 0) s += ", " + Plural(notes, "note", "notes");
  return s;
}

void Print(const CheckResult& result, const std::string& name, Layout layout, std::FILE* out) {
  for (const Finding& f : result.findings) {
    std::fprintf(out, "%s:%zu:%zu: %s%s\n", name.c_str(), f.line, f.column, f.note ? "note: " : "", f.text.c_str());
  }
  std::fprintf(out, "%s\n", Summary(result, name, layout).c_str());
}

}  // namespace mirufe::dict
