#include "shell/desktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <wayland-client.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "xdg-activation-v1-client-protocol.h"

namespace mirufe {
namespace {

bool OnWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A short connection of our own to the compositor. Qt 6.4 gives no access to
// its own (that is private API), and the little asked here needs none: the
// globals are the same on every connection, and an activation token is good
// for any client that hands it on.
class WaylandConnection {
 public:
  WaylandConnection() : display_(wl_display_connect(nullptr)) {
    if (display_ == nullptr) return;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    wl_display_roundtrip(display_);
  }
  ~WaylandConnection() {
    if (activation_ != nullptr) xdg_activation_v1_destroy(activation_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    if (display_ != nullptr) wl_display_disconnect(display_);
  }
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  bool HasDecorationManager() const { return decorationManager_; }
  bool HasActivation() const { return activation_ != nullptr; }

  // A token made without a user action (no input serial): the compositor may
  // not move the focus with it, only mark the window. Empty on failure.
  std::string NewActivationToken(const QString& appId) {
    if (activation_ == nullptr) return {};
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation_);
    std::string result;
    bool done = false;
    struct Reply {
      std::string* text;
      bool* done;
    } reply{&result, &done};
    static const xdg_activation_token_v1_listener kListener = {
        [](void* data, xdg_activation_token_v1*, const char* text) {
          auto* r = static_cast<Reply*>(data);
          *r->text = text;
          *r->done = true;
        }};
    xdg_activation_token_v1_add_listener(token, &kListener, &reply);
    if (!appId.isEmpty()) xdg_activation_token_v1_set_app_id(token, appId.toUtf8().constData());
    xdg_activation_token_v1_commit(token);
    // The answer comes with the next round trip; a few more are allowed, but
    // a compositor that never answers must not hold up her window.
    for (int trips = 0; !done && trips < 5 && wl_display_roundtrip(display_) != -1; ++trips) {
    }
    xdg_activation_token_v1_destroy(token);
    wl_display_flush(display_);
    return result;
  }

 private:
  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t) {
    auto* self = static_cast<WaylandConnection*>(data);
    const std::string_view iface(interface);
    if (iface == "zxdg_decoration_manager_v1") self->decorationManager_ = true;
    if (iface == xdg_activation_v1_interface.name && self->activation_ == nullptr) {
      self->activation_ = static_cast<xdg_activation_v1*>(
          wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
  }
  static void GlobalRemove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener = {&Global, &GlobalRemove};

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  xdg_activation_v1* activation_ = nullptr;
  bool decorationManager_ = false;
};

xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

template <class Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;
template <class Reply>
XReply<Reply> Take(Reply* reply) {
  return XReply<Reply>(reply, &std::free);
}

xcb_atom_t ExistingAtom(xcb_connection_t* c, const char* name) {
  auto r = Take(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A window's property that names one window, or nothing where it is not set.
std::optional<xcb_window_t> WindowProperty(xcb_connection_t* c, xcb_window_t window,
                                           const char* name) {
  const xcb_atom_t property = ExistingAtom(c, name);
  if (property == XCB_ATOM_NONE) return std::nullopt;
  auto r = Take(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
}

// The window the window manager names as active (EWMH), or nothing where it
// names none or keeps no such record.
std::optional<xcb_window_t> ActiveWindow(xcb_connection_t* c, xcb_window_t root) {
  return WindowProperty(c, root, "_NET_ACTIVE_WINDOW");
}

// The X server's time now: the time stamp of a property change, made on a
// short connection of our own (Qt's events are Qt's). 0 on failure.
uint32_t ServerTimeNow() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  uint32_t time = 0;
  if (xcb_connection_has_error(c) == 0) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
      const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
      if (found) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
      std::free(event);
      if (found) break;
    }
  }
  xcb_disconnect(c);
  return time;
}

// The user's last touch of her window, on the local monotonic clock.
class TouchWatch : public QObject {
 public:
  static constexpr const char* kName = "mirufe-touch-watch";
  explicit TouchWatch(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QLatin1String(kName));
    clock_.start();
    qApp->installEventFilter(this);
  }
  qint64 MsSinceTouch() const { return touched_ < 0 ? -1 : clock_.elapsed() - touched_; }
  // The X server's time of her last touch, or of her first showing where
  // the user has not touched her yet: EWMH's user time (0: not on X11).
  quint32 ServerTime() const { return serverTime_; }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
        // Only what came from the window system: Qt's own synthetic moves
        // when a window appears under the pointer are no touch.
        if (event->spontaneous() && IsHers(receiver)) {
          touched_ = clock_.elapsed();
          // On X11 an input event's time is the X server's.
          const auto time = static_cast<quint32>(static_cast<QInputEvent*>(event)->timestamp());
          if (time != 0) serverTime_ = time;
        }
        break;
      case QEvent::Expose:
        // Her first showing stands for the user's launching her, as far as
        // her user time goes.
        if (serverTime_ == 0 && receiver->isWindowType() && receiver == window_->windowHandle() &&
            static_cast<QWindow*>(receiver)->isExposed() && X11Connection() != nullptr) {
          serverTime_ = ServerTimeNow();
        }
        break;
      default: break;
    }
    return false;
  }

