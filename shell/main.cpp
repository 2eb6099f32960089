// ミルフェ: one window, run in the working directory where her files live.
// Of the command line she reads only --help and --version, answered before
// any window system is reached; Qt takes its own options (-platform,
// -session ...), and anything else is refused. She reads no environment
// variable or setting of her own.
#include <QApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <exception>

#include "shell/about.h"
#include "shell/clock.h"
#include "shell/codec.h"
#include "shell/desktop.h"
#include "shell/errorbox.h"
#include "shell/instance.h"
#include "app/form.h"
#include "linefiles/durable.h"
#include "shell/power.h"
#include "shell/window.h"
#include "generated/texts.h"
#include "generated/version.h"

namespace {

constexpr int kUsage = 2;

const char kHelp[] =
    "usage: mirufe [--help | --version]\n"
    "\n"
    "Opens the window of Mirufe, a little desktop chatterbot who learns from\n"
    "you. Type a sentence in Japanese and press Enter; when she has no answer,\n"
    "type what she should say and press Enter again.\n"
    "\n"
    "She keeps what she learns in data.txt and hitori.txt in her data folder,\n"
    "${XDG_DATA_HOME:-~/.local/share}/mirufe, which the mirufe command prepares\n"
    "(copying in the starter files that are missing) before it starts her there.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME ...) are taken too.\n"
    "See also: mirufe-dict(1), to check and edit her dictionary, and\n"
    "mirufe-talk(1), to ask her from the shell.\n";

bool Is(const char* arg, const char* a, const char* b = nullptr) {
  return std::strcmp(arg, a) == 0 || (b != nullptr && std::strcmp(arg, b) == 0);
}

int Refuse(const char* arg) {
  std::fprintf(stderr, "mirufe: unknown argument '%s'\nTry 'mirufe --help'.\n", arg);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (Is(argv[i], "--help", "-h")) return std::fputs(kHelp, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    if (Is(argv[i], "--version")) {
      return std::fputs("mirufe " MIRUFE_VERSION "\n", stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    }
  }
  // A word that is no option (a file name, say) is no option of Qt's
  // either: refused before a display is needed.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') {
      const bool value = i > 1 && argv[i - 1][0] == '-' && std::strchr(argv[i - 1], '=') == nullptr;
      if (!value) return Refuse(argv[i]);
    }
  }
  // Qt 6.4 looks at the session's accessibility switch once, as it starts,
  // and a program that found it off stays off the accessibility bus for
  // good: a screen reader started later never finds her. On the bus from
  // the start, as GTK programs always are, she is found whenever one comes.
  // Until one listens she sends nothing there after registering herself.
  if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  }
  // A save past the file-size limit is a write error in her error box, not
  // the end of her.
  mirufe::IgnoreFileSizeSignal();
  mirufe::ChooseWindowSystem();
  // One of her per data folder: a second start calls the running one
  // forward and ends here, before it opens anything.
  mirufe::FolderGuard guard;
  if (guard.ClaimFolder(qgetenv("XDG_ACTIVATION_TOKEN")) == mirufe::FolderGuard::Claim::kCalledOther) {
    return 0;
  }
  QApplication app(argc, argv);
  // What Qt did not take is no option of hers.
  if (argc > 1) return Refuse(argv[1]);
  guard.Listen();
  mirufe::QueuedReport report;
  try {
    QApplication::setApplicationDisplayName(mirufe::FromCp932(mirufe::texts::kTitle));
    QApplication::setApplicationVersion(QStringLiteral(MIRUFE_VERSION));
    // Ties the window to her desktop entry (and its icon) on Wayland.
    QApplication::setDesktopFileName(QStringLiteral("io.github.mirufe.Mirufe"));
    mirufe::RealClock clock;
    mirufe::SessionPower power;
    mirufe::Persona form(clock, power, report);
    mirufe::MainWindow window(form, clock, &report, nullptr, mirufe::DetectDesktop());
    mirufe::AddAboutMenu(window);
    QObject::connect(&guard, &mirufe::FolderGuard::CalledForward, &window, &mirufe::MainWindow::CallForward);
    window.show();
    app.exec();
  } catch (...) {
    // An error escaping start-up goes to the standard report, like any other.
    std::string message;
    try {
      throw;
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "Unknown error";
    }
    mirufe::ShowErrorBox(nullptr, mirufe::ReportText(message));
  }
  return 0;
}
