#pragma once
// One of her five pictures as a widget of the window.
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace mirufe {

// Draws its 100 x 100 image from its left edge, so a width of 0 hides it and
// 100 shows it whole. SVG is rendered at the screen's pixel ratio so it stays
// sharp; a missing picture draws a plain placeholder of its own colour
// instead.
class Picture : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 100;

  Picture(const QString& resource, QColor placeholder, QWidget* parent);
  // The picture as drawn at the given pixel ratio, 100 x 100 logical pixels.
  QPixmap Render(qreal pixelRatio) const;
  bool HasResource() const { return hasResource_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString resource_;
  QColor placeholder_;
  bool hasResource_;
  mutable QPixmap cache_;
};

}  // namespace mirufe
