#pragma once
// Restart and power-off asked of the desktop, the way a well-behaved program
// asks: through the session manager, which asks every program first (any may
// refuse, or the user may in the desktop's own confirmation), and through
// logind only where no session manager answers.
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstddef>

#include "app/services.h"

class QDBusPendingCallWatcher;

namespace mirufe {

class SessionPower : public QObject, public PowerService {
  Q_OBJECT
 public:
  // Asks on the user's session bus and on the system bus.
  SessionPower();
  // Asks on the buses given (a test's private ones).
  SessionPower(const QDBusConnection& session, const QDBusConnection& system);

  // Both return at once; the request goes on in the event loop. Its answer
  // is not looked at: a refusal changes nothing and is not reported.
  void Restart() override;
  void PowerOff() override;

 signals:
  // A request has ended: answered by the service named (accepted or
  // refused), or by nobody (an empty name) when nothing on either bus could
  // take it.
  void Settled(const QString& answeredBy);

 private:
  enum class Request { kRestart, kPowerOff };
  // Asks the desktop at position `step` of the order of preference, or the
  // next one present.
  void Ask(Request request, std::size_t step);
  void Call(Request request, std::size_t step);
  QDBusConnection BusOf(std::size_t step) const;

  QDBusConnection session_;
  QDBusConnection system_;
};

}  // namespace mirufe
