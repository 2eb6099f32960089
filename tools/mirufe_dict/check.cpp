#include "tools/mirufe_dict/check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conversation/lookup.h"
#include "conversation/words.h"
#include "encoding/charset.h"
#include "encoding/shiftjis.h"
#include "generated/texts.h"
#include "idle/rank.h"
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

bool HasNonAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::uint64_t Load64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::uint64_t Load32(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The high and low halves of a full product, folded.
[[gnu::always_inline]] inline std::uint64_t Mum(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide m = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
}

// A 64-bit hash of a text; never reads outside it. Inlined: it runs once
// or more for every prompt of the file. A prompt of up to 16 bytes, nearly
// all of them, is read in two loads and mixed with two full products.
[[gnu::always_inline]] inline std::uint64_t Hash(std::string_view s) {
  constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t seed = k3, a = 0, b = 0;
  if (n > 16) {
    std::size_t i = 0;
    for (; i + 16 < n; i += 16) seed = Mum(Load64(p + i) ^ k1, Load64(p + i + 8) ^ seed);
    a = Load64(p + n - 16);  // the last sixteen, overlapping
    b = Load64(p + n - 8);
  } else if (n >= 8) {
    a = Load64(p);
    b = Load64(p + n - 8);
  } else if (n >= 4) {
    a = Load32(p);
    b = Load32(p + n - 4);
  } else if (n > 0) {
    a = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 | static_cast<unsigned char>(p[n - 1]);
  }
  return Mum(k2 ^ n, Mum(a ^ k1, b ^ seed));
}

// A two-byte text as one number, for comparing it in one step.
constexpr std::uint16_t TwoBytes(std::string_view t) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(t[0]) | static_cast<unsigned char>(t[1]) << 8);
}
static_assert(texts::kMarkMaru.size() == 2 && texts::kMarkExclaim.size() == 2 && texts::kMarkQuestion.size() == 2);

// The final marks an input may lack: 1, 2, 3 for "。", "！", "？", 0 for none.
// Asked of every prompt: the last two bytes are compared as one number.
[[gnu::always_inline]] inline int MarkAtEnd(std::string_view s) {
  if (s.size() < 2) return 0;
  const std::uint16_t tail = TwoBytes(std::string_view(s.data() + s.size() - 2, 2));
  constexpr std::uint16_t kMaru = TwoBytes(texts::kMarkMaru), kExclaim = TwoBytes(texts::kMarkExclaim),
                          kQuestion = TwoBytes(texts::kMarkQuestion);
  return tail == kMaru ? 1 : tail == kExclaim ? 2 : tail == kQuestion ? 3 : 0;
}

std::string_view MarkText(int mark) {
  return mark == 1 ? texts::kMarkMaru : mark == 2 ? texts::kMarkExclaim : texts::kMarkQuestion;
}

// A text without one final mark, if it has one.
std::string_view Base(std::string_view s) { return MarkAtEnd(s) != 0 ? s.substr(0, s.size() - 2) : s; }

// The prompts that never answer in no-boke mode, found by the texts they
// are without a final mark. For each such text and each form of it (bare,
// or with one of the three marks) the first prompt of that form is what
// counts; a prompt never answers when every input it answers (itself, and
// without its mark if it has one) is answered by an earlier prompt: one
// equal to that input, or to the input with a mark.
//
// The texts are kept as 64-bit hashes, so a repeat found here may be two
// texts with one hash; it is confirmed on the texts afterwards. A large
// dictionary's hashes are far more than the caches hold, so they are first
// only written down, sorted by their first bits into parts, and each part
// is then worked through with a table that stays in the cache. Nearly
// every prompt is decided by its own text's part alone; the few that also
// depend on another text (a prompt "X。" after a prompt "X。！", and prompts
// with two marks) gather their answers in a small map.
//
// A large file is read on two threads, in a few stretches: each stretch's
// prompts are filed into parts of their own, and the parts of all the
// stretches are then worked through together, each part's records stretch
// by stretch in the order of the file.
class PromptRepeats;
std::vector<std::size_t> FindRepeats(const std::vector<PromptRepeats*>& stretches);

