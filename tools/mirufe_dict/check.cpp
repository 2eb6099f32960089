#include "tools/mirufe_dict/check.h"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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
class PromptRepeats {
 public:
  // `expected`: about how many prompts will come.
  explicit PromptRepeats(std::size_t expected) {
    while (bits_ < 10 && (expected >> bits_) > 4096) ++bits_;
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
    arenaBytes_ = parts_.size() * each_ * sizeof(Rec);
    void* arena = ::mmap(nullptr, arenaBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (arena == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    if (arenaBytes_ >= (std::size_t{4} << 20)) ::madvise(arena, arenaBytes_, MADV_HUGEPAGE);
#endif
    arena_ = static_cast<Rec*>(arena);
    for (std::size_t k = 0; k < parts_.size(); ++k) parts_[k].at = arena_ + k * each_;
  }
  ~PromptRepeats() {
    if (worker_.joinable()) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
      }
      cv_.notify_all();
      worker_.join();
    }
    ::munmap(arena_, arenaBytes_);
  }
  PromptRepeats(const PromptRepeats&) = delete;
  PromptRepeats& operator=(const PromptRepeats&) = delete;

  // The next prompt (they come in order).
  void Add(std::string_view prompt) {
    const std::uint32_t n = count_++;
    const int mark = MarkAtEnd(prompt);
    if (mark == 0) {
      Queue(Hash(prompt), true, kOwn, 0);
      return;
    }
    const std::string_view base(prompt.data(), prompt.size() - 2);
    const int baseMark = MarkAtEnd(base);
    // An earlier prompt that is this one with a second mark is one with two
    // marks: only then does the whole text need asking about.
    const bool askWhole = !twoMarks_.empty() && twoMarks_.count(Hash(prompt)) != 0;
    const bool own = baseMark == 0 && !askWhole;
    Queue(Hash(base), true, own ? kOwn : kOwnMore, mark);
    if (own) return;
    std::uint8_t& bits = more_[n];
    if (askWhole) Queue(Hash(prompt), false, kWhole, 0);
    if (baseMark != 0) {
      bits |= kBaseMarked;
      twoMarks_.insert(Hash(base));
      Queue(Hash(std::string_view(base.data(), base.size() - 2)), false, kShorter, baseMark);
    }
  }

