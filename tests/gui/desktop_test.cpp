// The window as the desktop sees it, on the offscreen platform: how she comes
// back, how the recorded window state follows the user where the window
// system does not report it (Wayland), and the frame she draws herself where
// the compositor draws none. The real desktops are in tests/desktop.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "shell/desktop.h"
#include "shell/titlebar.h"
#include "gui/controls.h"
#include "shell/window.h"
#include "support/world.h"

namespace mirufe {
namespace {

// What Qt on Wayland has: no minimised state reported, no placing, and (under
// mutter) no frame from the compositor.
DesktopTraits WaylandLike(bool ownFrame) {
  DesktopTraits d;
  d.reportsMinimised = false;
  d.clientPlacesWindow = false;
  d.drawOwnFrame = ownFrame;
  return d;
}

// Counts the hide and show events of a window: a window mapped anew is hidden
// and shown again.
class MapCounter : public QObject {
 public:
  explicit MapCounter(QWidget* w) { w->installEventFilter(this); }
  int hides = 0;
  int shows = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide) ++hides;
    if (e->type() == QEvent::Show) ++shows;
    return false;
  }
};

class DesktopWindowTest : public ::testing::Test {
 protected:
  void Open(const DesktopTraits& desktop) {
    win = std::make_unique<MainWindow>(w.f(), w.clock, nullptr, nullptr, desktop);
    ui = std::make_unique<Controls>(win.get());
    win->show();
    Activate(win.get());
  }
  static void Activate(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
  }
  // The user's other program takes the focus.
  void FocusElsewhere() {
    other = std::make_unique<QWidget>();
    other->resize(100, 40);
    other->show();
    Activate(other.get());
    ASSERT_FALSE(win->isActiveWindow());
  }
  Persona& f() { return w.f(); }

  mirufe::testing::World w;
  std::unique_ptr<MainWindow> win;  // after w: goes before the form it shows
  std::unique_ptr<Controls> ui;
  std::unique_ptr<QWidget> other;
};