// Runs `other` on a second thread and `mine` on this one, and waits for
// both. False when no thread could be had: then only `mine` ran. The first
// exception either throws is thrown here, once both have ended.
bool Together(const std::function<void()>& mine, const std::function<void()>& other) {
  std::exception_ptr failed;
  std::thread thread;
  try {
    thread = std::thread([&] {
      try {
        other();
      } catch (...) {
        failed = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    mine();
    return false;
  }
  try {
    mine();
  } catch (...) {
    thread.join();
    throw;
  }
  thread.join();
  if (failed) std::rethrow_exception(failed);
  return true;
}

// The records of one stretch of the prompts, in order, filed into parts.
class PromptRepeats {
 public:
  // How many bits of a hash choose its part, for a file of about
  // `expected` prompts: the same for every stretch of the file.
  static unsigned BitsFor(std::size_t expected) {
    unsigned bits = 0;
    while (bits < 10 && (expected >> bits) > 4096) ++bits;
    return bits;
  }

  // `expected`: about how many prompts this stretch holds; `first`: the
  // number of its first prompt in the file.
  PromptRepeats(unsigned bits, std::size_t expected, std::uint32_t first)
      : count_(first), later_(first != 0), bits_(bits) {
    parts_.resize(std::size_t{1} << bits_);
    hot_.resize(parts_.size());
    // One cache line of staging for each part, on a line of its own.
    stageStore_.resize((parts_.size() + 1) * kStage);
    stages_ = stageStore_.data();
    while (reinterpret_cast<std::uintptr_t>(stages_) % 64 != 0) ++stages_;
    // Room for a few more records than prompts in each part, in one block
    // of zeroed memory straight from the system, in huge pages where it
    // can: writing it then costs a few page faults, not one every 4 KiB.
    // A whole number of cache lines each, so every staged line goes to
    // one line of the arena.
    each_ = std::max<std::size_t>(64, (expected + expected / 4) >> bits_);
    each_ = (each_ + kStage - 1) / kStage * kStage;
    std::size_t bytes = parts_.size() * each_ * sizeof(Rec);
    // An arena of a megabyte or more is whole huge pages, from a huge
    // page's boundary: faulting it in then takes one fault a huge page,
    // not one every 4 KiB (which costs more than the zeroing it brings).
    const std::size_t align = bytes >= kHugePage / 2 ? kHugePage : 0;
    if (align != 0) bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    mapBytes_ = bytes + align;
    void* map = ::mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    map_ = static_cast<char*>(map);
    char* arena = map_;
    if (align != 0) {
      arena += (kHugePage - reinterpret_cast<std::uintptr_t>(arena) % kHugePage) % kHugePage;
#if defined(MADV_HUGEPAGE)
      ::madvise(arena, bytes, MADV_HUGEPAGE);
#endif
    }
    // Fault it in before the records stream into it: a store past the
    // cache that lands on a page not there yet is many times slower than
    // the fault taken first (and, in huge pages, one store per page is
    // enough to fault in the lot).
    for (std::size_t b = 0; b < bytes; b += 4096) static_cast<volatile char*>(arena)[b] = 0;
    arena_ = reinterpret_cast<Rec*>(arena);
    for (std::size_t k = 0; k < parts_.size(); ++k) parts_[k].at = arena_ + k * each_;
  }
  ~PromptRepeats() { ::munmap(map_, mapBytes_); }
  PromptRepeats(const PromptRepeats&) = delete;
  PromptRepeats& operator=(const PromptRepeats&) = delete;

  // The next prompt (they come in order).
  void Add(std::string_view prompt) {
    const std::uint32_t n = count_++;
    const int mark = MarkAtEnd(prompt);
    if (mark == 0) {
      Put(Hash(prompt), n, kOwn, 0);
      return;
    }
    const std::string_view base(prompt.data(), prompt.size() - 2);
    const int baseMark = MarkAtEnd(base);
    // An earlier prompt that is this one with a second mark is one with two
    // marks: only then does the whole text need asking about.
    const bool askWhole = !twoMarks_.empty() && twoMarks_.count(Hash(prompt)) != 0;
    const bool own = baseMark == 0 && !askWhole;
    const std::uint64_t baseKey = Hash(base);
    Put(baseKey, n, own ? kOwn : kOwnMore, mark);
    // Such a prompt in an earlier stretch is known only once that stretch
    // has been read.
    if (later_ && !askWhole) unsure_.push_back({Hash(prompt), baseKey, n, mark, own});
    if (own) return;
    std::uint8_t& bits = more_[n];
    if (askWhole) Put(Hash(prompt), n, kWhole, 0);
    if (baseMark != 0) {
      bits |= kBaseMarked;
      twoMarks_.insert(baseKey);
      Put(Hash(std::string_view(base.data(), base.size() - 2)), n, kShorter, baseMark);
    }
  }

  // After the last Add: the records still staged, to their parts.
  void Done() {
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      if (hot_[k].staged != 0) Flush(k);
    }
  }

 private:
  friend std::vector<std::size_t> FindRepeats(const std::vector<PromptRepeats*>& stretches);

  // What a record asks of its text: kOwn, the prompt's text without its
  // mark, which decides it alone; kOwnMore the same for a prompt decided
  // with other texts; kWhole the whole prompt; kShorter the text without
  // both marks.
  enum What : std::uint32_t { kOwn = 0, kOwnMore = 1, kWhole = 2, kShorter = 3 };
  // The answers gathered for a prompt that other texts decide too.
  static constexpr std::uint8_t kBaseMarked = 1;         // it ends in two marks
  static constexpr std::uint8_t kMarkBefore = 4;         // itself, earlier
  static constexpr std::uint8_t kMarksBefore = 8;        // its text without the mark, with any mark
  static constexpr std::uint8_t kBareBefore = 16;        // its text without the mark, bare
  static constexpr std::uint8_t kWholeMarkedBefore = 32; // itself with a second mark
  static constexpr std::uint8_t kShorterBefore = 64;     // two marks: its text without both, with the first
  using Bits = std::unordered_map<std::uint32_t, std::uint8_t>;

  // A record is 8 bytes: 44 bits of the text's hash (after the bits that
  // chose its part: 54 bits in all in a large dictionary), what is asked (2
  // bits) and a form (2: 0 bare, 1-3 a mark), and the prompt's number as
  // the step from the part's record before (16 bits). A longer step comes
  // first as a record of its own, holding the number itself.
  using Rec = std::uint64_t;
  static constexpr unsigned kIdShift = 20;
  static constexpr std::uint64_t kJump = 0xFFFF;

  // A part's records: in its room in the arena, the rest after it. They
  // gather a cache line at a time in a small staging area that stays in
  // the cache, and go to the arena a whole line at once, past the cache: a
  // record written straight to one of a thousand places would wait on
  // memory each time. What each record needs of its part (the prompt of
  // the part's record before, how many are staged) is kept apart, a few
  // kilobytes for all the parts together.
  static constexpr std::size_t kStage = 8;  // records: one cache line
  struct Part {
    Rec* at = nullptr;
    std::size_t count = 0;  // in the arena
    std::vector<Rec> more;
    std::size_t Size() const { return count + more.size(); }
  };
  struct Hot {
    std::uint32_t last = 0;  // the prompt of the record before
    std::uint32_t staged = 0;
  };

  // A marked prompt that an earlier stretch's prompt with one more mark
  // may also decide: its text's hashes, and whether it was filed to be
  // decided alone.
  struct Unsure {
    std::uint64_t whole, base;
    std::uint32_t n;
    int form;
    bool own;
  };
  // What such a prompt asks, answered once a part's records are all in:
  // by then each form's first prompt is the earliest there is.
  struct Question {
    std::size_t part;
    std::uint64_t id;
    std::uint32_t n;
    What what;
    int form;
  };

  std::size_t PartOf(std::uint64_t key) const {
    return bits_ == 0 ? 0 : static_cast<std::size_t>(key >> (64 - bits_));
  }
  std::uint64_t IdOf(std::uint64_t key) const { return (key << bits_) >> kIdShift; }

  [[gnu::always_inline]] void Put(std::uint64_t key, std::uint32_t n, What what, int form) {
    const std::size_t k = PartOf(key);
    Hot& hot = hot_[k];
    std::uint64_t step = n - hot.last;
    if (step >= kJump) {
      Stage(k, hot, static_cast<std::uint64_t>(n) << kIdShift | kJump << 4);
      step = 0;
    }
    hot.last = n;
    Stage(k, hot, IdOf(key) << kIdShift | step << 4 | static_cast<std::uint64_t>(what) << 2 |
                      static_cast<std::uint64_t>(form));
  }

  [[gnu::always_inline]] void Stage(std::size_t k, Hot& hot, Rec r) {
    stages_[k * kStage + hot.staged++] = r;
    if (hot.staged == kStage) Flush(k);
  }

  void Flush(std::size_t k) {
    Part& part = parts_[k];
    Hot& hot = hot_[k];
    const Rec* const stage = stages_ + k * kStage;
    if (part.count + hot.staged > each_) {
      part.more.insert(part.more.end(), stage, stage + hot.staged);
    } else if (hot.staged == kStage) {
#if defined(__SSE2__)
      const auto* from = reinterpret_cast<const __m128i*>(stage);
      auto* to = reinterpret_cast<__m128i*>(part.at + part.count);
      for (std::size_t j = 0; j < kStage * sizeof(Rec) / 16; ++j) _mm_stream_si128(to + j, _mm_load_si128(from + j));
#else
      std::memcpy(part.at + part.count, stage, kStage * sizeof(Rec));
#endif
      part.count += kStage;
    } else {
      std::memcpy(part.at + part.count, stage, hot.staged * sizeof(Rec));
      part.count += hot.staged;
    }
    hot.staged = 0;
  }

  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFE;  // in first[0]: a free slot
  struct Slot {
    std::uint64_t key;
    std::uint32_t first[4];  // the first prompt of each form
  };
  // Nearly every text comes once: a record only needs the table when
  // another record of its part (or a question) has the same low bits of
  // the text's hash, which a first pass over the part finds with two
  // bitmaps that stay in the first cache.
  static constexpr unsigned kFilterBits = 16;
  static constexpr std::size_t kFilterWords = (std::size_t{1} << kFilterBits) / 64;
  struct Table {
    std::vector<Slot> slots;
    std::vector<std::uint32_t> used;
    unsigned shift = 64;
    std::vector<std::uint64_t> once = std::vector<std::uint64_t>(kFilterWords);
    std::vector<std::uint64_t> twice = std::vector<std::uint64_t>(kFilterWords);
  };
  static std::size_t FilterBit(std::uint64_t id) {
    return static_cast<std::size_t>(id) & ((std::size_t{1} << kFilterBits) - 1);
  }
  static void Note(Table& t, std::uint64_t id) {
    const std::size_t b = FilterBit(id);
    const std::uint64_t bit = std::uint64_t{1} << (b % 64);
    t.twice[b / 64] |= t.once[b / 64] & bit;
    t.once[b / 64] |= bit;
  }
  static void NoteAll(Table& t, const Rec* p, const Rec* const end) {
    for (; p != end; ++p) {
      if (((*p >> 4) & kJump) != kJump) Note(t, *p >> kIdShift);
    }
  }
  static bool Twice(const Table& t, std::uint64_t id) {
    const std::size_t b = FilterBit(id);
    return ((t.twice[b / 64] >> (b % 64)) & 1) != 0;
  }

  // The part's own bits are the same in all its keys: the place comes
  // from all of them, mixed.
  static std::size_t Place(const Table& t, std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> t.shift);
  }

  [[gnu::always_inline]] static Slot& Lookup(Table& t, std::uint64_t key, bool make) {
    const std::size_t mask = t.slots.size() - 1;
    std::size_t i = Place(t, key);
    for (;;) {
      Slot& s = t.slots[i];
      if (s.first[0] == kEmpty) {
        if (make) {
          s.key = key;
          s.first[0] = s.first[1] = s.first[2] = s.first[3] = kNone;
          t.used.push_back(static_cast<std::uint32_t>(i));
        }
        return s;
      }
      if (s.key == key) return s;
      i = (i + 1) & mask;
    }
  }

  // Part k of every stretch, in order, then the questions about it.
  static void Work(const std::vector<PromptRepeats*>& stretches, std::size_t k, const Question* q,
                   const Question* const qEnd, Table& t, std::vector<std::size_t>& found, Bits& bits) {
    std::size_t count = 0;
    for (const PromptRepeats* s : stretches) count += s->parts_[k].Size();
    if (count == 0) return;
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    if (t.slots.size() < size) {
      // The table is kept from part to part; only its used slots are
      // freed after each.
      t.slots.assign(size, Slot{0, {kEmpty, kNone, kNone, kNone}});
      t.shift = 64 - static_cast<unsigned>(__builtin_ctzll(size));
    }
    for (const PromptRepeats* s : stretches) {
      const Part& part = s->parts_[k];
      NoteAll(t, part.at, part.at + part.count);
      NoteAll(t, part.more.data(), part.more.data() + part.more.size());
    }
    for (const Question* a = q; a != qEnd; ++a) Note(t, a->id);
    for (const PromptRepeats* s : stretches) {
      const Part& part = s->parts_[k];
      std::uint32_t n = 0;
      Run(part.at, part.at + part.count, n, t, found, bits);
      Run(part.more.data(), part.more.data() + part.more.size(), n, t, found, bits);
    }
    std::fill(t.once.begin(), t.once.end(), 0);
    std::fill(t.twice.begin(), t.twice.end(), 0);
    for (; q != qEnd; ++q) {
      const Slot& s = Lookup(t, q->id, false);
      if (s.first[0] == kEmpty) continue;
      const bool marks = s.first[1] < q->n || s.first[2] < q->n || s.first[3] < q->n;
      std::uint8_t& b = bits[q->n];
      if (q->what == kWhole) {
        if (marks) b |= kWholeMarkedBefore;
      } else {
        if (s.first[q->form] < q->n) b |= kMarkBefore;
        if (marks) b |= kMarksBefore;
        if (s.first[0] < q->n) b |= kBareBefore;
      }
    }
    for (const std::uint32_t u : t.used) t.slots[u].first[0] = kEmpty;
    t.used.clear();
  }

  static void Run(const Rec* p, const Rec* const end, std::uint32_t& n, Table& t, std::vector<std::size_t>& found,
                  Bits& bits) {
    // In the order of the prompts: what each asks is answered by the
    // prompts before it, then it counts as the first of its form if it is.
    for (; p != end; ++p) {
      const Rec r = *p;
      const std::uint64_t step = (r >> 4) & kJump;
      if (step == kJump) {
        n = static_cast<std::uint32_t>(r >> kIdShift);
        continue;
      }
      n += static_cast<std::uint32_t>(step);
      // A text no other record of the part has: nothing earlier answers
      // it, and nothing later asks about it.
      if (!Twice(t, r >> kIdShift)) continue;
      const int form = static_cast<int>(r & 3);
      const unsigned what = (r >> 2) & 3;
      Slot& s = Lookup(t, r >> kIdShift, what <= kOwnMore);
      if (s.first[0] == kEmpty) continue;  // asked of a text no prompt has
      const auto before = [&](int f) { return s.first[f] < n; };
      const bool marks = before(1) || before(2) || before(3);
      switch (what) {
        case kOwn:
          // Bare, it answers only itself: the same text earlier, bare or
          // with a mark, answers first. With a mark, the same prompt
          // earlier answers both its inputs first; nothing else can.
          if (form == 0 ? marks || before(0) : before(form)) found.push_back(n);
          break;
        case kOwnMore: {
          std::uint8_t& i = bits[n];
          if (before(form)) i |= kMarkBefore;
          if (marks) i |= kMarksBefore;
          if (before(0)) i |= kBareBefore;
          break;
        }
        case kWhole:
          if (marks) bits[n] |= kWholeMarkedBefore;
          break;
        case kShorter:
          if (before(form)) bits[n] |= kShorterBefore;
          break;
      }
      if (what <= kOwnMore && s.first[form] == kNone) s.first[form] = n;
    }
  }

  std::uint32_t count_;
  bool later_;  // a stretch after the first
  unsigned bits_;
  std::unordered_set<std::uint64_t> twoMarks_;  // the texts of prompts with two marks, without the last
  Bits more_;
  std::vector<Unsure> unsure_;
  std::vector<Part> parts_;
  std::vector<Hot> hot_;
  std::vector<Rec> stageStore_;
  Rec* stages_ = nullptr;
  std::size_t each_ = 0;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  char* map_ = nullptr;
  std::size_t mapBytes_ = 0;
  Rec* arena_ = nullptr;
};

// The prompts, by their number in the file, that never answer: the
// stretches in order, each Done.
std::vector<std::size_t> FindRepeats(const std::vector<PromptRepeats*>& stretches) {
  using P = PromptRepeats;
  // A later stretch's prompt "X。" is decided with the text "X。" too when
  // an earlier stretch has a prompt "X。！".
  std::vector<P::Question> questions;
  for (std::size_t j = 1; j < stretches.size(); ++j) {
    const P& s = *stretches[j];
    for (const P::Unsure& u : s.unsure_) {
      const bool asked = std::any_of(stretches.begin(), stretches.begin() + static_cast<std::ptrdiff_t>(j),
                                     [&](const P* e) { return e->twoMarks_.count(u.whole) != 0; });
      if (!asked) continue;
      if (u.own) questions.push_back({s.PartOf(u.base), s.IdOf(u.base), u.n, P::kOwnMore, u.form});
      questions.push_back({s.PartOf(u.whole), s.IdOf(u.whole), u.n, P::kWhole, 0});
    }
  }
  std::sort(questions.begin(), questions.end(),
            [](const P::Question& a, const P::Question& b) { return a.part < b.part; });
  const std::size_t parts = stretches.front()->parts_.size();
  // The parts on two threads, each taking the next few as it goes, so that
  // a thread on a busier core does fewer.
  constexpr std::size_t kPartsAtATime = 16;
  std::atomic<std::size_t> nextPart{0};
  struct Half {
    std::vector<std::size_t> found;
    P::Bits bits;
  } halves[2];
  const auto work = [&](Half& half) {
    P::Table table;
    for (;;) {
      const std::size_t from = nextPart.fetch_add(kPartsAtATime);
      if (from >= parts) return;
      const std::size_t to = std::min(parts, from + kPartsAtATime);
      const P::Question* q = std::lower_bound(questions.data(), questions.data() + questions.size(), from,
                                              [](const P::Question& a, std::size_t k) { return a.part < k; });
      const P::Question* const qEnd = questions.data() + questions.size();
      for (std::size_t k = from; k < to; ++k) {
        const P::Question* qk = q;
        while (qk != qEnd && qk->part == k) ++qk;
        P::Work(stretches, k, q, qk, table, half.found, half.bits);
        q = qk;
      }
    }
  };
  // With no second thread the first takes every part.
  if (parts > kPartsAtATime) {
    Together([&] { work(halves[0]); }, [&] { work(halves[1]); });
  } else {
    work(halves[0]);
  }
  P::Bits bits;
  for (const P* s : stretches) {
    for (const auto& [n, b] : s->more_) bits[n] |= b;
  }
  std::vector<std::size_t> found;
  for (Half& h : halves) {
    found.insert(found.end(), h.found.begin(), h.found.end());
    for (const auto& [n, b] : h.bits) bits[n] |= b;
  }
  for (const auto& [n, i] : bits) {
    const bool never = (i & (P::kMarkBefore | P::kWholeMarkedBefore)) != 0 &&
                       (i & (P::kMarksBefore | ((i & P::kBaseMarked) != 0 ? P::kShorterBefore : P::kBareBefore))) != 0;
    if (never) found.push_back(n);
  }
  // A prompt decided alone may be decided again with the questions.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

struct BadLine {
  std::size_t line, column, count;
  std::string bytes;  // the first bad character, escaped
  bool atEnd;
};

// The first characters of a UTF-8 text, "..." after them when there are more.
std::string Utf8Start(std::string_view s, std::size_t max = 40) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < max && at < s.size(); ++n) {
    if (!NextUtf8(s, at)) break;
  }
  return std::string(s.substr(0, at)) + (at < s.size() ? "..." : "");
}

