// The user's other program in the desktop tests: a small window of its own
// that the user types into while she is away, and, under mutter, the user's
// keyboard itself (a remote-desktop session's virtual keyboard, the one
// keyboard a headless mutter has).
//
// Commands, one a line on standard input:
//   show | hide           map or unmap this window
//   clip TEXT             put TEXT (UTF-8) on the clipboard
//   type TEXT             type ASCII TEXT through the virtual keyboard
//   key NAME              press one key or chord: Return, Escape, ctrl+LETTER,
//                         alt+F4, alt+Tab
//   screenshot FILE       the whole screen as a PNG, through mutter's screen
//                         cast (needs pipewire, wireplumber and GStreamer's
//                         pipewiresrc; for looking at, not used by the tests)
//   quit
// It prints "ready" once listening, "focus-in" / "focus-out" when its window
// gains or loses the keyboard, and "got N" for every N-th key that reached it.
//
// Usage: mirufe_desk_user [--mutter-keyboard]
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QProcess>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

void Say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

class Field : public QLineEdit {
 protected:
  void keyPressEvent(QKeyEvent* e) override {
    Say(QStringLiteral("got %1").arg(++keys_));
    QLineEdit::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    Say(QStringLiteral("focus-in"));
    QLineEdit::focusInEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    Say(QStringLiteral("focus-out"));
    QLineEdit::focusOutEvent(e);
  }

 private:
  int keys_ = 0;
};

// X keysyms of the few keys the tests press.
constexpr unsigned kShift = 0xffe1, kControl = 0xffe3, kAlt = 0xffe9, kReturn = 0xff0d,
                   kEscape = 0xff1b, kTab = 0xff09, kF4 = 0xffc1;

class Keyboard {
 public:
  bool Open() {
    auto bus = QDBusConnection::sessionBus();
    QDBusInterface rd(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                      QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                      QStringLiteral("org.gnome.Mutter.RemoteDesktop"), bus);
    QDBusReply<QDBusObjectPath> path = rd.call(QStringLiteral("CreateSession"));
    if (!path.isValid()) {
      Say(QStringLiteral("error: no remote-desktop session: ") + path.error().message());
      return false;
    }
    session_ = std::make_unique<QDBusInterface>(
        QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path.value().path(),
        QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), bus);
    const QDBusMessage started = session_->call(QStringLiteral("Start"));
    if (started.type() == QDBusMessage::ErrorMessage) {
      Say(QStringLiteral("error: session did not start: ") + started.errorMessage());
      return false;
    }
    // The seat gets its keyboard with the first key; clients bind it only
    // then, so a key sent at once would be lost. Shift alone types nothing.
    Tap(kShift);
    return true;
  }
  bool IsOpen() const { return session_ != nullptr; }
  void Press(unsigned keysym, bool down) {
    session_->call(QStringLiteral("NotifyKeyboardKeysym"), keysym, down);
  }
  void Tap(unsigned keysym) {
    Press(keysym, true);
    Press(keysym, false);
  }
  void Chord(unsigned modifier, unsigned keysym) {
    Press(modifier, true);
    Tap(keysym);
    Press(modifier, false);
  }

 private:
  std::unique_ptr<QDBusInterface> session_;
};

// Catches the node id of the screen cast's PipeWire stream.
class StreamWatcher : public QObject {
  Q_OBJECT
 public:
  uint node = 0;
 signals:
  void added();
 public slots:
  void Added(uint id) {
    node = id;
    emit added();
  }
};