 private:
  bool IsHers(QObject* receiver) const {
    if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver)->window() == window_;
    return receiver->isWindowType() && receiver == window_->windowHandle();
  }
  QWidget* window_;
  QElapsedTimer clock_;
  qint64 touched_ = -1;
  quint32 serverTime_ = 0;
};

// EWMH's activation request, from the application itself, with the time of
// the user's last action on her: the window manager compares it with the
// user's last action anywhere and keeps the keyboard where the user is.
void RequestActivation(xcb_connection_t* c, xcb_window_t window, uint32_t time) {
  auto tree = Take(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
  const xcb_atom_t active = ExistingAtom(c, "_NET_ACTIVE_WINDOW");
  if (!tree || active == XCB_ATOM_NONE) return;
  xcb_client_message_event_t event = {};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = active;
  event.data.data32[0] = 1;  // source: an application
  event.data.data32[1] = time;
  xcb_send_event(c, 0, tree->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

// ICCCM's WM_HINTS input field: whether the window manager may give the
// window the keyboard. The other fields are kept.
void SetInputHint(xcb_window_t window, bool input) {
  xcb_connection_t* c = X11Connection();
  if (c == nullptr) return;
  constexpr uint32_t kInputHint = 1;  // flags bit for the input field
  constexpr uint32_t kFields = 9;
  uint32_t hints[kFields] = {};
  auto r = Take(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kFields),
      nullptr));
  if (r && r->format == 32) {
    const int have = xcb_get_property_value_length(r.get()) / 4;
    std::memcpy(hints, xcb_get_property_value(r.get()),
                sizeof(uint32_t) * static_cast<size_t>(std::min<int>(have, kFields)));
  }
  hints[0] |= kInputHint;
  hints[1] = input ? 1 : 0;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                      kFields, hints);
  xcb_flush(c);
}

// EWMH's _NET_WM_USER_TIME, on the window the window manager reads it from:
// the one named by _NET_WM_USER_TIME_WINDOW where Qt keeps one (on window
// managers that support it), else hers.
void SetUserTime(xcb_window_t window, uint32_t time) {
  xcb_connection_t* c = X11Connection();
  if (c == nullptr) return;
  const xcb_atom_t userTime = ExistingAtom(c, "_NET_WM_USER_TIME");
  if (userTime == XCB_ATOM_NONE) return;  // nobody on this display reads it
  const xcb_window_t holder =
      WindowProperty(c, window, "_NET_WM_USER_TIME_WINDOW").value_or(window);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, holder, userTime, XCB_ATOM_CARDINAL, 32, 1,
                      &time);
  xcb_flush(c);
}

