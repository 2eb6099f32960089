// The services' tests: the requests the program makes of the desktop, each
// answered by fakes on private buses.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "services/private_buses.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does) opens no bus at all.
  if (!GTEST_FLAG_GET(list_tests)) mirufe::testing::StartPrivateBuses();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) {
    // A real system bus has logind on it; ours has nothing until a test
    // puts a fake there.
    if (!QDBusConnection::systemBus().isConnected() || !QDBusConnection::sessionBus().isConnected() ||
        QDBusConnection::systemBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.login1"))) {
      std::fputs("the private buses are not the ones in use; nothing run\n", stderr);
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
