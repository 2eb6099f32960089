#include "tools/terminal.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "encoding/charset.h"

namespace mirufe {

Terminal::Terminal() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = ::nl_langinfo(CODESET);
  // glibc names the C locale's encoding ANSI_X3.4-1968: no encoding chosen,
  // and the terminal is far more likely UTF-8 than ASCII.
  if (codeset == nullptr || codeset[0] == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "UTF-8") == 0) {
    encoding_ = "UTF-8";
    return;
  }
  encoding_ = codeset;
  utf8_ = false;
}

std::string Terminal::Show(std::string_view cp932) const {
  std::string utf8 = Cp932ToUtf8Lossy(cp932);
  if (utf8_) return utf8;
  if (auto direct = ConvertCharset(cp932, "CP932", encoding_.c_str())) return *direct;
  if (auto near = ConvertCharset(utf8, "UTF-8", (encoding_ + "//TRANSLIT").c_str())) return *near;
  return utf8;
}

std::optional<std::string> Terminal::Read(std::string_view typed) const {
  if (utf8_) return Utf8ToCp932(typed);
  return ConvertCharset(typed, encoding_.c_str(), "CP932");
}

}  // namespace mirufe
