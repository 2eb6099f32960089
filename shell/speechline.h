#pragma once
// Her speech line: beside her face, as wide as the window leaves it there.
// Whatever she says stays readable: a reply longer than one line wraps into
// the free space under it (between words where there are spaces, between
// characters in Japanese text); one too long for that space is set smaller,
// down to a size still easy to read; and only past that does its end give way
// to "…", with the whole text on hover. text() is always the whole text, so a
// screen reader reads all of it.
#include <QFont>
#include <QLabel>
#include <QString>

namespace mirufe {

class SpeechLine : public QLabel {
 public:
  // From beside her face (x 112) to 8 px short of the window's edge, as her
  // face is 8 px from the other; and down to just above the input line.
  static constexpr int kWidth = 560;
  static constexpr int kHeight = 92;
  // The smallest size a long reply is set in before its end is cut.
  static constexpr int kSmallestPixels = 11;

  // `font` is the size a reply is set in whenever it fits.
  SpeechLine(const QFont& font, QWidget* parent);

  // Lays out the current text() anew: call after every setText.
  void Fit();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont usual_;
  int flags_;
  QString shown_;  // text(), or its beginning and "…" when the whole does not fit
};

}  // namespace mirufe
