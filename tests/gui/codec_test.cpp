// The CP932 boundary, the time-of-day text and the key codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>
#include <locale.h>

#include "shell/codec.h"
#include "app/form.h"
#include "shell/clock.h"
#include "shell/keys.h"
#include "print.h"
#include "support/world.h"

namespace mirufe {
namespace {

using mirufe::testing::sj;

struct EncodeCase {
  const char* name;
  QString text;
  std::string bytes;
};

TEST(Codec, EncodesWhatLinuxInputMethodsTypeAsWindowsStoresIt) {
  const EncodeCase cases[] = {
      {"wave dash U+301C", QString(QChar(0x301C)), "\x81\x60"},
      {"fullwidth tilde U+FF5E", QString(QChar(0xFF5E)), "\x81\x60"},
      {"double vertical line U+2016", QString(QChar(0x2016)), "\x81\x61"},
      {"minus sign U+2212", QString(QChar(0x2212)), "\x81\x7C"},
      {"em dash U+2014", QString(QChar(0x2014)), "\x81\x5C"},
      {"ideographic full stop", QString::fromUtf8("。"), "\x81\x42"},
      {"ideographic space", QString(QChar(0x3000)), "\x81\x40"},
      {"ascii stays ascii", QStringLiteral("abc ...!"), "abc ...!"},
      {"halfwidth katakana", QString::fromUtf8("ｱ"), "\xB1"},
      {"mixed sentence", QString::fromUtf8("何時？"), sj("何時？")},
      {"empty", QString(), ""},
  };
  for (const EncodeCase& c : cases) {
    const std::optional<std::string> got = ToCp932(c.text);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.bytes) << c.name;
  }
}

TEST(Codec, RefusesCharactersCp932CannotStore) {
  const QString refused[] = {
      QString::fromUtf8("😀"),          // outside the BMP
      QString::fromUtf8("한국어"),      // Hangul
      QString::fromUtf8("€"),           // not in CP932 at all
      QString::fromUtf8("abc\xC3\xA9"),  // é
      QString(QChar(0xFFFD)),           // a replacement character has no bytes
      QString(QChar(0xD800)),           // a lone surrogate
      QString::fromUtf8("ok") + QChar(0xDC00),
  };
  for (const QString& text : refused) {
    EXPECT_FALSE(ToCp932(text).has_value()) << text.toStdString();
    EXPECT_FALSE(FitsCp932(text)) << text.toStdString();
  }
}

TEST(Codec, DecodesAndRoundTrips) {
  EXPECT_EQ(FromCp932(sj("ミルフェ")), QString::fromUtf8("ミルフェ"));
  EXPECT_EQ(FromCp932("\x81\x60"), QString(QChar(0xFF5E)));
  // Every two-byte text the program says survives the trip both ways.
  for (const char* utf8 : {"また遊んでねぇ～。", "ＲＡＮＫ：　トカゲ級", "キャーー！　変態！"}) {
    const std::string bytes = sj(utf8);
    EXPECT_EQ(ToCp932(FromCp932(bytes)).value_or("?"), bytes) << utf8;
  }
}

TEST(Codec, BrokenBytesShowAsReplacementWithoutLosingTheRest) {
  const QChar bad(0xFFFD);
  const struct {
    std::string bytes;
    QString shown;
  } cases[] = {
      {"ab\x81", QStringLiteral("ab") + bad},                  // lead byte cut off at the end
      {"\xFF" "a", QString(bad) + QStringLiteral("a")},        // never a valid byte
      {"\xA0" "b", QString(bad) + QStringLiteral("b")},
      {"\x81\x20x", QString(bad) + QStringLiteral(" x")},      // lead byte before a space
      {std::string("a\0b", 3), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
      // Her files read a lead byte and the CR or LF after it as one
      // character: one mark, never a line break of its own.
      {"ab\x82\r", QStringLiteral("ab") + bad},
      {"ab\x82\ncd\r", QStringLiteral("ab") + bad + QStringLiteral("cd\r")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromCp932(c.bytes), c.shown) << ::testing::PrintToString(c.bytes);
  }
  // A long run of garbage neither crashes nor stops early.
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>(0x80 + (i * 37) % 128);
  EXPECT_FALSE(FromCp932(garbage).isEmpty());
}

TEST(Codec, MappedDecodingReadsAsFromCp932AndTellsEachCharactersBytes) {
  std::vector<std::string> inputs;
  for (int a = 0; a < 256; ++a) {
    inputs.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  // Runs where a lead byte meets a byte that is no trail byte, a cut-off
  // end, and text that is fine.
  inputs.push_back("d\xC3\xA9j\xC3\xA0 vu?");
  inputs.push_back("\x81\x81\x81\x40\x82");
  inputs.push_back(sj("ミルフェ") + "\xFF" + sj("～") + "\x85\x40");
  for (const std::string& bytes : inputs) {
    const MappedText mapped = FromCp932Mapped(bytes);
    ASSERT_EQ(mapped.text, FromCp932(bytes)) << ::testing::PrintToString(bytes);
    ASSERT_EQ(mapped.starts.size(), static_cast<std::size_t>(mapped.text.size()) + 1);
    ASSERT_EQ(mapped.starts.front(), 0u);
    ASSERT_EQ(mapped.starts.back(), bytes.size());
    for (qsizetype i = 0; i < mapped.text.size(); ++i) {
      const std::size_t from = mapped.starts[i], to = mapped.starts[i + 1];
      ASSERT_TRUE(to == from + 1 || to == from + 2) << ::testing::PrintToString(bytes);
      ASSERT_EQ(FromCp932(std::string_view(bytes).substr(from, to - from)), QString(mapped.text.at(i)))
          << ::testing::PrintToString(bytes) << " at " << i;
    }
  }
}

TEST(Codec, AnEditKeepsTheBytesOfWhatItDidNotTouch) {
  const QChar mark(0xFFFD);
  struct Case {
    const char* name;
    std::string bytes;
    QString edited;
    qsizetype cursor;
    std::optional<std::string> result;  // nullopt: refused
  };
  const Case cases[] = {
      // Two marks for two different bytes: the cursor tells which one went.
      {"first of two marks rubbed out", "\x80\xA0", QString(mark), 0, "\xA0"},
      {"second of two marks rubbed out", "\x80\xA0", QString(mark), 1, "\x80"},
      {"typed between two marks", "\x80\xA0", QString(mark) + 'z' + mark, 2, "\x80z\xA0"},
      {"typed in front", "\x80\xA0", QString('z') + mark + mark, 1, "z\x80\xA0"},
      {"all typed over", "\x80\xA0", QStringLiteral("ok"), 2, "ok"},
      // What is typed is stored as Windows stores it; what was there stays
      // in the byte form it came in (≒ has two: 0x87 0x90 and 0x81 0xE0).
      {"typed wave dash", "\x87\x90", QString::fromUtf8("≒〜≒"), 3, "\x87\x90\x81\x60\x81\xE0"},
      {"nothing changed", "a\x87\x90\xFF", QStringLiteral("a") + QChar(0x2252) + mark, 0,
       "a\x87\x90\xFF"},
      {"a character CP932 has not", "ab", QString::fromUtf8("a한b"), 2, std::nullopt},
      {"a mark of the user's own", "\x80", QString(mark) + mark, 2, std::nullopt},
      // After a lone lead byte 0x82, "d" would be its trail byte (0x82 0x64
      // is "Ｅ"); a space or "A" (0x82 0x41 is no character) is not.
      {"letter after a cut character", "\x82", QString(mark) + 'd', 2, std::nullopt},
      {"A after a cut character", "\x82", QString(mark) + 'A', 2, "\x82" "A"},
      {"space after a cut character", "\x82", QString(mark) + ' ', 2, "\x82 "},
      {"space between rubbed out", "\x82 d", QString(mark) + 'd', 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShownBytes line(c.bytes);
    const std::optional<ShownBytes> edited = line.Edited(c.edited, c.cursor);
    ASSERT_EQ(edited.has_value(), c.result.has_value());
    if (!edited) continue;
    EXPECT_EQ(edited->bytes(), *c.result);
    EXPECT_EQ(edited->text(), c.edited);
    // Edited again from there, the line goes on from the same bytes.
    const std::optional<ShownBytes> more = edited->Edited(c.edited + '.', c.edited.size() + 1);
    ASSERT_TRUE(more.has_value());
    EXPECT_EQ(more->bytes(), *c.result + ".");
  }
}

TEST(Codec, AnUndoBringsBackTheBytesOfTheMarksItBringsBack) {
  const QChar mark(0xFFFD);
  EditedLine line;
  line.Reset("\x80\xA0");
  struct Step {
    QString text;
    qsizetype cursor;
    std::optional<std::string> bytes;  // nullopt: refused, the line stays
  };
  const Step steps[] = {
      {QString(mark), 0, "\xA0"},                   // the first mark rubbed out
      {QString('z') + mark, 1, "z\xA0"},            // z typed in its place
      {QString(mark), 0, "\xA0"},                   // undo: the z goes
      {QString(mark) + mark, 1, "\x80\xA0"},        // undo: the mark is back
      {QString(mark) + 'z' + mark, 2, "\x80z\xA0"},  // typed between
      {QString(mark) + mark + mark, 2, std::nullopt},  // a mark never typed
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text.toStdString());
    const std::string before = line.current().bytes();
    EXPECT_EQ(line.After(s.text, s.cursor).has_value(), s.bytes.has_value());
    EXPECT_EQ(line.Take(s.text, s.cursor), s.bytes.has_value());
    EXPECT_EQ(line.current().bytes(), s.bytes.value_or(before));
  }
  // Once the program writes the line, its earlier texts are gone.
  line.Reset("ok");
  EXPECT_FALSE(line.Take(QString(mark) + mark, 2));
  EXPECT_EQ(line.current().bytes(), "ok");
}

TEST(TimeOfDay, PlainLocalesGiveHourWithoutLeadingZero) {
  struct tm t {};
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
    EXPECT_EQ(FormatTimeOfDay(t, name), "9:05:07") << name;
  }
  t.tm_hour = 23;
  EXPECT_EQ(FormatTimeOfDay(t, "C"), "23:05:07");
}

TEST(TimeOfDay, JapaneseLocaleUsesItsOwnFormatInCp932) {
  // Build the locale into a folder of our own, so the test does not depend
  // on which locales the machine has generated.
  mirufe::testing::TempDir dir;
  if (std::system("command -v localedef >/dev/null && test -f /usr/share/i18n/locales/ja_JP") != 0) {
    GTEST_SKIP() << "localedef or the ja_JP locale source is missing";
  }
  ASSERT_EQ(std::system("localedef -i ja_JP -f UTF-8 ./ja_JP.UTF-8 >/dev/null 2>&1"), 0);
  const QByteArray oldPath = qgetenv("LOCPATH");
  qputenv("LOCPATH", QByteArray::fromStdString(dir.path()));
  struct tm t {};
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  const std::string text = FormatTimeOfDay(t, "ja_JP.UTF-8");
  if (oldPath.isNull()) {
    qunsetenv("LOCPATH");
  } else {
    qputenv("LOCPATH", oldPath);
  }
  EXPECT_EQ(text, sj("09時05分07秒"));
}

TEST(Keys, QtKeysMapToVirtualKeys) {
  const std::pair<int, int> cases[] = {
      {Qt::Key_Return, 13}, {Qt::Key_Enter, 13}, {Qt::Key_Escape, 27}, {Qt::Key_A, 'A'},
      {Qt::Key_5, '5'},     {Qt::Key_Shift, 16}, {Qt::Key_Space, 32},  {Qt::Key_F1, 112},
  };
  for (const auto& [qt, vk] : cases) EXPECT_EQ(VirtualKeyOf(qt), vk) << qt;
}

}  // namespace
}  // namespace mirufe
