#pragma once
// The persona's window: real Qt widgets mirroring Persona's form state. Every
// click, key and timer tick runs one handler of the form; afterwards the
// state is pushed to the widgets and the window requests are carried out.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "shell/codec.h"
#include "shell/desktop.h"
#include "shell/picture.h"
#include "app/form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirufe {

class QueuedReport;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // reports: where the form's errors are collected, shown after each handler
  // (nullptr when the form reports elsewhere, as in tests). The clock is the
  // form's, on which its timers' deadlines are kept. desktop: what the
  // window system lets the window do (DetectDesktop()).
  MainWindow(Persona& form, const MonotonicClock& clock, QueuedReport* reports = nullptr,
             QWidget* parent = nullptr, const DesktopTraits& desktop = DesktopTraits());
  ~MainWindow() override;

  Persona& form() { return form_; }

  // The font family the window uses (the first of the preferred ones found).
  static QString UiFontFamily();

  // Runs one handler the way a click does: pull inputLine, run under the error
  // report, push the state, carry out the requests, re-arm the timer.
  template <class F>
  void Dispatch(F&& handler) {
    if (!BeginHandler()) return;
    form_.Run(std::forward<F>(handler));
    EndHandler();
  }
  // Delivers the one tick due now, if any (what the timer does when it fires).
  void DeliverTick();
  // Whether a tick is armed, and in how many ms (for tests).
  bool TimerArmed() const { return timer_.isActive(); }
  int TimerWaitMs() const { return timer_.interval(); }

  // Shows one report and returns once it is dismissed, running the event
  // loop meanwhile: the standard message box, unless a test puts a stand-in
  // in its place.
  using ReportBox = std::function<void(const std::string& message)>;
  void SetReportBox(ReportBox box) { reportBox_ = std::move(box); }

  // The user started her again while she runs: she comes forward as from
  // her own return, with the token the desktop gave that start (may be
  // empty), which lets a Wayland compositor give her the focus.
  void CallForward(const QByteArray& activationToken);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The controls, named as the form names them; each widget carries its
  // name as its object name too, which is how tests and tools find them.
  QLabel* speech;
  Picture* face;
  Picture* mouthOpen;
  QLabel* rank;
  Picture* toiletPicture;
  Picture* showerPicture;
  Picture* sleepPicture;
  QLineEdit* inputLine;
  QPushButton* talkButton;
  QPushButton* teachButton;
  QPushButton* dontTeachButton;
  QPushButton* monologueButton;
  QPushButton* createGuestFileButton;
  QPushButton* guestButton;
  QLineEdit* pendingQuestion;
  QPushButton* endGuestButton;
  QGroupBox* bokeGroup;
  QRadioButton* strongBoke;
  QRadioButton* mildBoke;
  QRadioButton* noBoke;

  void BuildControls();
  bool BeginHandler();
  void EndHandler();
  void FollowInputLine();
  void PullState();
  void PushState();
  void CarryOutRequests();
  void KeepSelectedModeTabStop();
  void ArmTimer();
  void ShowPendingReports();

  Persona& form_;
  const MonotonicClock& clock_;
  const DesktopTraits desktop_;
  // Where the controls live: the window itself, or the area below the title
  // bar where the window draws its own frame.
  QWidget* area_ = nullptr;
  QueuedReport* reports_;
  ReportBox reportBox_;
  QTimer timer_;
  bool inHandler_ = false;
  bool focusGiven_ = false;  // a handler's focus request was carried out
  bool reportBoxOpen_ = false;
  bool closing_ = false;
  bool centred_ = false;
  // inputLine's text with the bytes it stands for: what the user did not touch
  // keeps the core's exact bytes, and the widget is only rewritten on change.
  EditedLine inputText_;
};

}  // namespace mirufe
