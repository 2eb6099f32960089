#include "shell/power.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <iterator>

namespace mirufe {

namespace {

enum class Arguments {
  kNone,
  kKsmserver,     // confirm, type, mode
  kAllowSave,     // Xfce: the session is saved on the way out
  kInteractive,   // logind: polkit may ask the user
};

// One way to ask, in the order of preference.
struct Way {
  bool systemBus;
  // The session manager whose presence on the bus decides whether this way
  // is tried; nullptr: always tried. Looked up without starting anything,
  // so no other desktop's dialog is ever started by bus activation.
  const char* presence;
  const char* service;
  const char* path;
  const char* interface;
  const char* restart;
  const char* powerOff;
  Arguments arguments;
};

constexpr Way kWays[] = {
    // GNOME: its own confirmation; every program may inhibit it.
    {false, "org.gnome.SessionManager", "org.gnome.SessionManager", "/org/gnome/SessionManager",
     "org.gnome.SessionManager", "Reboot", "Shutdown", Arguments::kNone},
    // Plasma 5.25 and later: the logout screen offers the choice, and
    // ksmserver then closes the session, asking every program.
    {false, "org.kde.ksmserver", "org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt",
     "promptReboot", "promptShutDown", Arguments::kNone},
    // Older Plasma: ksmserver's own logout, confirmed and interactive.
    {false, "org.kde.ksmserver", "org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface",
     "logout", "logout", Arguments::kKsmserver},
    // Xfce: the session ends through its save phase, where programs may
    // ask about their unsaved work.
    {false, "org.xfce.SessionManager", "org.xfce.SessionManager", "/org/xfce/SessionManager",
     "org.xfce.Session.Manager", "Restart", "Shutdown", Arguments::kAllowSave},
    // No session manager: logind itself, interactive so polkit may ask.
    {true, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
     "org.freedesktop.login1.Manager", "Reboot", "PowerOff", Arguments::kInteractive},
};
constexpr std::size_t kWayCount = std::size(kWays);

// Answers meaning that nobody is there to take the request, so the next way
// is tried. Any other answer, a refusal too, ends the request: a desktop
// that said no is not gone round.
bool NobodyThere(const QDBusError& error) {
  switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
      return true;
    default:
      return error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
  }
}

}  // namespace

SessionPower::SessionPower() : SessionPower(QDBusConnection::sessionBus(), QDBusConnection::systemBus()) {}

SessionPower::SessionPower(const QDBusConnection& session, const QDBusConnection& system)
    : session_(session), system_(system) {}

void SessionPower::Restart() { Ask(Request::kRestart, 0); }
void SessionPower::PowerOff() { Ask(Request::kPowerOff, 0); }

QDBusConnection SessionPower::BusOf(std::size_t step) const {
  return kWays[step].systemBus ? system_ : session_;
}

void SessionPower::Ask(Request request, std::size_t step) {
  if (step >= kWayCount) {
    emit Settled(QString());
    return;
  }
  const Way& way = kWays[step];
  if (!BusOf(step).isConnected()) {
    // No such bus here (a session without one): nobody on it to ask.
    Ask(request, step + 1);
    return;
  }
  if (way.presence == nullptr) {
    Call(request, step);
    return;
  }
  QDBusMessage owned = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  owned << QString::fromLatin1(way.presence);
  auto* watcher = new QDBusPendingCallWatcher(BusOf(step).asyncCall(owned), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request, step](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<bool> reply = *w;
    if (!reply.isError() && reply.value()) {
      Call(request, step);
    } else {
      Ask(request, step + 1);
    }
  });
}

void SessionPower::Call(Request request, std::size_t step) {
  const Way& way = kWays[step];
  const bool restart = request == Request::kRestart;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(way.service), QString::fromLatin1(way.path),
      QString::fromLatin1(way.interface), QString::fromLatin1(restart ? way.restart : way.powerOff));
  switch (way.arguments) {
    case Arguments::kNone:
      break;
    case Arguments::kKsmserver:
      // Confirmation yes; reboot (1) or halt (2); interactive mode (3).
      call << 1 << (restart ? 1 : 2) << 3;
      break;
    case Arguments::kAllowSave:
    case Arguments::kInteractive:
      call << true;
      break;
  }
  auto* watcher = new QDBusPendingCallWatcher(BusOf(step).asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request, step](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (w->isError() && NobodyThere(w->error())) {
      Ask(request, step + 1);
    } else {
      emit Settled(QString::fromLatin1(kWays[step].service));
    }
  });
}

}  // namespace mirufe
