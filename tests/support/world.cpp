#include "support/world.h"

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "linefiles/linelist.h"

namespace mirufe::testing {

std::string sj(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string out(utf8.size() * 2 + 8, '\0');
  char* src = const_cast<char*>(utf8.data());
  size_t srcLeft = utf8.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("not CP932: " + std::string(utf8));
  out.resize(out.size() - dstLeft);
  return out;
}

TempDir::TempDir() {
  oldCwd_ = std::filesystem::current_path().string();
  std::string tmpl = (std::filesystem::temp_directory_path() / "mirufe-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
  // Open to all, so a part of a test that drops to an unprivileged user can
  // still work in it.
  ::chmod(path_.c_str(), 0777);
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::current_path(oldCwd_, ec);
  // Files a test made read-only must not stop the clean-up.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

void WriteSparse(const std::string& name, std::uint64_t size) {
  WriteFile(name, "");
  if (::truncate(name.c_str(), static_cast<off_t>(size)) != 0) throw std::runtime_error("cannot size " + name);
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& name) { return std::filesystem::exists(name); }

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::int64_t SecondsFor(unsigned m, unsigned index) {
  for (std::int64_t s = 1;; ++s) {
    Random r;
    r.Reseed(static_cast<std::uint32_t>(s));
    if (static_cast<unsigned>(r.Draw()) % m == index) return s;
  }
}

std::string FileErrorMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const FileError& e) {
    return e.message();
  }
  return "(no error)";
}

void SetMode(Persona& f, int radio) {
  f.strongBoke.Checked = radio == 1;
  f.mildBoke.Checked = radio == 2;
  f.noBoke.Checked = radio == 3;
}

void AskQuestion(Persona& f, const std::string& question) {
  f.talkButton.Enabled = false;
  f.teachButton.Enabled = f.dontTeachButton.Enabled = true;
  f.pendingQuestion.Text = question;
}

World::World() : form(std::make_unique<Persona>(clock, power, report)), time(clock, *form) {}

}  // namespace mirufe::testing
