#include "conversation/lookup.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "generated/texts.h"
#include "linefiles/blocks.h"

namespace mirufe {

bool PromptMatch(std::string_view input, std::string_view line) {
  if (line.size() == input.size()) return line == input;
  if (line.size() != input.size() + 2 || line.substr(0, input.size()) != input) return false;
  const std::string_view mark = line.substr(input.size());
  return mark == texts::kMarkMaru || mark == texts::kMarkExclaim || mark == texts::kMarkQuestion;
}

namespace {

// Equal windows at equal positions of the input and a prompt line. Window j
// is the byte j and the byte after it, or byte j alone when it is the last;
// windows past the end of either text never match. So window j matches when
// byte j matches and either byte j+1 exists in both and matches, or j is the
// last byte of both. Positions run over the input only; past the shorter
// text nothing can match, so the loop stops there.
constexpr auto kPopcount8 = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>((i & 1) + t[i / 2]);
  return t;
}();

// One bit per byte of two 8-byte words, set where they are equal.
inline std::uint64_t EqualBytes8(const char* a, const char* b) {
  std::uint64_t x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  const std::uint64_t d = x ^ y;
  constexpr std::uint64_t k7F = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t zero = ~(((d & k7F) + k7F) | d | k7F);  // top bit of each zero byte
  return ((zero >> 7) * 0x0102040810204080ull) >> 56;
}

// One bit per byte of 16 bytes, set where they are equal.
inline std::uint64_t EqualBytes16(const char* a, const char* b) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
#else
  return EqualBytes8(a, b) | (EqualBytes8(a + 8, b + 8) << 8);
#endif
}

inline std::int64_t CountWindows(std::string_view input, std::string_view line) {
  const std::size_t n = input.size();
  const std::size_t m = n < line.size() ? n : line.size();
  if (m == 0) return 0;
  const char* a = input.data();
  const char* b = line.data();
  std::int64_t count = 0;
  bool prev = a[0] == b[0];
  std::size_t i = 1;
  // Up to 64 positions at a time, without a branch per byte: bit k of `eq`
  // says whether byte k matches; a window needs two matching bytes in a row.
  if (m <= 64) {
    std::uint64_t eq = 0;
    std::size_t k = 0;
    for (; k + 8 <= m; k += 8) eq |= EqualBytes8(a + k, b + k) << k;
    for (; k < m; ++k) eq |= static_cast<std::uint64_t>(a[k] == b[k]) << k;
    count = blocks::Popcount64(eq & (eq >> 1));
    prev = ((eq >> (m - 1)) & 1) != 0;
    i = m;
  }
  for (; i + 63 <= m; i += 63) {
    std::uint64_t eq = prev ? 1 : 0;
    for (std::size_t k = 0; k < 63; ++k) eq |= static_cast<std::uint64_t>(a[i + k] == b[i + k]) << (k + 1);
    count += blocks::Popcount64(eq & (eq >> 1));
    prev = (eq >> 63) != 0;
  }
  if (i < m) {
    std::uint64_t eq = prev ? 1 : 0;
    const std::size_t left = m - i;
    for (std::size_t k = 0; k < left; ++k) eq |= static_cast<std::uint64_t>(a[i + k] == b[i + k]) << (k + 1);
    count += blocks::Popcount64(eq & (eq >> 1));
    prev = ((eq >> left) & 1) != 0;
  }
  // The last position of the shorter text: a one-byte window on one side
  // against a two-byte window on the other, unless both texts end there.
  if (n == line.size() && prev) ++count;
  return count;
}

bool SameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && a == b;
}

// Whole-number thresholds; floating point would make L = 10 in mild boke 7.
std::int64_t Threshold(Boke mode, int d, std::string_view input, std::string_view line) {
  const std::int64_t len = static_cast<std::int64_t>(line.size());
  if (mode == Boke::Strong) {
    if (d <= 2) return 0;
    if (d == 3) return 8 * len / 10;
    return len;
  }
  if (d <= 3) return (7 * len - 1) / 10;
  return SameBytes(input, line) ? len : 100 * len;
}

