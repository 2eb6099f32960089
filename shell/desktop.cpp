#include "shell/desktop.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <string>
#include <string_view>

#include <wayland-client.h>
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

}  // namespace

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
  if (!desktop.reportsMinimised || window->isMinimized() || !window->isVisible()) {
    const QRect was = window->geometry();
    window->hide();
    // Shown again as a normal window, not as an icon, and where she was.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (desktop.clientPlacesWindow) PlaceUnmapped(window, was);
    window->show();
  }
  window->raise();
  window->activateWindow();
  // Where the desktop keeps the focus elsewhere she is still there to see;
  // the desktop's own signal asks the user to look.
  QTimer::singleShot(kFocusGraceMs, window, [window, desktop, wanted = std::move(stillWanted)] {
    if (wanted() && window->isVisible() && !window->isActiveWindow()) RequestAttention(window, desktop);
  });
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
