#include "shell/power.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace mirufe {
namespace {

void AskLogind(const char* method) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(method));
  call << false;  // interactive: no password prompt
  // send() does not wait; the reply, or the refusal, is dropped.
  QDBusConnection::systemBus().send(call);
}

}  // namespace

void LogindPower::Restart() { AskLogind("Reboot"); }
void LogindPower::PowerOff() { AskLogind("PowerOff"); }

}  // namespace mirufe