// Nearly every reply differs from each built-in word in its length or its
// first two bytes: only the others are compared with the words.
class BuiltInFilter {
 public:
  BuiltInFilter() {
    for (int w = static_cast<int>(BuiltInWord::kFarewell); w <= static_cast<int>(BuiltInWord::kFortune); ++w) {
      const std::string_view text = BuiltInWordText(static_cast<BuiltInWord>(w));
      if (text.size() < 2 || text.size() >= 64) {
        all_ = true;  // a word the filter cannot hold: compare every line
        continue;
      }
      lengths_ |= std::uint64_t{1} << text.size();
      const std::uint16_t head = TwoBytes(text);
      heads_[head / 64] |= std::uint64_t{1} << (head % 64);
    }
  }
  bool Maybe(std::string_view line) const {
    if (all_) return true;
    if (line.size() >= 64 || ((lengths_ >> line.size()) & 1) == 0) return false;
    const std::uint16_t head = TwoBytes(line);
    return ((heads_[head / 64] >> (head % 64)) & 1) != 0;
  }

 private:
  std::uint64_t lengths_ = 0;
  std::uint64_t heads_[65536 / 64] = {};  // the words' first two bytes, one bit each
  bool all_ = false;
};

class Checker {
 public:
  // `bytes`: the size of what it is given, and `fileBytes` the file's, for
  // a first guess at their numbers of prompts; `firstLine`: the number of
  // the first line it is given, when the lines before it have no empty
  // prompt line.
  Checker(Layout layout, std::uint64_t bytes, std::uint64_t fileBytes, std::size_t firstLine = 0)
      : pairs_(layout == Layout::kPairs),
        seen_(PromptRepeats::BitsFor(pairs_ ? static_cast<std::size_t>(fileBytes / kBytesPerPair) : 0),
              pairs_ ? static_cast<std::size_t>(bytes / kBytesPerPair) : 0,
              static_cast<std::uint32_t>((firstLine + 1) / 2)),
        firstLine_(firstLine) {
    result_.lines = firstLine;
  }

