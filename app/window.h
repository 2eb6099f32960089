#pragma once
#include <QWidget>

namespace mirufe {
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr) : QWidget(parent) {}
};
}  // namespace mirufe