// Walks prompt lines 0, 2, 4 … until `accepts` takes one or a prompt line
// reads as empty; the reply is the line after the one taken (empty past the
// last line).
template <class Accepts>
Reply Walk(LineStream& stream, Accepts&& accepts) {
  Reply result;
  stream.EveryOtherLine([&](std::string_view prompt) {
    if (prompt.empty()) return false;
    if (!accepts(prompt)) return true;
    result.found = true;
    return false;
  });
  if (result.found) {
    stream.Each([&](std::string_view reply) {
      result.line.assign(reply);
      return false;
    });
  }
  return result;
}

// The strict walk: the first prompt line that is a prompt match answers.
Reply StrictWalk(LineStream& stream, std::string_view input) {
  const std::size_t n = input.size();
  if (n >= 2 && n + 2 <= LineStream::kMaxFoundLine) {
    // Only a prompt line starting with the input's first two bytes, and as
    // long as the input or two bytes longer, can match: the stream passes
    // over the others without handing them out.
    Reply result;
    result.found = stream.FindPrompt(input.substr(0, 2), n, n + 2,
                                     [&](std::string_view prompt) { return PromptMatch(input, prompt); });
    if (result.found) {
      stream.Each([&](std::string_view reply) {
        result.line.assign(reply);
        return false;
      });
    }
    return result;
  }
  // Most prompt lines differ from the input in their first eight bytes (or
  // in their length): both are checked at once, without a branch on either.
  std::uint64_t want = 0;
  std::memcpy(&want, input.data(), n < 8 ? n : 8);
  const std::uint64_t mask = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  return Walk(stream, [&](std::string_view prompt) {
    // Only the input itself or the input and one two-byte mark can match.
    const std::size_t len = prompt.size();
    static_assert(LineStream::kReadableFromLineStart >= 8);
    std::uint64_t head;
    std::memcpy(&head, prompt.data(), 8);  // readable whatever the line's length
    const bool maybe = ((len == n) | (len == n + 2)) & (((head ^ want) & mask) == 0);
    if (!maybe) [[likely]] return false;
    return PromptMatch(input, prompt);
  });
}

