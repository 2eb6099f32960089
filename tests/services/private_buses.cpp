#include "services/private_buses.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace mirufe::testing {

namespace {

[[noreturn]] void GiveUp(const std::string& why) {
  std::fprintf(stderr, "private buses: %s; nothing run\n", why.c_str());
  std::_Exit(1);
}

// Never destroyed: StopDaemons runs at exit, after statics made later than
// its registration would already be gone.
std::vector<pid_t>& Daemons() {
  static auto* pids = new std::vector<pid_t>;
  return *pids;
}

std::vector<std::string>& Folders() {
  static auto* folders = new std::vector<std::string>;
  return *folders;
}

void StopDaemons() {
  for (pid_t pid : Daemons()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  std::error_code ignored;
  for (const std::string& folder : Folders()) std::filesystem::remove_all(folder, ignored);
}

std::string WriteConfig(const std::string& dir) {
  // A bus that anyone of ours may use and that activates nothing: it has
  // no service directories.
  const std::string path = dir + "/bus.conf";
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) GiveUp("cannot write " + path);
  std::fprintf(f,
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=%s</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n",
               dir.c_str());
  std::fclose(f);
  return path;
}

std::string StartBus(const std::string& config) {
  int fds[2];
  if (pipe(fds) != 0) GiveUp("no pipe");
  const std::string printAddress = "--print-address=" + std::to_string(fds[1]);
  const std::string configFile = "--config-file=" + config;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) GiveUp("no fork");
  if (pid == 0) {
    // Ends with the tests, however they end.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    close(fds[0]);
    execlp("dbus-daemon", "dbus-daemon", "--nofork", configFile.c_str(), printAddress.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  Daemons().push_back(pid);
  // The address, one line, once the bus listens.
  std::string address;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') address += c;
  close(fds[0]);
  if (address.empty()) GiveUp("dbus-daemon gave no address");
  return address;
}

}  // namespace

const PrivateBuses& StartPrivateBuses() {
  static PrivateBuses buses;
  if (!buses.session.empty()) return buses;
  char sessionDir[] = "/tmp/mirufe-session-bus-XXXXXX";
  char systemDir[] = "/tmp/mirufe-system-bus-XXXXXX";
  char runtimeDir[] = "/tmp/mirufe-runtime-XXXXXX";  // mkdtemp makes it 0700
  if (mkdtemp(sessionDir) == nullptr || mkdtemp(systemDir) == nullptr || mkdtemp(runtimeDir) == nullptr) {
    GiveUp("no temporary folder");
  }
  Folders() = {sessionDir, systemDir, runtimeDir};
  setenv("XDG_RUNTIME_DIR", runtimeDir, 1);
  std::atexit(StopDaemons);
  buses.session = StartBus(WriteConfig(sessionDir));
  buses.system = StartBus(WriteConfig(systemDir));
  setenv("DBUS_SESSION_BUS_ADDRESS", buses.session.c_str(), 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", buses.system.c_str(), 1);
  // A bus-activated process's own starter bus: not ours to follow.
  unsetenv("DBUS_STARTER_ADDRESS");
  unsetenv("DBUS_STARTER_BUS_TYPE");
  return buses;
}

}  // namespace mirufe::testing
