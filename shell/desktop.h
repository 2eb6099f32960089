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

// Looks at the running platform (and, on Wayland, at the compositor's
// globals). Call after the QApplication exists.
DesktopTraits DetectDesktop();

// Brings her window back from minimised or hidden, in front and where it
// was. A desktop may refuse it the focus: if it is still not the active
// window a second later (kFocusGraceMs), and stillWanted() says it is still
// wanted then (not closing), RequestAttention asks the user to look.
inline constexpr int kFocusGraceMs = 1000;
void ComeBack(QWidget* window, const DesktopTraits& desktop, std::function<bool()> stillWanted);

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
