#pragma once
// Persona: the persona's window as plain state, and every event handler.
// Nothing here knows about Qt; the shell (shell/window.*) mirrors this state
// onto real widgets after every handler. All texts are CP932 bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/random.h"
#include "app/services.h"
#include "app/timer.h"

namespace mirufe {

enum class TWindowState { wsNormal, wsMinimized };

struct TLabel {
  std::string Caption;
};

struct TEdit {
  std::string Text;
  int Width = 0;
};

struct TButton {
  std::string Caption;
  bool Enabled = true;
  bool TabStop = true;
};

struct TImage {
  int Width = 0;  // 0 hides an overlay, 100 shows it
};

struct TRadioButton {
  std::string Caption;
  bool Checked = false;
};

struct TGroupBox {
  std::string Caption;
};

// Virtual-key codes the input line reacts to.
inline constexpr int VK_RETURN = 13;
inline constexpr int VK_ESCAPE = 27;

class Persona {
 public:
  Persona(Clock& clock, PowerService& power, ErrorReport& report);
  Persona(const Persona&) = delete;
  Persona& operator=(const Persona&) = delete;

  // ---- Controls, in creation order (later pictures lie above earlier ones).
  TLabel speech;  // speech line
  TImage face{100};
  TImage mouthOpen;
  TLabel rank;  // rank line
  TImage toiletPicture;
  TImage showerPicture;
  TImage sleepPicture;
  TEdit inputLine{{}, 641};  // input line
  TButton talkButton;       // Talk
  TButton teachButton;       // Teach
  TButton dontTeachButton;       // Don't teach
  TButton monologueButton;       // Monologue
  TButton createGuestFileButton;       // Create guest file
  TButton guestButton;       // Guest
  TEdit pendingQuestion{{}, 0};    // the pending question, invisible through its zero width
  TButton endGuestButton;       // End guest
  TGroupBox bokeGroup;
  TRadioButton strongBoke;  // strong boke
  TRadioButton mildBoke;  // mild boke
  TRadioButton noBoke;  // no boke

 private:
  Scheduler scheduler_;  // must exist before the timers register with it

 public:
  TTimer idleTimer;  // idle cycle
  TTimer mouthFlapTimer;  // mouth flap
  TTimer mouthStopTimer;  // mouth stop
  TTimer guestTimer;  // guest conversation
  TTimer hidingTimer;  // return from hiding
  TTimer toiletTimer;  // toilet scene
  TTimer showerTimer;  // shower scene
  TTimer sleepTimer;  // sleep scene

  // ---- Event handlers. Call them through Run() so errors reach the report.
  void Talk();  // Talk                  (conversation/talk.cpp)
  void Teach();  // Teach                 (conversation/teach.cpp)
  void DontTeach();  // Don't teach           (conversation/teach.cpp)
  void Monologue();  // Monologue             (conversation/teach.cpp)
  void CreateGuestFile();  // Create guest file     (guest/guest.cpp)
  void StartGuest();  // Guest                 (guest/guest.cpp)
  void EndGuest();  // End guest             (guest/guest.cpp)
  void OnInputKey(int key);  //                (conversation/keys.cpp)
  void ChooseStrongBoke();    //                (app/form.cpp)
  void ChooseMildBoke();
  void ChooseNoBoke();
  void IdleTick();  // idle cycle and rank    (idle/idle.cpp)
  void MouthFlapTick();  // mouth flap             (idle/scenes.cpp)
  void MouthStopTick();  // mouth stop             (idle/scenes.cpp)
  void GuestTick();  // guest tick             (guest/guest.cpp)
  void HidingTick();  // return from hiding     (idle/scenes.cpp)
  void ToiletTick();  // toilet scene           (idle/scenes.cpp)
  void ShowerTick();  // shower scene           (idle/scenes.cpp)
  void SleepTick();  // sleep scene            (idle/scenes.cpp)

  // ---- Dispatch: runs one handler under the error report. An error ends
  // the handler; what it did before stays done and the program goes on.
  template <class F>
  void Run(F&& handler) {
    try {
      handler();
    } catch (...) {
      ReportCurrentException();
    }
  }
  // Runs the tick handler bound to one of the eight timers: Tick(idleTimer).
  void Tick(TTimer& timer);
  // Takes the one tick due now, if any, and runs it. True when one ran.
  bool DeliverDueTick();
  // The earliest deadline of a running timer, for the shell to wait on.
  std::optional<std::uint64_t> NextTimerDue() const { return scheduler_.NextDue(); }

  // Each timer with its name, its handler and its start settings, in the
  // order they were created (which also breaks ties between equal deadlines).
  // The table is idle/timers.cpp; the start values are named where their
  // timers' states are (app/idlecodes.h, idle/scenes.h, guest/states.h).
  struct TimerBinding {
    const char* name;
    TTimer Persona::*timer;
    void (Persona::*handler)();
    bool enabled;
    std::uint32_t interval;
  };
  static std::span<const TimerBinding> Timers();

  // ---- Shared steps.
  // Puts the text on the speech line and starts the mouth; with an idle
  // interval, also sets idleTimer's interval (never its on/off state).
  void Speak(std::string_view text);
  void Speak(std::string_view text, std::uint32_t idleInterval);
  // Asks the shell to give inputLine the keyboard; only counted here.
  void RequestFocus() { ++focusRequests_; }
  void Reseed();  // from the calendar time in whole seconds
  // The next value of her random generator, and that value modulo m.
  int RandomDraw() { return random_.Draw(); }
  int RandomDrawMod(int m) { return random_.Draw() % m; }
  std::string TimeOfDayText() const { return clock_.TimeOfDayText(); }
  PowerService& Power() { return power_; }
  Random& RandomGenerator() { return random_; }

  // ---- Window operations. Setting the recorded state again does nothing;
  // a change is handed to the shell, which carries it out once the running
  // handler has returned.
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState state);
  void Minimize() { SetWindowState(TWindowState::wsMinimized); }
  void Restore() { SetWindowState(TWindowState::wsNormal); }
  void Close() { closeRequested_ = true; }

  // ---- For the shell (and tests): what the handlers asked of the window.
  std::optional<TWindowState> TakeWindowRequest();
  int TakeFocusRequests();
  bool CloseRequested() const { return closeRequested_; }
  // The user brought the window back: the recorded state follows, so the
  // next minimise is a change again.
  void UserRestored() { windowState_ = TWindowState::wsNormal; }

 private:
  void ReportCurrentException();

  Clock& clock_;
  PowerService& power_;
  ErrorReport& report_;
  Random random_;
  TWindowState windowState_ = TWindowState::wsNormal;
  std::optional<TWindowState> windowRequest_;
  int focusRequests_ = 0;
  bool closeRequested_ = false;
};

// The report's text for an error message: a full stop is added when the
// last character sorts byte-wise after ".", so Japanese messages end in "."
// and a message ending in "." or "!" stays as it is.
std::string ReportText(std::string_view message);

}  // namespace mirufe
