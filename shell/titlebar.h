#pragma once
// The frame her window draws for itself where the compositor draws none
// (DesktopTraits::drawOwnFrame).
#include <QWidget>

namespace mirufe {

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
