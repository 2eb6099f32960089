// Grabs the real window in a few states for the README: at start, speaking
// with her mouth open, waiting to be taught, saying a long reply she was
// taught, and in each away scene. The
// window runs over a Persona on a virtual clock in a scratch folder seeded with
// the starter files, and every state is reached through her own handlers and
// ticks, so the pictures show what a user would see.
// Usage: mirufe_screenshots STARTER_DIR OUTPUT_DIR   (run by scripts/screenshots.sh)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "linefiles/durable.h"
#include "shell/codec.h"
#include "app/form.h"
#include "shell/window.h"
#include "generated/texts.h"
#include "testkit/testkit.h"

namespace {

using namespace mirufe;

class Session {
 public:
  Session(const QString& outDir) : out_(outDir), window_(form_, clock_) {
    // A fixed second: the same draws, so the same pictures, on every run.
    clock_.seconds = 1700000000;
    time_.SetDelivery([this] { window_.DeliverTick(); });
    window_.show();
    QApplication::processEvents();
  }

  // Delivers each tick due up to now + ms at its own moment, as the window's
  // timer would; stops early once done() holds after a tick.
  void Advance(std::uint64_t ms, const std::function<bool()>& done = {}) { time_.FastForwardBy(ms, done); }

  void Say(const char* utf8) {
    Find<QLineEdit>("inputLine")->setText(QString::fromUtf8(utf8));
    Find<QPushButton>("talkButton")->click();
  }

  // Makes the monologue list hold just this line, so the next idle tick says it.
  void NextMonologue(std::string_view cp932) {
    QFile f(QStringLiteral("hitori.txt"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("hitori.txt");
    f.write(cp932.data(), static_cast<qint64>(cp932.size()));
    f.write("\r\n");
  }

  void Shot(const char* name) {
    QApplication::processEvents();
    const QString path = out_ + "/" + QString::fromLatin1(name) + ".png";
    if (!window_.grab().save(path)) throw std::runtime_error("cannot write " + path.toStdString());
    std::printf("%s\n", path.toLocal8Bit().constData());
  }

  Persona& form() { return form_; }
  // A control of the window, by its object name.
  template <class T>
  T* Find(const char* name) {
    T* found = window_.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no control named ") + name);
    return found;
  }
  MainWindow& window() { return window_; }
  // Every error report is a state the pictures must not show.
  bool failed() const {
    for (const std::string& m : report_.messages) {
      std::fprintf(stderr, "error report: %s\n", FromCp932(m).toLocal8Bit().constData());
    }
    return !report_.messages.empty();
  }

 private:
  QString out_;
  testkit::FakeClock clock_;
  testkit::FakePower power_;
  testkit::RecordingReport report_;
  Persona form_{clock_, power_, report_};
  MainWindow window_;
  testkit::VirtualTime time_{clock_, form_};
};

void Expect(bool reached, const char* state) {
  if (!reached) throw std::runtime_error(std::string("state not reached: ") + state);
}

// One away scene: she says its departure line at the next idle tick, and
// the first away tick covers her face with the scene's picture.
void AwayScene(Session& s, std::string_view departure, const TImage& picture, TTimer& sceneTimer,
               const char* name) {
  s.NextMonologue(departure);
  s.Advance(200000, [&] { return sceneTimer.Enabled(); });
  s.Advance(10000, [&] { return picture.Width == 100; });
  Expect(picture.Width == 100, name);
  s.window().showNormal();  // as a user who brings her window back sees it
  s.Shot(name);
  s.Advance(100000, [&] { return !sceneTimer.Enabled(); });
}

int Run(const QString& starters, const QString& outDir) {
  QTemporaryDir scratch;
  if (!scratch.isValid() || !QDir().mkpath(outDir)) return 1;
  for (const char* name : {"data.txt", "hitori.txt"}) {
    if (!QFile::copy(starters + "/" + name, scratch.filePath(QString::fromLatin1(name)))) {
      std::fprintf(stderr, "cannot copy %s from %s\n", name, starters.toLocal8Bit().constData());
      return 1;
    }
  }
  const QString out = QDir(outDir).absolutePath();
  QDir::setCurrent(scratch.path());

  Session s(out);
  Persona& f = s.form();
  s.Shot("start");

  // The first idle tick shows her rank and a line; then she is greeted and
  // answers, and the first flap of her mouth opens it.
  s.Advance(3000);
  s.Advance(1500, [&] { return !f.mouthFlapTimer.Enabled(); });
  s.Say("こんにちは");
  s.Advance(1000, [&] { return f.mouthOpen.Width == 100; });
  Expect(f.mouthOpen.Width == 100 && !f.speech.Caption.empty(), "speaking");
  s.Shot("speaking");

  // Something she does not know, in the mode she starts in: she asks to be
  // taught, and the user is typing the answer, then teaches it.
  s.Advance(1500, [&] { return !f.mouthFlapTimer.Enabled(); });
  s.Say("猫は好き？");
  s.Advance(1500, [&] { return !f.mouthFlapTimer.Enabled(); });
  Expect(f.teachButton.Enabled && !f.talkButton.Enabled, "question");
  s.Find<QLineEdit>("inputLine")->setText(QString::fromUtf8("大好き！"));
  s.Shot("question");
  s.Find<QPushButton>("teachButton")->click();

  // A long reply taught the same way wraps under its first line.
  const char* const longReply =
      "宇宙人？きっといるよ。広い宇宙のどこかで、わたしたちみたいにのんびりおしゃべりしたり、"
      "お昼寝したりしてるんじゃないかな。";
  s.Advance(3500, [&] { return !f.mouthFlapTimer.Enabled(); });
  s.Say("宇宙人っているの？");
  Expect(f.teachButton.Enabled, "asked to be taught the long reply");
  s.Find<QLineEdit>("inputLine")->setText(QString::fromUtf8(longReply));
  s.Find<QPushButton>("teachButton")->click();
  s.Advance(3500, [&] { return !f.mouthFlapTimer.Enabled(); });
  s.Say("宇宙人っているの？");
  Expect(FromCp932(f.speech.Caption) == QString::fromUtf8(longReply), "long reply");
  s.Advance(1000, [&] { return f.mouthOpen.Width == 100; });
  s.Shot("long-reply");

  AwayScene(s, texts::kDepartToilet, f.toiletPicture, f.toiletTimer, "toilet");
  AwayScene(s, texts::kDepartShower, f.showerPicture, f.showerTimer, "shower");
  AwayScene(s, texts::kDepartSleep, f.sleepPicture, f.sleepTimer, "sleep");

  QDir::setCurrent(out);
  return s.failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  mirufe::IgnoreFileSizeSignal();  // a file past ulimit -f is an error here, as in her window
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STARTER_DIR OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  try {
    return Run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
