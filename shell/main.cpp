// ミルフェ: one window, run in the working directory where her files live.
// Reads no argument, environment variable or setting of its own.
#include <QApplication>

#include <exception>

#include "app/form.h"
#include "shell/clock.h"
#include "shell/codec.h"
#include "shell/desktop.h"
#include "shell/errorbox.h"
#include "shell/power.h"
#include "shell/window.h"
#include "generated/texts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  mirufe::QueuedReport report;
  try {
    QApplication::setApplicationDisplayName(mirufe::FromCp932(mirufe::texts::kTitle));
    // Ties the window to her desktop entry (and its icon) on Wayland.
    QApplication::setDesktopFileName(QStringLiteral("io.github.mirufe.Mirufe"));
    mirufe::RealClock clock;
    mirufe::LogindPower power;
    mirufe::Persona form(clock, power, report);
    mirufe::MainWindow window(form, clock, &report, nullptr, mirufe::DetectDesktop());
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
