#include "support/child.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace mirufe::testing {
namespace {

// A record on the pipe: a kind byte ('F' failure, 'S' skip), then each
// field as its length, a colon and its bytes.
void Put(std::string& out, const std::string& field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

void Send(int fd, char kind, const std::string& file, int line, const std::string& what) {
  std::string record(1, kind);
  Put(record, file);
  Put(record, std::to_string(line));
  Put(record, what);
  for (std::size_t done = 0; done < record.size();) {
    const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(3);  // the parent sees a child that ended unheard
    done += static_cast<std::size_t>(n);
  }
}

// Reads a field at `at`; false when the bytes end before it does.
bool Take(const std::string& in, std::size_t& at, std::string& field) {
  const std::size_t colon = in.find(':', at);
  if (colon == std::string::npos) return false;
  const std::size_t size = std::stoul(in.substr(at, colon - at));
  if (colon + 1 + size > in.size()) return false;
  field = in.substr(colon + 1, size);
  at = colon + 1 + size;
  return true;
}

std::optional<std::string> Run(const std::function<void(Checks&)>& body, bool asNobody) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the child: " << std::strerror(errno);
    return std::nullopt;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "no child: " << std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    Checks c(fds[1]);
    if (asNobody && ::getuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      Send(fds[1], 'F', __FILE__, __LINE__, "could not become the user " + std::to_string(kNobody));
      ::_exit(0);
    }
    try {
      body(c);
    } catch (const std::exception& e) {
      Send(fds[1], 'F', __FILE__, __LINE__, std::string("the child threw: ") + e.what());
    } catch (...) {
      Send(fds[1], 'F', __FILE__, __LINE__, "the child threw");
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string in;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  std::optional<std::string> skipped;
  std::size_t at = 0;
  while (at < in.size()) {
    const char kind = in[at++];
    std::string file, line, what;
    if (!Take(in, at, file) || !Take(in, at, line) || !Take(in, at, what)) {
      ADD_FAILURE() << "the child's report is cut short";
      break;
    }
    if (kind == 'S') {
      skipped = what;
    } else {
      ADD_FAILURE_AT(file.c_str(), std::stoi(line)) << what;
    }
  }
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the child died of signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status))
                  << ")";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child ended with status " << WEXITSTATUS(status);
  }
  return skipped;
}

}  // namespace

bool Checks::Check(bool ok, const std::string& what, const char* file, int line) {
  if (!ok) Send(fd_, 'F', file, line, what);
  return ok;
}

void Checks::Skip(const std::string& why) {
  Send(fd_, 'S', __FILE__, __LINE__, why);
  ::_exit(0);
}

std::optional<std::string> InChild(const std::function<void(Checks&)>& body) { return Run(body, false); }

std::optional<std::string> AsNobody(const std::function<void(Checks&)>& body) { return Run(body, true); }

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

}  // namespace mirufe::testing