// Runs an action once, when the window is next shown on the screen.
class ExposeOnce : public QObject {
 public:
  ExposeOnce(QWindow* window, std::function<void()> action)
      : QObject(window), action_(std::move(action)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      action_();
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> action_;
};

}  // namespace

void ChooseWindowSystem() {
  if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY")) {
    return;
  }
  qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

DesktopTraits DetectDesktop() {
  DesktopTraits d;
  if (!OnWayland()) return d;
  d.reportsMinimised = false;
  d.clientPlacesWindow = false;
  WaylandConnection wl;
  d.drawOwnFrame = !wl.HasDecorationManager();
  d.waylandActivation = wl.HasActivation();
  return d;
}

void ComeBack(QWidget* window, const DesktopTraits& desktop, std::function<bool()> stillWanted) {
  // A minimised window is not brought back on every desktop by restoring it:
  // xdg-shell has no way to un-minimise, and mutter refuses to activate an
  // X11 window whose last user time is older than the user's last key in
  // another window. Unmapped and mapped anew it is a new window, which every
  // desktop shows, and focuses by its own rules.
  // Asked before she is shown: her own window, once mapped, may be what the
  // window manager calls active.
  const bool takeKeyboard = MayTakeKeyboard(LookAround(window));
  if (!desktop.reportsMinimised || window->isMinimized() || !window->isVisible()) {
    const QRect was = window->geometry();
    // Where she may take the keyboard she still asks for it only once shown
    // (AskForKeyboard), so that the desktop can weigh the user's last action.
    // Before anything else: the state change below already maps her.
    MapWithoutKeyboard(window, !takeKeyboard);
    window->hide();
    // Shown again as a normal window, not as an icon, and where she was.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (desktop.clientPlacesWindow) PlaceUnmapped(window, was);
    window->show();
  }
  window->raise();
  if (!takeKeyboard) {
    RequestAttention(window, desktop);
    return;
  }
  AskForKeyboard(window);
  // Where the desktop keeps the focus elsewhere she is still there to see;
  // the desktop's own signal asks the user to look.
  QTimer::singleShot(kFocusGraceMs, window, [window, desktop, wanted = std::move(stillWanted)] {
    if (wanted() && window->isVisible() && !window->isActiveWindow()) RequestAttention(window, desktop);
  });
}

bool MayTakeKeyboard(const Neighbourhood& n) {
  if (!n.otherWindowActive) return true;
  if (n.msSinceHerTouch < 0 || n.msSinceAnyInput < 0) return false;
  // Her own last touch is also the device's last input when nothing came
  // after it; the margin covers the time between the two clocks' readings.
  constexpr qint64 kMarginMs = 1000;
  return n.msSinceAnyInput + kMarginMs >= n.msSinceHerTouch;
}

namespace {
// The window's watch, found by name: it has no meta-object of its own.
const TouchWatch* WatchOf(const QWidget* window) {
  return dynamic_cast<const TouchWatch*>(window->findChild<QObject*>(
      QLatin1String(TouchWatch::kName), Qt::FindDirectChildrenOnly));
}
}  // namespace

void FollowUserTouch(QWidget* window) {
  if (WatchOf(window) == nullptr) new TouchWatch(window);
}

