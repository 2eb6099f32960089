#include "shell/speechline.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QRect>

#include <algorithm>

namespace mirufe {
namespace {

constexpr int kTop = Qt::AlignLeft | Qt::AlignTop;
constexpr int kTall = 1 << 20;  // a box no text outgrows, to measure in

// The box `text` takes in the line's width, and the wrapping that gets it
// there: between words and Japanese characters, or anywhere when a run
// without a break (a long URL, "wwwww…") would stick out.
QRect Measure(const QFont& font, const QString& text, int& flags) {
  const QFontMetrics fm(font);
  flags = kTop | Qt::TextWordWrap;
  QRect r = fm.boundingRect(QRect(0, 0, SpeechLine::kWidth, kTall), flags, text);
  if (r.width() > SpeechLine::kWidth) {
    flags = kTop | Qt::TextWrapAnywhere;
    r = fm.boundingRect(QRect(0, 0, SpeechLine::kWidth, kTall), flags, text);
  }
  return r;
}

}  // namespace

SpeechLine::SpeechLine(const QFont& font, QWidget* parent) : QLabel(parent), usual_(font), flags_(kTop) {
  setFont(font);
  setTextFormat(Qt::PlainText);
}

void SpeechLine::Fit() {
  const QString whole = text();
  QFont font = usual_;
  for (int px = usual_.pixelSize(); px >= kSmallestPixels; --px) {
    font.setPixelSize(px);
    const QRect r = Measure(font, whole, flags_);
    if (r.height() <= kHeight) {
      setFont(font);
      shown_ = whole;
      setToolTip(QString());
      resize(std::min(r.width(), kWidth), r.height());
      update();
      return;
    }
  }
  // Too long even at the smallest size: as much as fits, then "…".
  const QString more = QStringLiteral("…");
  qsizetype fits = 0, over = whole.size();
  int flags = flags_;
  while (over - fits > 1) {
    const qsizetype mid = (fits + over) / 2;
    int f;
    if (Measure(font, whole.left(mid) + more, f).height() <= kHeight) {
      fits = mid;
      flags = f;
    } else {
      over = mid;
    }
  }
  setFont(font);
  flags_ = flags;
  shown_ = whole.left(fits) + more;
  setToolTip(whole);
  resize(kWidth, kHeight);
  update();
}

void SpeechLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(foregroundRole()));
  p.drawText(rect(), flags_, shown_);
}

}  // namespace mirufe
