#pragma once
// A Persona on a virtual clock with fake services, living in a fresh
// temporary folder that is its working directory. Tests move the clock and
// look at what the user would see.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/form.h"
#include "testkit/testkit.h"

namespace mirufe::testing {

// UTF-8 text as the CP932 bytes the program stores. Independent of the
// program's own generated texts, so tests check those too.
std::string sj(std::string_view utf8);

using testkit::FakeClock;
using testkit::FakePower;
using testkit::RecordingReport;
using testkit::VirtualTime;

// A fresh folder that is the working directory while it lives.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string oldCwd_;
};

void WriteFile(const std::string& name, std::string_view bytes);
// A file of `size` NUL bytes that takes no room on the disk: one long line,
// for reaching the size bound without writing a gigabyte.
void WriteSparse(const std::string& name, std::uint64_t size);
std::string ReadFile(const std::string& name);
bool FileExists(const std::string& name);

// The line break her files store.
inline const std::string kCRLF = "\r\n";

// The lines, each ended by CR LF, as her files store them.
std::string Lines(const std::vector<std::string>& lines);

// Selects the boke mode by its radio button: 1 strong, 2 mild, 3 none.
void SetMode(Persona& f, int radio);

// A calendar second whose reseed makes the next draw modulo m land on index.
std::int64_t SecondsFor(unsigned m, unsigned index);

// Checks that also work in a forked child, where gtest's own assertions do
// not reach the parent: each failure is printed and counted.
struct Checks {
  int failures = 0;
  void Check(bool ok, const char* what, const char* file, int line);
};
#define CHECK(c, cond) (c).Check((cond), #cond, __FILE__, __LINE__)

// Runs fn in a forked child (its limits and mounts stay there) and returns
// its exit code, or -1 when it died.
int RunInChild(const std::function<int()>& fn);

// Mounts a tmpfs with `options` (say "size=64k" or "nr_inodes=8") on the
// folder `dir`, in a mount namespace of the calling process alone: call it
// in a forked child. False where the kernel or the container allows no such
// mount.
bool MountSmallDisk(const std::string& dir, const std::string& options);

// Runs fn in a child process as the unprivileged user 65534 (root ignores
// file permissions, so a read-only test run as root proves nothing). Returns
// fn's result, or -1 when the child died. gtest assertions do not cross the
// fork: return a code and check it in the parent.
int RunAsNobody(const std::function<int()>& fn);

// The message of the line-file error f throws, or "(no error)".
std::string FileErrorMessage(const std::function<void()>& f);

struct World {
  World();

  TempDir dir;
  FakeClock clock;
  FakePower power;
  RecordingReport report;
  std::unique_ptr<Persona> form;
  VirtualTime time;

  Persona& f() { return *form; }
  // Delivers every tick due up to now + ms, each at its own moment.
  void Advance(std::uint64_t ms) { time.FastForwardBy(ms); }
  // Moves the clock to the next deadline and delivers that one tick.
  // Returns the time moved, or 0 when no timer runs.
  std::uint64_t NextTick() { return time.RunToNextTick(); }
  // Every timer's state, for the message of a time-based check.
  std::string Timers() const { return testkit::DescribeTimers(*form, clock.now); }
  // Runs a handler the way the shell does, under the error report.
  template <class F>
  void Run(F&& handler) {
    form->Run(std::forward<F>(handler));
  }
  // Sets inputLine to the CP932 form of the UTF-8 text.
  void Type(std::string_view utf8) { form->inputLine.Text = sj(utf8); }
};

}  // namespace mirufe::testing