TEST_F(DesktopWindowTest, ComingBackMapsTheWindowAnewWhereItMayBeMinimised) {
  struct Case {
    const char* desktop;
    bool reportsMinimised;
    bool minimisedByDesktop;  // the window system did minimise her
    bool remapped;
  };
  const Case cases[] = {
      // Wayland: nothing tells whether she is minimised; xdg-shell cannot
      // un-minimise, so she is always mapped anew.
      {"wayland", false, true, true},
      {"wayland, state reverted by Qt", false, false, true},
      // X11: mapped anew when minimised (a restore is refused by mutter after
      // the user typed elsewhere); a window in view is only raised.
      {"x11, minimised", true, true, true},
      {"x11, in view", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    w.form = std::make_unique<Persona>(w.clock, w.power, w.report);
    DesktopTraits d = WaylandLike(false);
    d.reportsMinimised = c.reportsMinimised;
    Open(d);
    win->Dispatch([&] { f().Minimize(); });
    ASSERT_TRUE(win->isMinimized());
    if (!c.minimisedByDesktop) win->setWindowState(Qt::WindowNoState);

    MapCounter maps(win.get());
    win->Dispatch([&] { f().Restore(); });
    EXPECT_EQ(maps.hides > 0 && maps.shows > 0, c.remapped) << maps.hides << " " << maps.shows;
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(win->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(f().WindowState(), TWindowState::wsNormal);
    EXPECT_EQ(win->focusWidget(), ui->inputLine);  // the input line still has the keys
    win.reset();
  }
}

TEST_F(DesktopWindowTest, WhereTheStateIsNotReportedTheFocusShowsTheUsersRestore) {
  Open(WaylandLike(false));
  FocusElsewhere();
  win->Dispatch([&] { f().Minimize(); });
  ASSERT_EQ(f().WindowState(), TWindowState::wsMinimized);

  // Qt on Wayland puts the state back to normal a moment after minimising:
  // that is no restore, she is still out of sight.
  win->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(f().WindowState(), TWindowState::wsMinimized);
  // So the next minimise of a scene is no change and asks nothing...
  win->Dispatch([&] { f().Minimize(); });
  EXPECT_FALSE(f().TakeWindowRequest());

  // ...but the user bringing her back gives her the focus, which a minimised
  // window cannot hold: recorded normal, so the next minimise is a change.
  Activate(win.get());
  EXPECT_EQ(f().WindowState(), TWindowState::wsNormal);
  win->Dispatch([&] { f().Minimize(); });
  EXPECT_EQ(f().WindowState(), TWindowState::wsMinimized);
  EXPECT_TRUE(win->isMinimized());
}

TEST_F(DesktopWindowTest, WhereTheStateIsReportedARestoreWithoutFocusStillCounts) {
  Open(DesktopTraits());
  FocusElsewhere();
  win->Dispatch([&] { f().Minimize(); });
  win->showNormal();  // the user, from a task bar that does not focus
  EXPECT_EQ(f().WindowState(), TWindowState::wsNormal);
}

TEST(ComingBackTest, SheTakesTheKeyboardOnlyWhereTheUserWasLastBusyWithHerOrNothingHasIt) {
  struct Case {
    const char* what;
    Neighbourhood n;
    bool takes;
  };
  const Case cases[] = {
      {"nothing else has the keyboard", {false, 20, -1}, true},
      {"another window has it, she was never touched", {true, 90000, -1}, false},
      {"another window has it, the user typed there since her", {true, 300, 20000}, false},
      {"another window has it, nothing typed since her", {true, 20000, 20000}, true},
      {"the release of her last key came a moment after it", {true, 19800, 20000}, true},
      {"another window has it, no way to tell the user's last input", {true, -1, 20000}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayTakeKeyboard(c.n), c.takes) << c.what;
  }
}

TEST_F(DesktopWindowTest, OnlyTheUsersOwnInputInHerWindowCountsAsHerTouch) {
  Open(DesktopTraits());
  EXPECT_EQ(LookAround(win.get()).msSinceHerTouch, -1);
  FocusElsewhere();
  QTest::keyClick(other.get(), Qt::Key_A);
  EXPECT_EQ(LookAround(win.get()).msSinceHerTouch, -1) << "a key in another window";
  // Not from the window system: what the program does itself is no touch.
  QKeyEvent made(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(ui->inputLine, &made);
  EXPECT_EQ(LookAround(win.get()).msSinceHerTouch, -1) << "a key sent by the program";

  Activate(win.get());
  QTest::keyClick(ui->inputLine, Qt::Key_A);
  const qint64 since = LookAround(win.get()).msSinceHerTouch;
  EXPECT_GE(since, 0);
  EXPECT_LT(since, 60000);
}

TEST_F(DesktopWindowTest, OwnFrameHasMinimiseAndCloseOnlyAndKeepsTheFormsPlaces) {
  Open(WaylandLike(true));
  EXPECT_TRUE(win->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(win->size(), QSize(680, TitleBar::kHeight + 275));
  EXPECT_EQ(win->minimumSize(), win->maximumSize());

  auto* bar = win->findChild<TitleBar*>();
  ASSERT_NE(bar, nullptr);
  std::vector<QString> buttons;
  for (auto* b : bar->findChildren<QToolButton*>()) {
    buttons.push_back(b->objectName());
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(buttons, (std::vector<QString>{"minimise", "close"}));

  // The form's controls keep their places, counted from below the title bar.
  EXPECT_EQ(ui->speech->pos(), QPoint(112, 48));
  EXPECT_EQ(ui->speech->mapTo(win.get(), QPoint()), QPoint(112, TitleBar::kHeight + 48));
  EXPECT_EQ(ui->inputLine->mapTo(win.get(), QPoint()), QPoint(16, TitleBar::kHeight + 144));
  EXPECT_EQ(win->focusWidget(), ui->inputLine);

  const QByteArray dir = qgetenv("MIRUFE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    EXPECT_TRUE(win->grab().save(QString::fromLocal8Bit(dir) + "/own-frame.png"));
  }

  // Minimise is the user's: the recorded state stays normal.
  QTest::mouseClick(bar->findChild<QToolButton*>("minimise"), Qt::LeftButton);
  EXPECT_TRUE(win->isMinimized());
  EXPECT_EQ(f().WindowState(), TWindowState::wsNormal);
  win->showNormal();

  // Close ends her as the frame's close box does.
  QTest::mouseClick(bar->findChild<QToolButton*>("close"), Qt::LeftButton);
  EXPECT_FALSE(win->isVisible());
  EXPECT_FALSE(win->TimerArmed());
}

}  // namespace
}  // namespace mirufe
