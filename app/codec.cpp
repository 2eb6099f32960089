#include "app/codec.h"

#include <iconv.h>

#include <cerrno>

namespace mirufe {
namespace {

const iconv_t kBadIconv = reinterpret_cast<iconv_t>(-1);

// One open descriptor per direction for the life of the thread: the input
// line checks every edit, so opening a converter each time would be waste.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != kBadIconv) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() {
    if (cd_ != kBadIconv) iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    return cd_;
  }

 private:
  iconv_t cd_;
};

// Converts all of the input; on a character the target cannot hold or a
// broken input sequence, returns nullopt.
std::optional<std::string> ConvertStrict(iconv_t cd, std::string_view in) {
  if (cd == kBadIconv) return std::nullopt;
  std::string out;
  out.resize(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t used = 0;
  while (true) {
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    const size_t r = iconv(cd, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) {
      if (srcLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // EILSEQ or EINVAL
  }
  out.resize(used);
  return out;
}

}  // namespace

QString FromCp932(std::string_view bytes) {
  thread_local Converter conv("UTF-8", "CP932");
  iconv_t cd = conv.get();
  if (cd == kBadIconv) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));

  std::string utf8;
  utf8.reserve(bytes.size() * 3 / 2 + 4);
  char buf[256];
  char* src = const_cast<char*>(bytes.data());
  size_t srcLeft = bytes.size();
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    utf8.append(buf, sizeof buf - dstLeft);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // A byte that starts no valid character (EILSEQ), or a lead byte cut
    // off at the end (EINVAL): show a replacement character and go on
    // after that one byte, so the rest of the text still reads.
    utf8 += "\xEF\xBF\xBD";
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<std::string> ToCp932(const QString& text) {
  thread_local Converter conv("CP932", "UTF-8");
  // A lone surrogate is no character at all; toUtf8 would quietly turn it
  // into something else, so refuse it here.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      return std::nullopt;
    }
  }
  const QByteArray utf8 = text.toUtf8();
  return ConvertStrict(conv.get(), std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

bool FitsCp932(const QString& text) { return ToCp932(text).has_value(); }

std::optional<std::string> ConvertCharset(std::string_view bytes, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == kBadIconv) return std::nullopt;
  std::optional<std::string> out = ConvertStrict(cd, bytes);
  iconv_close(cd);
  return out;
}

}  // namespace mirufe
