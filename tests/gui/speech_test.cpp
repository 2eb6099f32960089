// Her words in the window: every reply readable whole beside her face, and
// every line she ships with on one line at the window's font.
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/controls.h"
#include "shell/codec.h"
#include "shell/speechline.h"
#include "shell/window.h"
#include "support/world.h"

namespace mirufe {
namespace {

using mirufe::testing::sj;
using mirufe::testing::WriteFile;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win = std::make_unique<MainWindow>(w.f(), w.clock);
    ui = std::make_unique<Controls>(win.get());
    w.time.SetDelivery([this] { win->DeliverTick(); });
    win->show();
    QApplication::processEvents();
  }

  // She says `text` through Talk, as taught: ボケなし, so that it is her reply.
  void HearReply(const QString& text) {
    WriteFile("data.txt", sj("ねえ\r\n") + ToCp932(text).value() + "\r\n");
    QTest::mouseClick(ui->noBoke, Qt::LeftButton);
    ui->inputLine->setText(U("ねえ"));
    QTest::keyClick(ui->inputLine, Qt::Key_Return);
    ASSERT_EQ(ui->speech->text(), text);
  }

  mirufe::testing::World w;
  std::unique_ptr<MainWindow> win;
  std::unique_ptr<Controls> ui;
};

// Rows of the label's picture that hold any dark pixel: where text is drawn.
int InkedRows(QWidget* label, int fromRow) {
  const QImage image = label->grab().toImage();
  int rows = 0;
  for (int y = fromRow; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (QColor(image.pixel(x, y)).lightness() < 96) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

// A reply of 60 characters (what a user may well teach) wraps under its first
// line, at her usual size, all of it inside the free space beside her face
// and above the input line; a run with no place to break wraps too; a very
// long one is set smaller; only one that cannot fit at the smallest size is
// cut, with "…", its whole text on hover and still the label's text.
TEST_F(SpeechTest, EveryReplyIsReadableInTheWindow) {
  const QFont usual = ui->speech->font();
  const QString sixty = U("宇宙人？きっといるよ。広い宇宙のどこかで、わたしたちみたいにのんびりおしゃべりしたり、お昼寝したりしてるんじゃないかな。");
  ASSERT_EQ(sixty.size(), 60);
  struct Case {
    const char* name;
    QString text;
    enum { kUsual, kSmaller, kCut } how;
  };
  QString long300, long2000;
  while (long300.size() < 300) long300 += U("きょうはいいてんきですね。");
  while (long2000.size() < 2000) long2000 += U("ながいおはなし、");
  const Case cases[] = {
      {"60 characters", sixty, Case::kUsual},
      {"60 letters with no place to break", QString(60, QLatin1Char('w')), Case::kUsual},
      {"300 characters", long300, Case::kSmaller},
      {"2000 characters", long2000, Case::kCut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HearReply(c.text);
    QLabel* s = ui->speech;
    const QRect free(112, 48, 560, ui->inputLine->y() - 48);
    EXPECT_TRUE(free.contains(s->geometry())) << s->x() << "," << s->y() << " " << s->width() << "x" << s->height();
    const int line = QFontMetrics(s->font()).height();
    EXPECT_GE(s->height(), 2 * line) << "not wrapped under the first line";
    EXPECT_GE(InkedRows(s, line + 1), line / 3) << "nothing drawn under the first line";
    EXPECT_EQ(s->text(), c.text);  // what a screen reader reads: all of it
    switch (c.how) {
      case Case::kUsual:
        EXPECT_EQ(s->font().pixelSize(), usual.pixelSize());
        EXPECT_TRUE(s->toolTip().isEmpty());
        break;
      case Case::kSmaller:
        EXPECT_LT(s->font().pixelSize(), usual.pixelSize());
        EXPECT_GE(s->font().pixelSize(), SpeechLine::kSmallestPixels);
        EXPECT_TRUE(s->toolTip().isEmpty());
        break;
      case Case::kCut:
        EXPECT_EQ(s->font().pixelSize(), SpeechLine::kSmallestPixels);
        EXPECT_EQ(s->toolTip(), c.text);
        break;
    }
  }
  // A short reply afterwards is back at her usual size, on one line.
  HearReply(U("はーい！"));
  EXPECT_EQ(ui->speech->font().pixelSize(), usual.pixelSize());
  EXPECT_LT(ui->speech->height(), 2 * QFontMetrics(usual).height());
  EXPECT_TRUE(ui->speech->toolTip().isEmpty());
}

// The lines she ships with (starter replies, monologue lines and the persona
// pack's replies) each fit on the speech line at her usual size: in the font
// the window chose and in each font her package may bring that is here.
TEST_F(SpeechTest, ShippedLinesFitOnTheSpeechLine) {
  const auto read = [](const char* name) {
    QFile f(QStringLiteral(MIRUFE_SOURCE_DIR "/resources/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
  };
  QStringList lines;
  const QStringList dictionary = FromCp932(read("data.txt").toStdString()).split(QStringLiteral("\r\n"));
  for (qsizetype i = 1; i < dictionary.size(); i += 2) lines << dictionary[i];
  lines << FromCp932(read("hitori.txt").toStdString()).split(QStringLiteral("\r\n"));
  for (const QString& pair : QString::fromUtf8(read("persona-pack.tsv")).split(QLatin1Char('\n'))) {
    if (pair.contains(QLatin1Char('\t'))) lines << pair.section(QLatin1Char('\t'), 1);
  }
  ASSERT_GT(lines.size(), 400);

  std::vector<QFont> fonts = {ui->speech->font()};
  for (const char* family : {"IPAPGothic", "Noto Sans CJK JP"}) {
    if (!QFontDatabase::families().contains(QLatin1String(family))) continue;
    QFont f{QString::fromLatin1(family)};
    f.setPixelSize(ui->speech->font().pixelSize());
    fonts.push_back(f);
  }
  for (const QFont& font : fonts) {
    const QFontMetrics fm(font);
    for (const QString& line : lines) {
      EXPECT_LE(fm.horizontalAdvance(line), SpeechLine::kWidth)
          << QFontInfo(font).family().toStdString() << ": " << line.toStdString();
    }
  }
}

}  // namespace
}  // namespace mirufe
