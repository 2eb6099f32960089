#pragma once
// What the desktop lets a window do, and the few things done differently for
// it: the frame drawn by the window itself where Wayland leaves that to the
// client, and the desktop's own signal that she wants to be looked at.
#include <QWidget>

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

// The title bar a window draws for itself where the compositor draws none:
// icon, title, minimise and close, and a drag on it moves the window. No
// maximise: her window has a fixed size.
class TitleBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 28;
  explicit TitleBar(QWidget* window);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
};

}  // namespace mirufe
