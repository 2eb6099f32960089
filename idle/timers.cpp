// Her eight timers: which tick each one runs and how each starts. The table
// lives above the rooms whose ticks and start values it binds.
#include "app/form.h"
#include "app/idlecodes.h"
#include "guest/states.h"
#include "idle/scenes.h"

namespace mirufe {

std::span<const Persona::TimerBinding> Persona::Timers() {
  static constexpr TimerBinding kTimers[] = {
      {"idleTimer", &Persona::idleTimer, &Persona::IdleTick, true, idle::kLineSoon},
      {"mouthFlapTimer", &Persona::mouthFlapTimer, &Persona::MouthFlapTick, true, idle::kMouthFirstFlap},
      {"mouthStopTimer", &Persona::mouthStopTimer, &Persona::MouthStopTick, true, idle::kMouthStopPeriod},
      {"guestTimer", &Persona::guestTimer, &Persona::GuestTick, false, guest::kGuestAsksFirst},
      {"hidingTimer", &Persona::hidingTimer, &Persona::HidingTick, false, idle::kHidingTime},
      {"toiletTimer", &Persona::toiletTimer, &Persona::ToiletTick, false, idle::kToilet.firstWait},
      {"showerTimer", &Persona::showerTimer, &Persona::ShowerTick, false, idle::kShower.firstWait},
      {"sleepTimer", &Persona::sleepTimer, &Persona::SleepTick, false, idle::kSleep.firstWait},
  };
  return kTimers;
}

}  // namespace mirufe
