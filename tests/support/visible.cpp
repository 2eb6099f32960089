#include "support/visible.h"

#include <iconv.h>

#include <cstdio>

namespace mirufe::testing {
namespace {

// CP932 as UTF-8 for the message; bytes iconv cannot read are shown as \xHH.
std::string Shown(const std::string& cp932) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return cp932;
  char* src = const_cast<char*>(cp932.data());
  std::size_t left = cp932.size();
  while (left > 0) {
    char buf[256];
    char* dst = buf;
    std::size_t room = sizeof buf;
    const std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r == static_cast<std::size_t>(-1) && dst == buf) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(*src));
      out += hex;
      ++src;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

Visible Visible::Of(const Persona& f) {
  return {f.speech.Caption, f.rank.Caption, f.inputLine.Text,    f.pendingQuestion.Text,          f.talkButton.Enabled,
          f.teachButton.Enabled, f.dontTeachButton.Enabled, f.mouthFlapTimer.Enabled(), f.idleTimer.Interval()};
}

Visible Visible::Asking() const {
  Visible v = *this;
  v.talk = false;
  v.teach = v.dontTeach = true;
  return v;
}

Visible Visible::NotAsking() const {
  Visible v = *this;
  v.talk = true;
  v.teach = v.dontTeach = false;
  return v;
}

void PrintTo(const Visible& v, std::ostream* os) {
  *os << "{speech \"" << Shown(v.speech) << "\", rank \"" << Shown(v.rank) << "\", input \""
      << Shown(v.input) << "\", pending \"" << Shown(v.pending) << "\", buttons talk " << v.talk
      << " teach " << v.teach << " don't-teach " << v.dontTeach << ", mouth " << v.mouth << ", idle "
      << v.idle << "}";
}

}  // namespace mirufe::testing