  // The prompts, by their number in order, that never answer.
  std::vector<std::size_t> Find() {
    if (filling_ != nullptr && filling_->count != 0) Hand(filling_);
    filling_ = nullptr;
    std::vector<std::size_t> found;
    if (!worker_.joinable()) {
      // Few prompts: all on this thread.
      PutAll();
      Table table;
      std::unordered_map<std::uint32_t, std::uint8_t> bits;
      WorkRange(0, parts_.size(), table, found, bits);
      Merge(bits);
    } else {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
      }
      cv_.notify_all();
      // The worker files the last records and takes the parts after
      // `split_`; this thread the parts before.
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return split_ != kNoSplit; });
      }
      Table table;
      std::unordered_map<std::uint32_t, std::uint8_t> bits;
      if (split_ != kFailed) WorkRange(0, split_, table, found, bits);
      worker_.join();
      if (failure_) std::rethrow_exception(failure_);
      found.insert(found.end(), workerFound_.begin(), workerFound_.end());
      Merge(bits);
      Merge(workerBits_);
    }
    for (const auto& [n, i] : more_) {
      const bool never = (i & (kMarkBefore | kWholeMarkedBefore)) != 0 &&
                         (i & (kMarksBefore | ((i & kBaseMarked) != 0 ? kShorterBefore : kBareBefore))) != 0;
      if (never) found.push_back(n);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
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
  };
  struct Hot {
    std::uint32_t last = 0;  // the prompt of the record before
    std::uint32_t staged = 0;
  };

  void Put(std::uint64_t key, std::uint32_t n, What what, int form) {
    const std::size_t k = bits_ == 0 ? 0 : static_cast<std::size_t>(key >> (64 - bits_));
    Hot& hot = hot_[k];
    std::uint64_t step = n - hot.last;
    if (step >= kJump) {
      Stage(k, hot, static_cast<std::uint64_t>(n) << kIdShift | kJump << 4);
      step = 0;
    }
    hot.last = n;
    const std::uint64_t id = (key << bits_) >> kIdShift;
    Stage(k, hot, id << kIdShift | step << 4 | static_cast<std::uint64_t>(what) << 2 | static_cast<std::uint64_t>(form));
  }

  void Stage(std::size_t k, Hot& hot, Rec r) {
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
  struct Table {
    std::vector<Slot> slots;
    std::vector<std::uint32_t> used;
    unsigned shift = 64;
  };

  static Slot& Lookup(Table& t, std::uint64_t key, bool make) {
    const std::size_t mask = t.slots.size() - 1;
    // The part's own bits are the same in all its keys: the place comes
    // from all of them, mixed.
    std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> t.shift);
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

  void Work(const Part& part, Table& t, std::vector<std::size_t>& found,
            std::unordered_map<std::uint32_t, std::uint8_t>& bits) const {
    const std::size_t count = part.count + part.more.size();
    if (count == 0) return;
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    if (t.slots.size() < size) {
      // The table is kept from part to part; only its used slots are
      // freed after each.
      t.slots.assign(size, Slot{0, {kEmpty, kNone, kNone, kNone}});
      t.shift = 64 - static_cast<unsigned>(__builtin_ctzll(size));
    }
    std::uint32_t n = 0;
    Run(part.at, part.at + part.count, n, t, found, bits);
    Run(part.more.data(), part.more.data() + part.more.size(), n, t, found, bits);
    for (const std::uint32_t u : t.used) t.slots[u].first[0] = kEmpty;
    t.used.clear();
  }

  void Run(const Rec* p, const Rec* const end, std::uint32_t& n, Table& t, std::vector<std::size_t>& found,
           std::unordered_map<std::uint32_t, std::uint8_t>& bits) const {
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

  // The records wait in batches for the thread that files them into the
  // parts: writing them down, a record to one of a thousand places, costs
  // as much as reading the lines, and the machine has a second core. A
  // dictionary whose prompts fit one batch is filed on this thread.
  // An item is the hash's bits that Put reads (all but the last ten), a
  // bit set on the first item of each prompt (they number the prompts: each
  // has one or more), what is asked and the form.
  using Item = std::uint64_t;
  static constexpr Item kKeyBits = ~Item{0x3FF}, kFirst = 16;
  static_assert(kIdShift >= 20, "Put reads no key bit below the tenth");
  static constexpr std::size_t kBatchItems = 16384;
  // Batches enough that neither thread waits on the other when the machine
  // lets one of them run a little behind.
  static constexpr std::size_t kBatches = 16;
  struct Batch {
    std::size_t count = 0;
    Item items[kBatchItems];
  };

  [[gnu::always_inline]] void Queue(std::uint64_t key, bool first, What what, int form) {
    if (filling_ == nullptr) filling_ = Take();
    const Item item = (key & kKeyBits) | (first ? kFirst : 0) | static_cast<Item>(what) << 2 | static_cast<Item>(form);
#if defined(__SSE2__)
    // Past the cache: the other thread reads the batch, and a line it has
    // read would have to be taken back from its core to be written again.
    _mm_stream_si64(reinterpret_cast<long long*>(&filling_->items[filling_->count++]), static_cast<long long>(item));
#else
    filling_->items[filling_->count++] = item;
#endif
    if (filling_->count == kBatchItems) {
      Hand(filling_);
      filling_ = nullptr;
    }
  }

  // An empty batch to fill.
  Batch* Take() {
    if (batches_ == nullptr) {
      batches_.reset(new Batch[kBatches]);
      for (std::size_t k = 0; k < kBatches; ++k) free_.push_back(&batches_[k]);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return !free_.empty(); });
    Batch* b = free_.back();
    free_.pop_back();
    b->count = 0;
    return b;
  }

  // A batch filled, to be filed.
  void Hand(Batch* b) {
#if defined(__SSE2__)
    _mm_sfence();  // its items written past the cache, before it is handed over
#endif
    if (!worker_.joinable() && !alone_) {
      if (b->count < kBatchItems) {
        full_.push_back(b);  // the last, filed by Find on this thread
        return;
      }
      try {
        worker_ = std::thread([this] { Serve(); });
      } catch (const std::system_error&) {
        alone_ = true;
      }
    }
    if (alone_) {
      PutBatch(*b);
      free_.push_back(b);
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(b);
    }
    cv_.notify_all();
  }

  void PutBatch(const Batch& b) {
    std::uint32_t filed = filed_;
    for (std::size_t k = 0; k < b.count; ++k) {
      const Item it = b.items[k];
      filed += (it & kFirst) != 0 ? 1 : 0;
      Put(it & kKeyBits, filed - 1, static_cast<What>((it >> 2) & 3), static_cast<int>(it & 3));
    }
    filed_ = filed;
  }

  // The records still staged, to their parts.
  void FlushAll() {
#if defined(__SSE2__)
    _mm_sfence();  // the batches written past the cache, before reading them
#endif
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      if (hot_[k].staged != 0) Flush(k);
    }
  }

  // On this thread: whatever is still queued, filed.
  void PutAll() {
    for (Batch* b : full_) PutBatch(*b);
    full_.clear();
    FlushAll();
  }

  void WorkRange(std::size_t from, std::size_t to, Table& table, std::vector<std::size_t>& found,
                 std::unordered_map<std::uint32_t, std::uint8_t>& bits) const {
    for (std::size_t k = from; k < to; ++k) Work(parts_[k], table, found, bits);
  }

  void Merge(const std::unordered_map<std::uint32_t, std::uint8_t>& bits) {
    for (const auto& [n, b] : bits) more_[n] |= b;
  }

  // The worker: files the batches as they come, then works through the
  // parts after the middle of the records while Find takes those before.
  void Serve() {
    for (;;) {
      Batch* b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !full_.empty() || ended_; });
        if (full_.empty()) break;
        b = full_.front();
        full_.pop_front();
      }
      if (!failure_) {
        try {
          PutBatch(*b);
        } catch (...) {
          failure_ = std::current_exception();  // the batches still taken, so Add never waits for ever
        }
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(b);
      }
      cv_.notify_all();
    }
    std::size_t split = kFailed;
    if (!failure_) {
      try {
        FlushAll();
        std::size_t total = 0, before = 0;
        for (const Part& part : parts_) total += part.count + part.more.size();
        split = 0;
        while (split < parts_.size() && 2 * before < total) {
          before += parts_[split].count + parts_[split].more.size();
          ++split;
        }
      } catch (...) {
        failure_ = std::current_exception();
        split = kFailed;
      }
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      split_ = split;
    }
    cv_.notify_all();
    if (failure_) return;
    try {
      Table table;
      WorkRange(split, parts_.size(), table, workerFound_, workerBits_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  // The members each thread writes as it goes sit on cache lines of their
  // own: a line written by one thread and read by the other for every
  // record would pass between the cores each time.
  // Written by the reading thread (the one that calls Add).
  alignas(64) std::uint32_t count_ = 0;
  Batch* filling_ = nullptr;
  std::unique_ptr<Batch[]> batches_;
  bool alone_ = false;  // no thread could be started
  std::unordered_set<std::uint64_t> twoMarks_;  // the texts of prompts with two marks, without the last
  std::unordered_map<std::uint32_t, std::uint8_t> more_;
  // Written by the thread that files the records.
  alignas(64) std::uint32_t filed_ = 0;  // prompts filed
  unsigned bits_ = 0;
  std::vector<Part> parts_;
  std::vector<Hot> hot_;
  std::vector<Rec> stageStore_;
  Rec* stages_ = nullptr;
  std::size_t each_ = 0;
  Rec* arena_ = nullptr;
  std::size_t arenaBytes_ = 0;
  std::vector<std::size_t> workerFound_;
  std::unordered_map<std::uint32_t, std::uint8_t> workerBits_;
  // Shared, under the lock.
  alignas(64) std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Batch*> free_;
  std::deque<Batch*> full_;
  bool ended_ = false;  // no more batches come
  static constexpr std::size_t kNoSplit = static_cast<std::size_t>(-1), kFailed = static_cast<std::size_t>(-2);
  std::size_t split_ = kNoSplit;
  std::exception_ptr failure_;
  std::thread worker_;
};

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
  // `size`: the file's size, for a first guess at its number of prompts.
  Checker(Layout layout, std::uint64_t size)
      : pairs_(layout == Layout::kPairs), seen_(pairs_ ? static_cast<std::size_t>(size / kBytesPerPair) : 0) {}

  // `bad`: how many characters of the line are not CP932, the first at
  // byte `firstBad`.
  void Line(std::string_view line, Break after, std::size_t bad, std::size_t firstBad) {
    if (after == Break::kEnd && line.empty()) return;  // the piece after a final break
    const std::size_t i = result_.lines++;
    if (after == Break::kCr || after == Break::kLf) {
      if (otherBreaks_++ == 0) {
        firstOtherBreak_ = i;
        firstOtherBreakColumn_ = ColumnOf(line, line.size());
        firstOtherBreakLf_ = after == Break::kLf;
      }
    }
    Encoding(line, i, bad, firstBad);
    if (stop_ == kNone) {
      Live(line, i);
    } else {
      Dead(line, i);
    }
  }

  CheckResult Finish(const std::function<std::unique_ptr<WholeLineStream>()>& reopen) {
    for (const std::size_t n : seen_.Find()) repeats_.push_back(2 * n);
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

  void Encoding(std::string_view line, std::size_t i, std::size_t count, std::size_t at) {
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
      seen_.Add(std::string_view(line.data(), std::min(line.size(), LineList::kMaxLineRead)));
    } else if (pairs_ && builtIn_.Maybe(line)) {
      if (const BuiltInWord word = FindBuiltInWord(line); word != BuiltInWord::kNone) {
        const std::string said = Cp932ToUtf8Lossy(BuiltInWordText(word));
        Add(Finding::Kind::kBuiltInReply, i, 1,
            "「" + said + "」 is one of her built-in words: as a reply she only says it and does nothing; it was "
            "almost always taught by accident, typed while she waited for an answer (`mirufe-dict forget` with "
            "the prompt on line " + Num(i) + " takes the pair out)");
      }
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
    stream->FindBadChars();
    while (stream->Next(line, after)) {
      std::size_t first = 0;
      const std::size_t bad = stream->BadChars(first);
      checker.Line(line, after, bad, first);
    }
    stream.reset();
  }
  CheckResult result = checker.Finish(open);
  if (!result.utf8) {
    // Broken bytes may be lines a UTF-8 editor saved into a CP932 file:
    // then what matters is the text with those lines converted, with its
    // lines as the editor shows them.
    if (!result.Has(Finding::Kind::kNotShiftJis)) return result;
    Utf8Lines mixed;
    if (!FindUtf8Lines(whole(), mixed)) return result;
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