  std::size_t Lines() const { return result_.lines; }
  std::size_t FirstLine() const { return firstLine_; }
  bool Stopped() const { return stop_ != kNone; }

  // Takes on what `later` found in the lines after these, which it was
  // given from FirstLine() == Lines(), none of them an empty prompt line:
  // as if they had been given to this one. `later` must outlive Finish.
  void Append(Checker& later) {
    seen_.Done();
    later.seen_.Done();
    stretches_.push_back(&later.seen_);
    result_.lines = later.result_.lines;
    if (otherBreaks_ == 0) {
      firstOtherBreak_ = later.firstOtherBreak_;
      firstOtherBreakColumn_ = later.firstOtherBreakColumn_;
      firstOtherBreakLf_ = later.firstOtherBreakLf_;
    }
    otherBreaks_ += later.otherBreaks_;
    if (mayBeUtf8_ && firstNonAscii_ == kNone) firstNonAscii_ = later.firstNonAscii_;
    mayBeUtf8_ = mayBeUtf8_ && later.mayBeUtf8_;
    for (const BadLine& b : later.badLines_) {
      if (badLines_.size() < kListedBadLines) badLines_.push_back(b);
    }
    badLineCount_ += later.badLineCount_;
    if (live_ == kNone) live_ = later.live_;
    stop_ = later.stop_;
    emptyReplies_.insert(emptyReplies_.end(), later.emptyReplies_.begin(), later.emptyReplies_.end());
    for (Finding& f : later.result_.findings) result_.findings.push_back(std::move(f));
    deadLines_ = later.deadLines_;
    deadEmpty_ = later.deadEmpty_;
    deadPairs_ = later.deadPairs_;
    run_ = later.run_;
    deadFirst_ = later.deadFirst_;
    deadLast_ = later.deadLast_;
    leftovers_ = std::move(later.leftovers_);
  }

