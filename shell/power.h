#pragma once
// The real power requests behind the core's PowerService.
#include "app/services.h"

namespace mirufe {

// Restart and power-off as requests to systemd-logind over the system bus,
// non-interactive, sent without waiting: the answer is not looked at.
class LogindPower : public PowerService {
 public:
  void Restart() override;
  void PowerOff() override;
};

}  // namespace mirufe