// One frame of the screen: a screen-cast session records the monitor, and
// GStreamer takes one buffer from the PipeWire stream it makes.
QString Screenshot(const QString& file) {
  auto bus = QDBusConnection::sessionBus();
  const QString service = QStringLiteral("org.gnome.Mutter.ScreenCast");
  QDBusInterface cast(service, QStringLiteral("/org/gnome/Mutter/ScreenCast"), service, bus);
  QDBusReply<QDBusObjectPath> session = cast.call(QStringLiteral("CreateSession"), QVariantMap());
  if (!session.isValid()) return session.error().message();
  QDBusInterface s(service, session.value().path(), service + QStringLiteral(".Session"), bus);
  QDBusReply<QDBusObjectPath> stream =
      s.call(QStringLiteral("RecordMonitor"), QString(), QVariantMap());
  if (!stream.isValid()) return stream.error().message();
  QEventLoop loop;
  StreamWatcher catcher;
  QObject::connect(&catcher, &StreamWatcher::added, &loop, &QEventLoop::quit);
  bus.connect(service, stream.value().path(), service + QStringLiteral(".Stream"),
              QStringLiteral("PipeWireStreamAdded"), &catcher, SLOT(Added(uint)));
  s.call(QStringLiteral("Start"));
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  QString error;
  if (catcher.node == 0) {
    error = QStringLiteral("no stream");
  } else {
    const int rc = QProcess::execute(
        QStringLiteral("gst-launch-1.0"),
        {QStringLiteral("-q"), QStringLiteral("pipewiresrc"),
         QStringLiteral("path=%1").arg(catcher.node), QStringLiteral("num-buffers=1"),
         QStringLiteral("!"), QStringLiteral("videoconvert"), QStringLiteral("!"),
         QStringLiteral("pngenc"), QStringLiteral("!"), QStringLiteral("filesink"),
         QStringLiteral("location=") + file});
    if (rc != 0) error = QStringLiteral("gst-launch-1.0 failed");
  }
  s.call(QStringLiteral("Stop"));
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool mutterKeyboard = argc > 1 && std::string(argv[1]) == "--mutter-keyboard";

  Field field;
  field.setWindowTitle(QStringLiteral("desk-user"));
  field.resize(320, 40);

  Keyboard keyboard;
  if (mutterKeyboard && !keyboard.Open()) return 1;

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[512];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      app.quit();
      return;
    }
    pending.append(buf, static_cast<size_t>(n));
    for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
      const QString line = QString::fromUtf8(pending.data(), static_cast<qsizetype>(eol));
      pending.erase(0, eol + 1);
      const QString cmd = line.section(QLatin1Char(' '), 0, 0);
      const QString arg = line.section(QLatin1Char(' '), 1);
      if (cmd == QLatin1String("show")) {
        field.show();
        field.raise();
        field.activateWindow();
      } else if (cmd == QLatin1String("hide")) {
        field.hide();
      } else if (cmd == QLatin1String("clip")) {
        QGuiApplication::clipboard()->setText(arg);
      } else if (cmd == QLatin1String("screenshot")) {
        const QString error = Screenshot(arg);
        if (!error.isEmpty()) Say(QStringLiteral("error: screenshot: ") + error);
      } else if (cmd == QLatin1String("quit")) {
        app.quit();
      } else if (!keyboard.IsOpen()) {
        Say(QStringLiteral("error: no keyboard for ") + line);
      } else if (cmd == QLatin1String("type")) {
        for (QChar c : arg) keyboard.Tap(c.unicode());  // ASCII keysyms are the characters
      } else if (arg == QLatin1String("Return")) {
        keyboard.Tap(kReturn);
      } else if (arg == QLatin1String("Escape")) {
        keyboard.Tap(kEscape);
      } else if (arg.startsWith(QLatin1String("ctrl+")) && arg.size() == 6) {
        keyboard.Chord(kControl, arg.at(5).unicode());
      } else if (arg == QLatin1String("alt+F4")) {
        keyboard.Chord(kAlt, kF4);
      } else if (arg == QLatin1String("alt+Tab")) {
        keyboard.Chord(kAlt, kTab);
      } else {
        Say(QStringLiteral("error: unknown ") + line);
      }
      Say(QStringLiteral("done ") + cmd);
    }
  });
  Say(QStringLiteral("ready"));
  return app.exec();
}

#include "desk_user.moc"
