#include "shell/titlebar.h"

#include <QEvent>
#include <QIcon>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

namespace mirufe {
namespace {

QIcon ButtonIcon(bool close, const QColor& ink) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
  if (close) {
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
  } else {
    p.drawLine(QPointF(4, 11.5), QPointF(12, 11.5));
  }
  p.end();
  return QIcon(pm);
}

}  // namespace

TitleBar::TitleBar(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("TitleBar"));
  setGeometry(0, 0, window->width(), kHeight);
  const QColor ink(0x30, 0x30, 0x30);
  auto makeButton = [&](const char* name, bool close) {
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(name));
    b->setIcon(ButtonIcon(close, ink));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);  // the input line keeps the keyboard
    b->resize(kHeight - 4, kHeight - 4);
    return b;
  };
  QToolButton* minimise = makeButton("minimise", false);
  QToolButton* close = makeButton("close", true);
  close->move(width() - close->width() - 4, 2);
  minimise->move(close->x() - minimise->width() - 2, 2);
  connect(minimise, &QToolButton::clicked, window, &QWidget::showMinimized);
  connect(close, &QToolButton::clicked, window, &QWidget::close);
}

void TitleBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool active = window()->isActiveWindow();
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, active ? QColor(0xF0, 0xF0, 0xF0) : QColor(0xF6, 0xF6, 0xF6));
  fill.setColorAt(1, active ? QColor(0xD4, 0xD4, 0xD4) : QColor(0xE6, 0xE6, 0xE6));
  p.fillRect(rect(), fill);
  p.setPen(QColor(0x90, 0x90, 0x90));
  p.drawLine(0, height() - 1, width(), height() - 1);

  const QIcon icon = window()->windowIcon();
  if (!icon.isNull()) icon.paint(&p, QRect(6, (height() - 18) / 2, 18, 18));

  QFont f = font();
  f.setBold(true);
  f.setPixelSize(13);
  p.setFont(f);
  p.setPen(active ? QColor(0x20, 0x20, 0x20) : QColor(0x80, 0x80, 0x80));
  p.drawText(rect().adjusted(30, 0, -2 * kHeight - 8, 0), Qt::AlignCenter,
             window()->windowTitle());
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && window()->windowHandle() != nullptr) {
    window()->windowHandle()->startSystemMove();
    return;
  }
  QWidget::mousePressEvent(event);
}

void TitleBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) update();  // active and inactive look
  QWidget::changeEvent(event);
}

}  // namespace mirufe