  // `bad`: how many characters of the line are not CP932, the first at
  // byte `firstBad`.
  [[gnu::always_inline]] void Line(std::string_view line, Break after, std::size_t bad, std::size_t firstBad) {
    if (after == Break::kEnd && line.empty()) return;  // the piece after a final break
    const std::size_t i = result_.lines++;
    if (after != Break::kCrLf && after != Break::kEnd) [[unlikely]] OtherBreak(line, i, after);
    if (mayBeUtf8_ || bad != 0) [[unlikely]] Encoding(line, i, bad, firstBad);
    if (stop_ == kNone) [[likely]] {
      Live(line, i);
    } else {
      Dead(line, i);
    }
  }

  CheckResult Finish(const std::function<std::unique_ptr<WholeLineStream>()>& reopen) {
    seen_.Done();
    stretches_.insert(stretches_.begin(), &seen_);
    for (const std::size_t n : FindRepeats(stretches_)) repeats_.push_back(2 * n);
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

  [[gnu::noinline]] void OtherBreak(std::string_view line, std::size_t i, Break after) {
    if (otherBreaks_++ == 0) {
      firstOtherBreak_ = i;
      firstOtherBreakColumn_ = ColumnOf(line, line.size());
      firstOtherBreakLf_ = after == Break::kLf;
    }
  }

  [[gnu::noinline]] void Encoding(std::string_view line, std::size_t i, std::size_t count, std::size_t at) {
    if (mayBeUtf8_) {
      if (!IsUtf8(line)) {
        mayBeUtf8_ = false;
      } else if (firstNonAscii_ == kNone && HasNonAscii(line)) {
        firstNonAscii_ = i;
      }
    }
    if (count == 0) return;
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

  [[gnu::always_inline]] void Live(std::string_view line, std::size_t i) {
    const bool prompt = !pairs_ || i % 2 == 0;
    if (line.empty()) [[unlikely]] {
      Empty(i, prompt);
      return;
    }
    if (line.size() > LineList::kMaxLineRead) [[unlikely]] Long(line, i, prompt);
    if (pairs_ && prompt) {
      seen_.Add(std::string_view(line.data(), std::min(line.size(), LineList::kMaxLineRead)));
    } else if (pairs_ && builtIn_.Maybe(line)) [[unlikely]] {
      MaybeBuiltIn(line, i);
    }
  }

  // The rare findings, out of the way of the common line.
  [[gnu::noinline]] void Empty(std::size_t i, bool prompt) {
    if (live_ == kNone) live_ = i;
    if (prompt) {
      stop_ = i;
    } else {
      emptyReplies_.push_back(i);
    }
  }

  [[gnu::noinline]] void Long(std::string_view line, std::size_t i, bool prompt) {
    Add(Finding::Kind::kLong, i, ColumnOf(line, LineList::kMaxLineRead),
        std::string(pairs_ && prompt ? "this prompt" : pairs_ ? "this reply" : "this line") + " is " +
            Num(line.size()) + " bytes long: she reads only its first " + Num(LineList::kMaxLineRead) +
            (pairs_ && prompt ? ", so only an input of those can match it" : ", and says only those"));
  }

  [[gnu::noinline]] void MaybeBuiltIn(std::string_view line, std::size_t i) {
    if (const BuiltInWord word = FindBuiltInWord(line); word != BuiltInWord::kNone) {
      const std::string said = Cp932ToUtf8Lossy(BuiltInWordText(word));
      Add(Finding::Kind::kBuiltInReply, i, 1,
          "「" + said + "」 is one of her built-in words: as a reply she only says it and does nothing; it was "
          "almost always taught by accident, typed while she waited for an answer (`mirufe-dict forget` with "
          "the prompt on line " + Num(i) + " takes the pair out)");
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
      wanted.insert(Hash(prompt));
      const std::string_view base = Base(prompt);
      wanted.insert(Hash(base));
      wanted.insert(Hash(Base(base)));
    });
    walk([&](std::string_view prompt, std::size_t i) {
      if (wanted.count(Hash(Base(prompt)))) first.emplace(prompt, i);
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
      std::string text = "「" + Shown(prompt) + "」: its reply is never given in ボケなし (no boke) mode, as ";
      text += by.size() == 1 ? "the prompt on line " + Num(by[0] + 1) + " matches"
                             : "the prompts on lines " + Num(by[0] + 1) + " and " + Num(by[1] + 1) + " match";
      text += " every input it matches, first";
      Add(Finding::Kind::kRepeat, i, 1, text);
    }
  }

  bool pairs_;
  BuiltInFilter builtIn_;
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
  PromptRepeats seen_;
  std::size_t firstLine_;
  std::vector<PromptRepeats*> stretches_;  // the later stretches' prompts
  std::vector<std::size_t> repeats_;
  // After the stop.
  std::size_t deadLines_ = 0, deadEmpty_ = 0, deadPairs_ = 0, run_ = 0;
  std::size_t deadFirst_ = kNone, deadLast_ = kNone;
  std::vector<std::size_t> leftovers_;
};

// Where a file's bytes are read from.
struct Source {
  // A stream of its bytes from `from` to `to` (WholeLineStream::kToEnd: its end).
  std::function<std::unique_ptr<WholeLineStream>(std::uint64_t from, std::uint64_t to)> open;
  // What there is of n bytes from `at`.
  std::function<std::string(std::uint64_t at, std::size_t n)> bytesAt;
  std::function<std::string()> whole;
};

// A file this large is read on two threads.
constexpr std::uint64_t kSplitBytes = std::uint64_t{1} << 20;
// How far after a point the line start taken for it may be: the first a
// scan from the file's start would also find.
constexpr std::size_t kSplitSearch = std::size_t{64} << 10;

// How a file is shared between the two threads. The first reads from the
// start, a piece at a time; the second counts the lines of the first's
// stretch, piece by piece, then reads the rest of the file from the line
// start at `near`, and when it is done takes pieces from the end of what
// the first has not started yet, half of them at a time.
struct Plan {
  static constexpr std::uint64_t kBySize = ~std::uint64_t{0};
  std::uint64_t near = kBySize;  // kBySize: a little after the middle of a large file
  std::size_t pieces = 20;       // the first stretch's pieces, at most
  double shrink = 0.8;           // each piece's share of what is left after the one before; 1: all alike
  bool firstWaits = false;       // for tests: the first thread starts once the second is done
};

// `at`, when given: the stream's first byte in the file, and where it has
// come to, told now and then for the other thread.
void Feed(Checker& checker, WholeLineStream& stream, std::uint64_t at = 0,
          std::atomic<std::uint64_t>* progress = nullptr) {
  std::string_view line;
  Break after;
  stream.FindBadChars();
  std::uint64_t told = at;
  while (stream.Next(line, after)) {
    std::size_t first = 0;
    const std::size_t bad = stream.BadChars(first);
    checker.Line(line, after, bad, first);
    at += line.size() + (after == Break::kCrLf ? 2 : after == Break::kEnd ? 0 : 1);
    if (progress != nullptr && at - told >= (std::uint64_t{1} << 18)) {
      progress->store(at, std::memory_order_relaxed);
      told = at;
    }
  }
}

// The first line start the rule finds after byte `near`, or kNoLine.
std::uint64_t LineStartAfter(const Source& source, std::uint64_t near) {
  const std::uint64_t from = near == 0 ? 0 : near - 1;
  const std::size_t at = WholeLineStream::LineStartNear(source.bytesAt(from, kSplitSearch), near - from);
  return at == WholeLineStream::kNoLine ? WholeLineStream::kNoLine : from + at;
}

// Of the pieces [next, end) the first thread has not started, the first of
// those the second should take from the end, reading `pace` bytes a second
// where the first reads `firstPace` and has come to byte `firstAt`: so
// that the two end as close together as the pieces allow.
std::size_t Taken(const std::vector<std::uint64_t>& cuts, std::size_t next, std::size_t end, double firstAt,
                  double firstPace, double pace) {
  if (firstPace <= 0) return next;  // the first has read nothing yet: all of them
  const auto last = [&](std::size_t from) {  // when the later of the two ends, taking [from, end)
    const double taken = static_cast<double>(cuts[end] - cuts[from]);
    const double left = std::max(0.0, static_cast<double>(cuts[from]) - firstAt);
    return std::max(taken / pace, left / firstPace);
  };
  std::size_t from = end;
  while (from > next && last(from - 1) < last(from)) --from;
  return from;
}

// What one thread read of a stretch of pieces.
struct Read {
  std::uint64_t from, to;  // bytes; to == WholeLineStream::kToEnd: the rest of the file
  std::unique_ptr<Checker> checker;
};

CheckResult Run(Layout layout, const Source& source, const Plan& plan) {
  constexpr std::uint64_t kToEnd = WholeLineStream::kToEnd;
  const std::uint64_t size = source.open(0, kToEnd)->Size();
  // The first stretch's pieces end at cuts[1] ... cuts[n]; the second
  // stretch starts at cuts[n].
  std::vector<std::uint64_t> cuts = {0};
  if (plan.near == Plan::kBySize ? size >= kSplitBytes : plan.near < size) {
    // The second thread counts the first stretch's lines before it reads
    // its own: the first stretch is the longer.
    const std::uint64_t split = plan.near == Plan::kBySize ? size / 20 * 13 : plan.near;
    // Each piece a fifth shorter than the one before, so that the last,
    // which the second thread may take, are short and the two threads end
    // close together.
    double left = 1;
    for (std::size_t k = 1; k <= plan.pieces; ++k) {
      left *= plan.shrink;
      const std::uint64_t near = plan.shrink < 1 ? static_cast<std::uint64_t>(static_cast<double>(split) * (1 - left))
                                                 : split * k / plan.pieces;
      const std::uint64_t at = LineStartAfter(source, k == plan.pieces ? split : near);
      if (at != WholeLineStream::kNoLine && at > cuts.back() && at < size) cuts.push_back(at);
    }
  }
  const std::size_t pieces = cuts.size() - 1;
  // Made on the first thread once the second has started: making its room
  // takes a moment.
  std::optional<Checker> checker;
  const auto made = [&]() -> Checker& {
    if (!checker) checker.emplace(layout, pieces == 0 ? size : cuts.back(), size);
    return *checker;
  };
  const std::uint64_t split = cuts.back();
  std::mutex mutex;
  std::size_t next = 0, end = pieces;  // the pieces the first thread has not started: [next, end)
  std::vector<Read> later;             // the second thread's
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> firstStart;  // under the lock
  std::atomic<std::uint64_t> firstAt{0};        // how far the first thread has read
  const auto first = [&] {
    made();
    {
      const std::lock_guard<std::mutex> lock(mutex);
      firstStart = Clock::now();
    }
    std::unique_ptr<WholeLineStream> stream;  // read on from piece to piece
    for (;;) {
      std::size_t k;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (next == end) return;
        k = next++;
      }
      if (stream == nullptr) {
        stream = source.open(cuts[k], cuts[k + 1]);
      } else {
        stream->ReadOnTo(cuts[k + 1]);
      }
      Feed(made(), *stream, cuts[k], &firstAt);
    }
  };
  const auto second = [&] {
    // The line each piece starts with; after an empty prompt line the
    // lines are only counted, which the first thread does faster than this
    // one could start over.
    std::vector<std::size_t> lineAt = {0};
    for (std::size_t k = 0; k < pieces; ++k) {
      const WholeLineStream::Census c = source.open(cuts[k], cuts[k + 1])->Count();
      for (int parity = 0; parity < 2; ++parity) {
        const std::size_t e = c.firstEmpty[parity];
        if (e != WholeLineStream::kNoLine && (layout == Layout::kLines || (lineAt.back() + e) % 2 == 0)) return;
      }
      lineAt.push_back(lineAt.back() + c.lines);
    }
    const Clock::time_point own = Clock::now();
    later.push_back({split, kToEnd, std::make_unique<Checker>(layout, size - split, size, lineAt.back())});
    Feed(*later.back().checker, *source.open(split, kToEnd));
    // This thread's pace and the first's so far, to take as many of the
    // pieces left as it can read while the first reads the others.
    const double pace = static_cast<double>(size - split) / std::chrono::duration<double>(Clock::now() - own).count();
    for (;;) {
      std::size_t from, to;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (next == end) break;
        to = end;
        const auto at = static_cast<double>(firstAt.load(std::memory_order_relaxed));
        const double firstPace =
            firstStart ? at / std::chrono::duration<double>(Clock::now() - *firstStart).count() : 0;
        from = Taken(cuts, next, end, at, firstPace, pace);
        if (from == to) break;
        end = from;
      }
      later.push_back({cuts[from], cuts[to],
                       std::make_unique<Checker>(layout, cuts[to] - cuts[from], size, lineAt[from])});
      Feed(*later.back().checker, *source.open(cuts[from], cuts[to]));
    }
  };
  if (pieces != 0 && plan.firstWaits) {
    Together([] {}, second);
    first();
  } else if (pieces != 0) {
    Together(first, second);
  }
  // What the first thread read, then the second's stretches in the order
  // of the file, each taken on where the one before ended; from the first
  // that does not follow on (no second thread, a stop, a file changed
  // between two readings), the rest is read here.
  made();
  std::uint64_t at = cuts[end];
  std::sort(later.begin(), later.end(), [](const Read& a, const Read& b) { return a.from < b.from; });
  bool whole = false;
  for (Read& r : later) {
    if (r.from != at || checker->Stopped() || r.checker->FirstLine() != checker->Lines()) break;
    checker->Append(*r.checker);
    if (r.to == kToEnd) {
      whole = true;
      break;
    }
    at = r.to;
  }
  if (!whole) Feed(*checker, *source.open(at, kToEnd));
  CheckResult result = checker->Finish([&] { return source.open(0, kToEnd); });
  if (!result.utf8) {
    // Broken bytes may be lines a UTF-8 editor saved into a CP932 file:
    // then what matters is the text with those lines converted, with its
    // lines as the editor shows them.
    if (!result.Has(Finding::Kind::kNotShiftJis)) return result;
    Utf8Lines mixed;
    if (!FindUtf8Lines(source.whole(), mixed)) return result;
    CheckResult asConverted = CheckBytes(mixed.text, layout);
    std::vector<Finding> findings;
    for (std::size_t k = 0; k < mixed.shown.size(); ++k) {
      findings.push_back({Finding::Kind::kUtf8Line, mixed.lines[k], 1,
                          "this line is UTF-8, not CP932 (saved by an editor set to UTF-8?), which she reads as "
                          "broken text: 「" + Utf8Start(mixed.shown[k]) + "」; `mirufe-dict repair` converts it"});
    }
    if (mixed.lines.size() > mixed.shown.size()) {
      findings.push_back({Finding::Kind::kUtf8Line, mixed.lines.back(), 1,
                          "and " + Plural(mixed.lines.size() - mixed.shown.size(), "more line is", "more lines are") +
                              " UTF-8"});
    }
    for (const SourceMessage& m : mixed.refusals) findings.push_back({Finding::Kind::kUtf8Line, m.line, m.column, m.text});
    for (Finding& f : asConverted.findings) findings.push_back(std::move(f));
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
    asConverted.findings = std::move(findings);
    return asConverted;
  }
  // What she reads of a UTF-8 file is noise; what matters is the text the
  // user sees in the editor, as it would be once converted.
  std::vector<SourceMessage> refusals;
  const std::string converted = Utf8FileToCp932(source.whole(), refusals);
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
  Source source;
  source.open = [&](std::uint64_t from, std::uint64_t to) {
    return std::make_unique<WholeLineStream>(fileName, from, to);
  };
  source.bytesAt = [&](std::uint64_t at, std::size_t n) {
    std::string bytes(n, '\0');
    ssize_t got = -1;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      do {
        got = ::pread(fd, bytes.data(), n, static_cast<off_t>(at));
      } while (got < 0 && errno == EINTR);
      ::close(fd);
    }
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;  // a short piece finds no line start, and one thread reads all
  };
  source.whole = [&] { return ReadWhole(fileName); };
  return Run(layout, source, Plan{});
}

namespace {

CheckResult CheckIn(std::string_view bytes, Layout layout, const Plan& plan) {
  Source source;
  source.open = [&](std::uint64_t from, std::uint64_t to) {
    const std::size_t length = to == WholeLineStream::kToEnd ? bytes.npos : to - from;
    return std::make_unique<WholeLineStream>(WholeLineStream::InMemory{}, bytes.substr(from), length, from);
  };
  source.bytesAt = [&](std::uint64_t at, std::size_t n) {
    return std::string(bytes.substr(std::min<std::uint64_t>(at, bytes.size()), n));
  };
  source.whole = [&] { return std::string(bytes); };
  return Run(layout, source, plan);
}

}  // namespace

CheckResult CheckBytes(std::string_view bytes, Layout layout) { return CheckIn(bytes, layout, Plan{}); }

CheckResult CheckBytesSplit(std::string_view bytes, Layout layout, std::size_t near, bool firstWaits) {
  // Pieces at every line start, so that any of them can be taken.
  return CheckIn(bytes, layout, Plan{near, std::max<std::size_t>(bytes.size(), 1), 1, firstWaits});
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
