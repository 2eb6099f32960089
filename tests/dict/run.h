#pragma once
// Runs one of the command-line programs as the shell would, in the current
// folder, and keeps what it said and how it ended.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/world.h"

namespace mirufe::testing {

struct Ran {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out, err;
};

struct RunOptions {
  std::vector<std::string> env;  // "NAME=value" sets, "NAME" alone unsets
  std::string in;                // its standard input
  bool asNobody = false;         // as kNobody: root reads every file
};

// Its output goes to a folder of its own, so that the current folder holds
// only what the program made.
// It goes when the test program ends.
inline const std::string& RunFolder() {
  struct Folder {
    std::string path = "/tmp/mirufe-run-XXXXXX";
    Folder() {
      if (::mkdtemp(path.data()) == nullptr) std::abort();
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

inline Ran RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& o = {}) {
  const std::string in = RunFolder() + "/in", out = RunFolder() + "/out", err = RunFolder() + "/err";
  WriteFile(in, o.in);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fds[3] = {::open(in.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666),
                        ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)};
    for (int k = 0; k < 3; ++k) {
      if (fds[k] < 0 || ::dup2(fds[k], k) < 0) ::_exit(126);
    }
    for (const std::string& e : o.env) {
      const std::size_t eq = e.find('=');
      if (eq == std::string::npos) {
        ::unsetenv(e.c_str());
      } else {
        ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
      }
    }
    if (o.asNobody && ::getuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(125);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int raw = 0;
  Ran r;
  if (pid > 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace mirufe::testing
