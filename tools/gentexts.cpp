// Build-time tool: reads app/texts.def (UTF-8) and writes a header of CP932
// byte literals, so the program's texts are readable in the source while the
// core holds exactly the bytes that go into her files.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

static bool toCp932(const std::string& in, std::string& out) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(in.size() * 2 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || srcLeft != 0) return false;
  out.resize(out.size() - dstLeft);
  return true;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gentexts texts.def out.h\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "gentexts: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream out;
  out << "// Generated from app/texts.def. Do not edit.\n#pragma once\n"
         "#include <string_view>\nnamespace mirufe::texts {\n";
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    if (tab == std::string::npos) {
      std::cerr << argv[1] << ":" << lineNo << ": no tab\n";
      return 1;
    }
    std::string name = line.substr(0, tab), bytes;
    if (!toCp932(line.substr(tab + 1), bytes)) {
      std::cerr << argv[1] << ":" << lineNo << ": not representable in CP932\n";
      return 1;
    }
    out << "inline constexpr std::string_view " << name << " = \"";
    for (unsigned char c : bytes) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
        out << static_cast<char>(c);
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", c);
        out << buf;
      }
    }
    out << "\";\n";
  }
  out << "}  // namespace mirufe::texts\n";
  // Write only on change so a rebuild does not recompile the world.
  std::ifstream old(argv[2]);
  std::stringstream oldText;
  oldText << old.rdbuf();
  if (old && oldText.str() == out.str()) return 0;
  std::ofstream o(argv[2], std::ios::trunc);
  o << out.str();
  return o ? 0 : 1;
}