// The walk with windows. The match counter runs over the whole walk, so a
// later line can be accepted on windows that matched earlier ones; each
// line's boke draw comes after its windows are counted.
template <Boke kMode>
Reply WindowWalk(Random& random, LineStream& stream, std::string_view input) {
  // A constant modulus: the draw's remainder is then a multiplication, not
  // a division, for every prompt line of the walk.
  constexpr int kModulus = kMode == Boke::Strong ? 30 : 200;
  // An input of up to 64 bytes is compared with a prompt line 16 bytes at
  // a time: the stream keeps that much readable from a line's start.
  static_assert(LineStream::kReadableFromLineStart >= 64);
  const std::size_t n = input.size();
  char padded[64] = {};
  std::memcpy(padded, input.data(), n < 64 ? n : 64);
  // The match counter and the generator ride along with the walk.
  struct State {
    std::int64_t counter = 0;
    std::uint32_t random = 0;
    std::uint64_t owed = 0;  // draws of lines passed over, not yet made
    bool found = false;
    std::uint64_t left = 0;  // prompt lines to read before passing over more
  } state;
  state.random = random.State();
  // One prompt line: false when the walk ends at it.
  const auto step = [&](std::string_view prompt, State& st) {
    if (prompt.empty()) return false;
    if (n <= 16) {
      const std::size_t m = n < prompt.size() ? n : prompt.size();
      const std::uint64_t eq = EqualBytes16(padded, prompt.data()) & ((std::uint64_t{1} << m) - 1);
      const std::uint64_t pairs = eq & (eq >> 1);
      st.counter += kPopcount8[pairs & 0xFF] + kPopcount8[(pairs >> 8) & 0xFF];
      // The last position of the shorter text, when both texts end there;
      // without a branch, since whether the lengths agree is anyone's guess.
      // (m is at least 1: the input and the prompt line are not empty.)
      st.counter += static_cast<std::int64_t>((eq >> (m - 1)) & static_cast<std::uint64_t>(n == prompt.size()));
    } else if (n <= 64) {
      const std::size_t m = n < prompt.size() ? n : prompt.size();
      // As many pieces as the input has, whatever the line's length, so the
      // loop runs the same way every time; bytes past m are masked off.
      std::uint64_t eq = 0;
      for (std::size_t k = 0; k < n; k += 16) eq |= EqualBytes16(padded + k, prompt.data() + k) << k;
      if (m < 64) eq &= (std::uint64_t{1} << m) - 1;
      st.counter += blocks::Popcount64(eq & (eq >> 1));
      st.counter += static_cast<std::int64_t>((eq >> (m - 1)) & static_cast<std::uint64_t>(n == prompt.size()));
    } else {
      st.counter += CountWindows(input, prompt);
    }
    Random r;
    r.SetState(st.random);
    if constexpr (kMode == Boke::Mild) {
      // Every threshold of a line is at least (7 L - 1) div 10, and
      // 7 L > 10 counter + 10 puts that above the counter: such a line is
      // refused whatever its draw, so the draw is only counted, and made
      // with the others owed when a line that could be taken comes. A walk
      // whose counter stays small (an input sharing little with the
      // dictionary, which reads every prompt) then makes no draw at all.
      const auto len = static_cast<std::int64_t>(prompt.size());
      if (7 * len > 10 * st.counter + 10) [[likely]] {
        ++st.owed;
        return true;
      }
      r.Skip(st.owed);
      st.owed = 0;
    }
    const int d = r.Draw() % kModulus;
    st.random = r.State();
    bool accept;
    if (kMode == Boke::Mild && d > 3) {
      // The threshold is L for the input itself and 100 L for any other
      // line: the cheap comparison first, the bytes only when it passes.
      const auto len = static_cast<std::int64_t>(prompt.size());
      accept = st.counter >= len && (st.counter >= 100 * len || SameBytes(input, prompt));
    } else {
      accept = st.counter >= Threshold(kMode, d, input, prompt);
    }
    st.found = accept;
    return !accept;
  };
  if (kMode == Boke::Mild && n <= LineStream::kMaxPassInput) {
    // A prompt line with no byte of the input at the same place adds no
    // window, and one at least `shortest` bytes long is refused whatever
    // its draw: the stream passes over such lines a block at a time, and
    // they are only counted as draws owed. The others are read one by one.
    // Where the stream keeps stopping, whole stretches are read instead.
    bool more = true;
    while (more) {
      const std::int64_t shortest = (10 * state.counter + 10) / 7 + 1;
      state.left = ~std::uint64_t{0};
      if (shortest <= static_cast<std::int64_t>(LineStream::kMaxPassInput)) {
        const LineStream::Passed passed = stream.PassOverPrompts(input, static_cast<std::size_t>(shortest));
        state.owed += passed.prompts;
        if (passed.atReply) stream.Each([](std::string_view) { return false; });
        state.left = passed.prompts < 16 ? 256 : 1;
      }
      bool paused = false;
      more = stream.EveryOtherLine(state, [&](std::string_view prompt, State& st) {
        if (!step(prompt, st)) return false;
        if (--st.left != 0) return true;
        paused = true;
        return false;
      });
      // After a pause the reply line comes next; it is passed over.
      if (!paused) break;
      more = stream.Each([](std::string_view) { return false; });
    }
  } else {
    stream.EveryOtherLine(state, step);
  }
  random.SetState(state.random);
  random.Skip(state.owed);
  Reply result;
  result.found = state.found;
  if (result.found) {
    stream.Each([&](std::string_view reply) {
      result.line.assign(reply);
      return false;
    });
  }
  return result;
}

}  // namespace

Reply FindReply(LineStream& dictionary, std::string_view input, Boke mode, Random& random) {
  // The draws go to a copy until the whole file has been read without an
  // error, so a failed lookup leaves the generator as it found it.
  Random draws = random;
  Reply found = mode == Boke::None     ? StrictWalk(dictionary, input)
                : mode == Boke::Strong ? WindowWalk<Boke::Strong>(draws, dictionary, input)
                                       : WindowWalk<Boke::Mild>(draws, dictionary, input);
  dictionary.Finish();
  random = draws;
  return found;
}

std::optional<std::string> FindLineByLine(LineStream& stream, std::string_view question) {
  bool found = false;
  stream.Each([&](std::string_view line) {
    if (line.empty()) return false;
    found = PromptMatch(question, line);
    return !found;
  });
  if (!found) return std::nullopt;
  std::string answer;  // empty past the last line
  stream.Each([&](std::string_view line) {
    answer.assign(line);
    return false;
  });
  return answer;
}

}  // namespace mirufe
