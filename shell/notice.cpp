// Shows one message in her message box and returns once it is closed: how
// her launcher tells a user who started her from the desktop's menu why she
// cannot start. Usage: notice TEXT (in the locale's encoding, UTF-8 as a rule)
#include <QApplication>
#include <QMessageBox>

#include "shell/codec.h"
#include "generated/texts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) return 2;
  QApplication::setDesktopFileName(QStringLiteral("io.github.mirufe.Mirufe"));
  QMessageBox box(QMessageBox::Critical, mirufe::FromCp932(mirufe::texts::kTitle),
                  QString::fromLocal8Bit(argv[1]), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  return 0;
}
