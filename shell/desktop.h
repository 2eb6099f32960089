#pragma once
// What the desktop lets a window do, and how she comes back on it: shown
// again in front, and, when the desktop keeps the focus elsewhere, its own
// signal that she wants to be looked at.
#include <QWidget>

#include <functional>

namespace mirufe {

struct DesktopTraits {
  // The window system tells the window when it has been minimised and
  // restored. X11 does; xdg-shell has no such event, so on Wayland the
  // window's state says nothing about whether she can be seen.
  bool reportsMinimised = true;
  // A client may not place its own window on Wayland; the compositor does.
  bool clientPlacesWindow = true;
  // The compositor offers no frame (mutter: no server-side decorations).
  // Qt would then draw its own, always with a maximise button, so the window
  // draws a title bar of its own instead.
  bool drawOwnFrame = false;
  // The compositor speaks xdg-activation, the Wayland way to ask for focus
  // or, failing that, for the user's attention.
  bool waylandActivation = false;
};

// Where both are offered she runs as an X11 program (through XWayland on a
// Wayland desktop): an X11 window can be kept from taking the keyboard and
// put back where the user left it, and tells the input method where its
// cursor is on the screen; a Wayland client can do none of these. Qt is told
// so through QT_QPA_PLATFORM, with Wayland to fall back on, unless the user
// has set that variable. Call before the QApplication is made.
void ChooseWindowSystem();

// Looks at the running platform (and, on Wayland, at the compositor's
// globals). Call after the QApplication exists.
DesktopTraits DetectDesktop();

// Brings her window back from minimised or hidden, in front and where it
// was. While the user may be typing in another window (MayTakeKeyboard says
// no) she does not take the keyboard and RequestAttention asks the user to
// look at once. Otherwise she asks for the keyboard, and if the desktop has
// still not made her the active window a second later (kFocusGraceMs) and
// stillWanted() says she is still wanted (not closing), RequestAttention
// asks the user to look.
inline constexpr int kFocusGraceMs = 1000;
void ComeBack(QWidget* window, const DesktopTraits& desktop, std::function<bool()> stillWanted);

// What she knows of the user's hands when she comes back by herself.
struct Neighbourhood {
  // Another window has the keyboard, as far as she can tell.
  bool otherWindowActive = false;
  // Milliseconds since the user last touched any device, and since the user
  // last touched her window (a key, a click, a pointer move); -1 where
  // unknown or never.
  qint64 msSinceAnyInput = -1;
  qint64 msSinceHerTouch = -1;
};

// Whether she takes the keyboard as she comes back: yes when no other window
// has it, or when the user's hands were last on her; not while the user may
// be typing elsewhere, which is also what an unknown answer counts as.
bool MayTakeKeyboard(const Neighbourhood& n);

// Follows the user's keys, clicks and pointer moves in the window, for
// LookAround. Call once, when the window is made.
void FollowUserTouch(QWidget* window);

// What the window system tells of the user's hands right now. X11 only
// (also XWayland): on Wayland no client may know what another one does, and
// the compositor alone decides who gets the keyboard; there it reports no
// other window, so she asks, and the compositor answers.
Neighbourhood LookAround(QWidget* window);

// The window's next map does not ask for the keyboard. X11: it is mapped
// with a user time of 0, which mutter, KWin and openbox take as "do not
// focus"; evenWhereUserTimeIsIgnored also maps it with no input hint, which
// every window manager respects, and gives the hint back once it is mapped.
// Call before anything that may map it: Qt maps a minimised window as soon
// as its state is set back to normal, before it is shown.
void MapWithoutKeyboard(QWidget* window, bool evenWhereUserTimeIsIgnored);

// Asks the desktop for the keyboard, once the window is mapped. X11: with the
// time of the user's last action on her, so that the window manager can
// still refuse it to a user who has been busy elsewhere since.
void AskForKeyboard(QWidget* window);

// Puts an unmapped (withdrawn) window's own area at the given place before it
// is mapped again. A window manager takes a new window's place from the
// window itself, and mutter leaves a withdrawn one where its frame was, so
// mapped anew she would come back a title bar higher each time. X11 only;
// elsewhere it does nothing.
void PlaceUnmapped(QWidget* window, const QRect& geometry);

// The desktop's attention signal for a window that did not get the focus:
// the urgency hint on X11; on Wayland an activation request with a token that
// carries no user action, which the compositor answers by marking the window
// (GNOME: "“ミルフェ” is ready") instead of moving the focus.
void RequestAttention(QWidget* window, const DesktopTraits& desktop);

}  // namespace mirufe
