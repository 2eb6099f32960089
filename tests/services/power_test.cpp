// Restart and power-off go to the desktop's session manager, and to logind
// only where none answers. Every service here is a fake on the test's
// private buses that records what it was asked.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "services/private_buses.h"
#include "shell/power.h"

QT_BEGIN_NAMESPACE
// Failing checks print what was asked as text.
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << "{" << list.join(QStringLiteral("; ")).toStdString() << "}";
}
inline void PrintTo(const QString& text, std::ostream* os) { *os << text.toStdString(); }
QT_END_NAMESPACE

namespace mirufe::testing {
namespace {

// One desktop service: a bus name, an object and the methods it knows. A
// call to one of them is written down as "name member(arguments)" and
// answered plainly, or with the refusal given.
struct ServiceSpec {
  bool systemBus;
  const char* name;
  const char* path;
  const char* interface;
  QStringList members;
  const char* refusal = nullptr;
};

class FakeObject : public QDBusVirtualObject {
 public:
  FakeObject(const ServiceSpec& spec, QStringList* log) : spec_(spec), log_(log) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String(spec_.interface) || !spec_.members.contains(message.member())) {
      return false;  // the bus library answers: no such method
    }
    QStringList arguments;
    for (const QVariant& a : message.arguments()) arguments << a.toString();
    log_->append(QStringLiteral("%1 %2(%3)").arg(QLatin1String(spec_.name), message.member(),
                                                 arguments.join(QLatin1Char(','))));
    connection.send(spec_.refusal != nullptr
                        ? message.createErrorReply(QLatin1String(spec_.refusal), QStringLiteral("refused"))
                        : message.createReply());
    return true;
  }

 private:
  ServiceSpec spec_;
  QStringList* log_;
};

// A service on a connection of its own, gone from the bus when destroyed.
class FakeService {
 public:
  FakeService(const ServiceSpec& spec, QStringList* log)
      : connectionName_(QStringLiteral("fake-%1").arg(++serial_)),
        connection_(QDBusConnection::connectToBus(
            QString::fromStdString(spec.systemBus ? StartPrivateBuses().system : StartPrivateBuses().session),
            connectionName_)),
        object_(spec, log),
        name_(QLatin1String(spec.name)) {
    EXPECT_TRUE(connection_.registerVirtualObject(QLatin1String(spec.path), &object_));
    EXPECT_TRUE(connection_.registerService(name_)) << spec.name;
  }
  ~FakeService() {
    // Released before the next case looks for it.
    connection_.unregisterService(name_);
    connection_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(connectionName_);
  }

 private:
  static inline int serial_ = 0;
  QString connectionName_;
  QDBusConnection connection_;
  FakeObject object_;
  QString name_;
};

const ServiceSpec kGnome{false, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                         "org.gnome.SessionManager", {"Reboot", "Shutdown"}};
const ServiceSpec kGnomeRefusing{false, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                                 "org.gnome.SessionManager", {"Reboot", "Shutdown"},
                                 "org.gnome.SessionManager.NotInRunning"};
// Plasma 6: ksmserver no longer logs out itself; its logout screen does.
const ServiceSpec kKsmserver{false, "org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface",
                             {"closeSession"}};
const ServiceSpec kLogoutPrompt{false, "org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt",
                                {"promptReboot", "promptShutDown", "promptLogout"}};
const ServiceSpec kOldKsmserver{false, "org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface",
                                {"logout", "closeSession"}};
const ServiceSpec kXfce{false, "org.xfce.SessionManager", "/org/xfce/SessionManager",
                        "org.xfce.Session.Manager", {"Restart", "Shutdown", "Logout"}};
const ServiceSpec kLogind{true, "org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", {"Reboot", "PowerOff"}};

struct Case {
  const char* desktop;
  std::vector<const ServiceSpec*> services;
  QStringList restart;   // what was asked for a restart, in order
  QStringList powerOff;  // and for a power-off
};

// Runs one request to its end and returns what the fakes were asked.
QStringList Asked(SessionPower& power, void (SessionPower::*request)(), const QStringList& log,
                  QString* answeredBy) {
  QSignalSpy settled(&power, &SessionPower::Settled);
  const qsizetype before = log.size();
  (power.*request)();
  EXPECT_TRUE(settled.wait(60000));
  if (!settled.isEmpty()) *answeredBy = settled.first().first().toString();
  return log.mid(before);
}

TEST(PowerRequest, GoesToTheDesktopsSessionManagerAndToLogindOnlyWhereNoneAnswers) {
  const std::vector<Case> cases = {
      {"GNOME, with every other desktop's manager and logind present too",
       {&kGnome, &kLogoutPrompt, &kKsmserver, &kXfce, &kLogind},
       {"org.gnome.SessionManager Reboot()"},
       {"org.gnome.SessionManager Shutdown()"}},
      {"Plasma 6: its logout screen, asked for the choice",
       {&kKsmserver, &kLogoutPrompt, &kXfce, &kLogind},
       {"org.kde.LogoutPrompt promptReboot()"},
       {"org.kde.LogoutPrompt promptShutDown()"}},
      {"an older Plasma: ksmserver's logout, confirmed, interactive",
       {&kOldKsmserver, &kLogind},
       {"org.kde.ksmserver logout(1,1,3)"},
       {"org.kde.ksmserver logout(1,2,3)"}},
      {"Xfce, with KDE's logout screen present without its session",
       {&kLogoutPrompt, &kXfce, &kLogind},
       {"org.xfce.SessionManager Restart(true)"},
       {"org.xfce.SessionManager Shutdown(true)"}},
      {"no session manager: logind, interactive",
       {&kLogind},
       {"org.freedesktop.login1 Reboot(true)"},
       {"org.freedesktop.login1 PowerOff(true)"}},
      {"GNOME says no: nobody else is asked",
       {&kGnomeRefusing, &kXfce, &kLogind},
       {"org.gnome.SessionManager Reboot()"},
       {"org.gnome.SessionManager Shutdown()"}},
      {"nothing anywhere", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    QStringList log;
    std::vector<std::unique_ptr<FakeService>> services;
    for (const ServiceSpec* spec : c.services) services.push_back(std::make_unique<FakeService>(*spec, &log));
    SessionPower power;  // the user's buses, as the program makes it: here the private ones

    QString answeredBy;
    EXPECT_EQ(Asked(power, &SessionPower::Restart, log, &answeredBy), c.restart);
    EXPECT_EQ(answeredBy, c.restart.isEmpty() ? QString() : c.restart.first().section(' ', 0, 0));
    EXPECT_EQ(Asked(power, &SessionPower::PowerOff, log, &answeredBy), c.powerOff);
  }
}

TEST(PowerRequest, WithoutASessionBusLogindIsAsked) {
  QStringList log;
  FakeService gnome(kGnome, &log);  // on a session bus she cannot reach
  FakeService logind(kLogind, &log);
  const QDBusConnection none =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
  ASSERT_FALSE(none.isConnected());
  SessionPower power(none, QDBusConnection::systemBus());
  QString answeredBy;
  EXPECT_EQ(Asked(power, &SessionPower::Restart, log, &answeredBy),
            QStringList{"org.freedesktop.login1 Reboot(true)"});
  EXPECT_EQ(Asked(power, &SessionPower::PowerOff, log, &answeredBy),
            QStringList{"org.freedesktop.login1 PowerOff(true)"});
  QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

}  // namespace
}  // namespace mirufe::testing
