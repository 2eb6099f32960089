#include "linefiles/crlf.h"

#include <sys/mman.h>

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirufe {

// The next CR or LF byte in [p, end), or end.
static const char* FindCrOrLf(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\r' || *p == '\n') return p;
  }
  return end;
}

bool IsCrLfText(std::string_view text) {
  CrLfCheck check;
  std::size_t i = 0;
  for (; i + 64 <= text.size(); i += 64) check.Block(text.data() + i);
  if (i < text.size()) check.Tail(text.data() + i, text.size() - i);
  return check.Ok();
}

// How many bytes making every break CR LF would add: one for each CR or LF
// that starts a character and is not half of a CR LF pair.
std::size_t MissingBreakBytes(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* known = begin;  // a character starts here
  std::size_t extra = 0;
  for (const char* p = begin;;) {
    const char* q = FindCrOrLf(p, end);
    if (q == end) break;
    p = q + 1;
    if (!AtBoundary(known, q)) continue;  // second byte of a character
    if (*q == '\r' && p < end && *p == '\n') {
      ++p;
    } else {
      ++extra;
    }
    known = p;
  }
  return extra;
}

void AdviseHugePages(std::string& buffer) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (buffer.capacity() < 2 * kHuge) return;
  const auto at = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t from = (at + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (at + buffer.capacity()) & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)buffer;
#endif
}

// Writes [begin, end) to `w` with every break made CR LF, scanning by
// character (see MissingBreakBytes); returns the end of what it wrote. The
// output may overlap the input as long as it starts at least the missing
// bytes before it: each lone CR or LF then only closes that gap by one, so
// nothing is written past the break being read.
static char* NormaliseInto(const char* const begin, const char* const end, char* w) {
  const char* known = begin;
  const char* copied = begin;
  for (const char* p = begin;;) {
    const char* q = FindCrOrLf(p, end);
    if (q == end) break;
    p = q + 1;
    if (!AtBoundary(known, q)) continue;
    // Read before writing: in place, the CR LF written may cover q.
    if (*q == '\r' && p < end && *p == '\n') ++p;
    const auto n = static_cast<std::size_t>(q - copied);
    std::memmove(w, copied, n);
    w += n;
    *w++ = '\r';
    *w++ = '\n';
    copied = known = p;
  }
  const auto n = static_cast<std::size_t>(end - copied);
  std::memmove(w, copied, n);
  return w + n;
}

// The text with every break made CR LF, `extra` bytes longer, in a new
// string.
std::string Normalised(std::string_view in, std::size_t extra) {
  std::string out;
  out.reserve(in.size() + extra);
  AdviseHugePages(out);
  out.resize(in.size() + extra);
  NormaliseInto(in.data(), in.data() + in.size(), out.data());
  return out;
}

// The same in the string's own memory, when its capacity has room for the
// extra bytes: the text is moved up by them and written back from the
// start, so a large file never needs a second copy of itself.
void NormaliseInPlace(std::string& text, std::size_t extra) {
  const std::size_t n = text.size();
  text.resize(n + extra);
  char* const base = text.data();
  std::memmove(base + extra, base, n);
  NormaliseInto(base + extra, base + extra + n, base);
}

// Whether the text's last byte is a lead byte still waiting for its second,
// reading by character from its start.
bool EndsInLoneLead(std::string_view text) {
  return !text.empty() && !AtBoundary(text.data(), text.data() + text.size());
}

// Whether the last two bytes are CR LF, whatever characters they belong to.
std::string AsOneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (Lead(c) && i + 1 < text.size()) {
      line += c;
      line += text[++i];
    } else if (c != '\r' && c != '\n') {
      line += c;
    }
  }
  return line;
}

bool EndsInCrLf(std::string_view text) {
  return text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
}


}  // namespace mirufe
