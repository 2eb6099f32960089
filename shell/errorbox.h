#pragma once
// The real error report behind the core's ErrorReport: collected while a
// handler runs, shown in a message box by the window afterwards.
#include <deque>
#include <string>

#include "app/services.h"

class QWidget;

namespace mirufe {

// Errors are collected while a handler runs and shown by the window once the
// handler has returned. Ticks go on while a box is open, so reports can pile
// up behind it; one identical to a report already waiting is dropped, and a
// failure that repeats every second waits there once, not thousands of times.
class QueuedReport : public ErrorReport {
 public:
  void Report(const std::string& message) override;
  std::deque<std::string> pending;
};

// The standard exception report: modal, caption "ミルフェ", the message, OK
// only, the stop icon. Returns when the user closes it; the event loop (and
// so the timers) runs meanwhile.
void ShowErrorBox(QWidget* parent, const std::string& message);

}  // namespace mirufe