Neighbourhood LookAround(QWidget* window) {
  Neighbourhood n;
  if (const TouchWatch* watch = WatchOf(window)) {
    n.msSinceHerTouch = watch->MsSinceTouch();
  }
  xcb_connection_t* c = X11Connection();
  if (c == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return n;
  const auto her = static_cast<xcb_window_t>(window->winId());
  auto tree = Take(xcb_query_tree_reply(c, xcb_query_tree(c, her), nullptr));
  if (!tree) return n;
  const xcb_window_t root = tree->root;

  if (const std::optional<xcb_window_t> active = ActiveWindow(c, root)) {
    n.otherWindowActive = *active != XCB_WINDOW_NONE && *active != her;
  } else {
    // No window manager's record: the X server's own input focus.
    auto focus = Take(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    n.otherWindowActive = focus && focus->focus != XCB_WINDOW_NONE &&
                          focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT && focus->focus != her &&
                          focus->focus != root;
  }
  if (xcb_get_extension_data(c, &xcb_screensaver_id)->present) {
    auto info = Take(xcb_screensaver_query_info_reply(
        c, xcb_screensaver_query_info(c, root), nullptr));
    if (info) n.msSinceAnyInput = info->ms_since_user_input;
  }
  return n;
}

void MapWithoutKeyboard(QWidget* window, bool evenWhereUserTimeIsIgnored) {
  window->setAttribute(Qt::WA_ShowWithoutActivating, true);
  QWindow* handle = window->windowHandle();
  xcb_connection_t* c = X11Connection();
  if (handle == nullptr || c == nullptr) return;
  // Qt 6.4 hands the attribute to the native window only when making it;
  // hers was made at her first show.
  handle->setProperty("_q_showWithoutActivating", true);
  const auto id = static_cast<xcb_window_t>(handle->winId());
  // Qt writes the zero user time only as it shows the window, but it maps a
  // minimised one as soon as its state is set back to normal, and the window
  // manager reads the time at that first map.
  SetUserTime(id, 0);
  if (!evenWhereUserTimeIsIgnored) return;
  // A map request for a window openbox still holds as minimised counts as
  // the user's own, whatever the user time says, and openbox focuses it
  // unless it takes no keyboard input at all: so she takes none until the
  // window manager has mapped her, and from then on the user's click gives
  // her the keyboard as usual. Written here rather than through Qt's window
  // flag, whose change also rewrites her other window-manager properties
  // while she is withdrawn.
  SetInputHint(id, false);
  new ExposeOnce(handle, [id] { SetInputHint(id, true); });
}

void AskForKeyboard(QWidget* window) {
  QWindow* handle = window->windowHandle();
  xcb_connection_t* c = X11Connection();
  if (handle == nullptr || c == nullptr) {
    window->activateWindow();
    return;
  }
  // Qt's own request would carry the time of the last event it saw, which
  // makes every request look like the user's latest action.
  const auto id = static_cast<xcb_window_t>(handle->winId());
  const TouchWatch* watch = WatchOf(window);
  const uint32_t time = watch != nullptr ? watch->ServerTime() : 0;
  if (time == 0) {
    window->activateWindow();
    return;
  }
  // The window manager takes the request only for a window it has mapped.
  if (handle->isExposed()) {
    RequestActivation(c, id, time);
  } else {
    new ExposeOnce(handle, [c, id, time] { RequestActivation(c, id, time); });
  }
}

void PlaceUnmapped(QWidget* window, const QRect& geometry) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr ||
      !window->testAttribute(Qt::WA_WState_Created)) {
    return;
  }
  // Qt keeps the place itself and sends nothing when it has not changed.
  const qreal scale = window->devicePixelRatioF();
  const auto coordinate = [scale](int v) {
    return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * scale)));
  };
  const uint32_t at[] = {coordinate(geometry.x()), coordinate(geometry.y())};
  xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(window->winId()),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
  xcb_flush(x11->connection());
}

void RequestAttention(QWidget* window, const DesktopTraits& desktop) {
  // X11: the urgency hint (_NET_WM_STATE_DEMANDS_ATTENTION where the window
  // manager has it). Qt 6.4 does nothing here on Wayland.
  QApplication::alert(window);
  if (!desktop.waylandActivation || window->windowHandle() == nullptr) return;
  const std::string token = WaylandConnection().NewActivationToken(
      QGuiApplication::desktopFileName());
  if (token.empty()) return;
  // Handed to Qt the way a launcher hands one to a program it starts: Qt's
  // activation request uses it (and then forgets it).
  qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
  window->windowHandle()->requestActivate();
}

}  // namespace mirufe
