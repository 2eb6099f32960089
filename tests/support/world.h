#pragma once
// A Persona on a virtual clock with fake services, living in a fresh
// temporary folder that is its working directory. Tests move the clock and
// look at what the user would see.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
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
// The names in a folder, to see that a save left no stray file behind.
std::set<std::string> Entries(const std::string& folder = ".");

// The line break her files store.
inline const std::string kCRLF = "\r\n";

// The lines, each ended by CR LF, as her files store them.
std::string Lines(const std::vector<std::string>& lines);

// What she says when she knows no answer and asks to be taught, spelled
// here apart from the program's own texts (the space is the full-width one).
inline constexpr std::string_view kTeachMeUtf8 = "なんて答えていいのか解らないわ...　教えて...";
inline const std::string kTeachMe = sj(kTeachMeUtf8);

// The question-pending state as Talk leaves it when she asks to be taught:
// Talk off, Teach and Don't teach on, the question kept for its answer.
// What she says and her timers are left for the test to set.
void AskQuestion(Persona& f, const std::string& question);

// Selects the boke mode by its radio button: 1 strong, 2 mild, 3 none.
void SetMode(Persona& f, int radio);

// A calendar second whose reseed makes the next draw modulo m land on index.
std::int64_t SecondsFor(unsigned m, unsigned index);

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
