#pragma once
// The part of a test that needs a process of its own: a file-size limit or a
// private mount that must not reach the other tests, or another user (root
// ignores file permissions, so a read-only file proves nothing to root; CI
// runs as root). gtest's assertions do not cross the fork; these checks do:
// each one that fails reaches the parent with its expression, file and line,
// and fails the test there, under the parent's SCOPED_TRACEs.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace mirufe::testing {

class Checks {
 public:
  explicit Checks(int fd) : fd_(fd) {}

  // A failure unless ok; `what` says what should have held. Returns ok, so
  // a step the rest depends on can end the child's part.
  bool Check(bool ok, const std::string& what, const char* file, int line);

  template <class A, class B>
  bool Equal(const A& actual, const B& expected, const char* actualText, const char* expectedText,
             const char* file, int line) {
    if (actual == expected) return true;
    std::ostringstream what;
    what << actualText << " == " << expectedText << "\n  actual: " << ::testing::PrintToString(actual)
         << "\n  expected: " << ::testing::PrintToString(expected);
    return Check(false, what.str(), file, line);
  }

  // Ends the child; the test is skipped with `why` (what this system lacks).
  [[noreturn]] void Skip(const std::string& why);

 private:
  int fd_;
};

#define CHECK(c, cond) (c).Check((cond), #cond, __FILE__, __LINE__)
// Prints both values when they differ.
#define CHECK_EQ(c, actual, expected) (c).Equal((actual), (expected), #actual, #expected, __FILE__, __LINE__)

// Runs body in a forked child (its limits, mounts and user stay there). Its
// failed checks, a throw or its death fail the calling test. Returns the
// reason when the child skipped:
//   if (const auto why = InChild(...)) GTEST_SKIP() << *why;
std::optional<std::string> InChild(const std::function<void(Checks&)>& body);

// The unprivileged user a child becomes where permissions must count.
inline constexpr uid_t kNobody = 65534;

// The same as kNobody (as the same user where the tests do not run as
// root). The folder and the files the child must reach have to be open to
// that user.
std::optional<std::string> AsNobody(const std::function<void(Checks&)>& body);

// Mounts a tmpfs with `options` (say "size=64k" or "nr_inodes=8") on the
// folder `dir`, in a mount namespace of the calling process alone: call it
// in a child. False where the kernel or the container allows no such mount.
bool MountSmallDisk(const std::string& dir, const std::string& options);

}  // namespace mirufe::testing
