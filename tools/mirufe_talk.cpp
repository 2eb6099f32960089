// mirufe-talk FILE TEXT [--mode none|mild|strong] [--seed N]
//
// Asks her one sentence against a dictionary from the shell: runs the real
// Talk handler on a window whose data.txt is FILE, and prints her reply line
// as stored (CP932 bytes), or a line saying she would ask to be taught.
// TEXT comes in the terminal's encoding (UTF-8). The draws are seeded with
// N as the clock's seconds (default 1), so a run can be repeated exactly.
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "app/form.h"

namespace {

using namespace mirufe;

class FixedClock : public Clock {
 public:
  explicit FixedClock(std::int64_t seconds) : seconds_(seconds) {}
  std::uint64_t NowMs() const override { return 0; }
  std::int64_t CalendarSeconds() const override { return seconds_; }
  std::string TimeOfDayText() const override {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
  }

 private:
  std::int64_t seconds_;
};

// This tool never restarts or switches off anything.
class NoPower : public PowerService {
 public:
  void Restart() override { std::puts("(she asks the computer to restart; not done here)"); }
  void PowerOff() override { std::puts("(she asks the computer to power off; not done here)"); }
};

class KeptReport : public ErrorReport {
 public:
  void Report(const std::string& message) override { messages += message + "\n"; }
  std::string messages;
};

bool Convert(const char* from, const char* to, std::string_view in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return false;
  out.resize(out.size() - dstLeft);
  return true;
}

int Usage(const char* why) {
  std::fprintf(stderr,
               "mirufe-talk: %s\n"
               "usage: mirufe-talk FILE TEXT [--mode none|mild|strong] [--seed N]\n",
               why);
  return 2;
}

// A temporary folder whose data.txt links to the dictionary; removed on exit.
struct Stage {
  std::string dir;
  std::string oldCwd;
  ~Stage() {
    if (!oldCwd.empty() && ::chdir(oldCwd.c_str()) != 0) return;
    if (dir.empty()) return;
    ::unlink((dir + "/data.txt").c_str());
    ::rmdir(dir.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "mild";
  long long seed = 1;
  const char* file = nullptr;
  const char* text = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--mode" && i + 1 < argc) {
      mode = argv[++i];
    } else if (arg == "--seed" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      seed = std::strtoll(argv[++i], &end, 10);
      if (errno != 0 || *end != '\0' || end == argv[i]) return Usage("--seed needs a whole number");
    } else if (arg.starts_with("--")) {
      return Usage("unknown option");
    } else if (file == nullptr) {
      file = argv[i];
    } else if (text == nullptr) {
      text = argv[i];
    } else {
      return Usage("too many arguments");
    }
  }
  if (file == nullptr || text == nullptr) return Usage("FILE and TEXT are needed");
  if (mode != "none" && mode != "mild" && mode != "strong") return Usage("--mode is none, mild or strong");

  std::string input;
  if (!Convert("UTF-8", "CP932", text, input)) {
    std::fprintf(stderr, "mirufe-talk: TEXT holds a character that CP932 cannot store\n");
    return 2;
  }
  char resolved[PATH_MAX];
  struct stat st {};
  if (::realpath(file, resolved) == nullptr || ::stat(resolved, &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "mirufe-talk: %s: %s\n", file, std::strerror(errno != 0 ? errno : EISDIR));
    return 2;
  }

  Stage stage;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return Usage("cannot tell the working directory");
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mirufe-talk-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::fprintf(stderr, "mirufe-talk: cannot make a temporary folder: %s\n", std::strerror(errno));
    return 2;
  }
  stage.dir = tmpl;
  if (::symlink(resolved, (stage.dir + "/data.txt").c_str()) != 0 || ::chdir(stage.dir.c_str()) != 0) {
    std::fprintf(stderr, "mirufe-talk: cannot prepare %s: %s\n", stage.dir.c_str(), std::strerror(errno));
    return 2;
  }
  stage.oldCwd = cwd;

  FixedClock clock(seed);
  NoPower power;
  KeptReport report;
  TForm1 form(clock, power, report);
  form.RadioButton1.Checked = mode == "strong";
  form.RadioButton2.Checked = mode == "mild";
  form.RadioButton3.Checked = mode == "none";
  form.Edit1.Text = input;
  form.Run([&] { form.Button1Click(); });

  if (!report.messages.empty()) {
    std::string shown;
    if (!Convert("CP932", "UTF-8", report.messages, shown)) shown = report.messages;
    std::fprintf(stderr, "mirufe-talk: %s", shown.c_str());
    return 1;
  }
  if (!form.Button1.Enabled && form.Edit3.Text == input) {
    std::puts("(she does not know: she would ask to be taught)");
    return 0;
  }
  std::fwrite(form.Label1.Caption.data(), 1, form.Label1.Caption.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
