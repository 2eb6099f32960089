#include "shell/picture.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace mirufe {

Picture::Picture(const QString& resource, QColor placeholder, QWidget* parent)
    : QWidget(parent), resource_(resource), placeholder_(placeholder) {
  hasResource_ = QFile::exists(resource_) && QSvgRenderer(resource_).isValid();
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPixmap Picture::Render(qreal pixelRatio) const {
  if (!cache_.isNull() && cache_.devicePixelRatio() == pixelRatio) return cache_;
  const int side = static_cast<int>(std::ceil(kSize * pixelRatio));
  QPixmap pm(side, side);
  pm.setDevicePixelRatio(pixelRatio);
  pm.fill(placeholder_);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF area(0, 0, kSize, kSize);
  QSvgRenderer svg(resource_);
  if (hasResource_ && svg.isValid()) {
    svg.render(&p, area);
  } else {
    // A plain stand-in of the picture's size, so a missing file shows as a
    // missing picture and not as a crash or an empty hole.
    p.setPen(QPen(placeholder_.darker(160), 2));
    p.drawRect(area.adjusted(1, 1, -1, -1));
    p.drawLine(area.topLeft() + QPointF(1, 1), area.bottomRight() - QPointF(1, 1));
  }
  p.end();
  cache_ = pm;
  return cache_;
}

void Picture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, Render(devicePixelRatioF()));
}

}  // namespace mirufe
