#pragma once
// Two message buses of the test's own, standing in for the user's session bus
// and the system bus. They are started, and the environment pointed at them,
// before anything else in the process opens a bus, so nothing the tests ask
// can reach the real session manager or logind. They start no services.
#include <string>

namespace mirufe::testing {

struct PrivateBuses {
  std::string session;
  std::string system;
};

// Starts both buses and sets DBUS_SESSION_BUS_ADDRESS and
// DBUS_SYSTEM_BUS_ADDRESS to them; ends the program at once if either fails
// to start. XDG_RUNTIME_DIR becomes a fresh folder of the tests' own too, so
// the program's sockets there meet no real one. Call first thing in main().
const PrivateBuses& StartPrivateBuses();

}  // namespace mirufe::testing
