#include <QApplication>

#include "app/window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  mirufe::MainWindow w;
  w.show();
  return app.exec();
}
