#include "support/world.h"

#include <fcntl.h>
#include <iconv.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

void Checks::Check(bool ok, const char* what, const char* file, int line) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
}

std::string FileErrorMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const FileError& e) {
    return e.message();
  }
  return "(no error)";
}

int RunInChild(const std::function<int()>& fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(fn() & 0xFF);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MountSmallDisk(const std::string& dir, const std::string& options) {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Not privileged: a user namespace of our own may still mount a tmpfs.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY);
      if (fd < 0) return false;
      const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      return ok;
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string all = options + ",mode=0777";
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, all.c_str()) == 0;
}

int RunAsNobody(const std::function<int()>& fn) {
  return RunInChild([&] {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 125;
    return fn();
  });
}

void SetMode(Persona& f, int radio) {
  f.strongBoke.Checked = radio == 1;
  f.mildBoke.Checked = radio == 2;
  f.noBoke.Checked = radio == 3;
}

World::World() : form(std::make_unique<Persona>(clock, power, report)), time(clock, *form) {}

}  // namespace mirufe::testing
