// The real window on the offscreen platform, over a Persona on a fake clock
// with fake services in a fresh folder.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"
#include "shell/codec.h"
#include "shell/errorbox.h"
#include "gui/controls.h"
#include "shell/window.h"
#include "print.h"
#include "support/world.h"

namespace mirufe {
namespace {

using mirufe::testing::AskQuestion;
using mirufe::testing::kTeachMe;
using mirufe::testing::kTeachMeUtf8;
using mirufe::testing::FileExists;
using mirufe::testing::ReadFile;
using mirufe::testing::sj;
using mirufe::testing::WriteFile;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win = std::make_unique<MainWindow>(w.f(), w.clock);
    ui = std::make_unique<Controls>(win.get());
    w.time.SetDelivery([this] { win->DeliverTick(); });  // as the window's timer does
    win->show();
    win->activateWindow();
    QApplication::processEvents();
  }

  Persona& f() { return w.f(); }

  // Moves the fake clock deadline by deadline and lets the window deliver
  // each tick, as its timer would.
  void Advance(std::uint64_t ms) { w.time.FastForwardBy(ms); }

  // Keys as a keyboard that produces the characters directly would send them.
  void TypeText(const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(ui->inputLine, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(ui->inputLine, &release);
    }
  }

  void CommitFromInputMethod(const QString& text) {
    QInputMethodEvent preedit(text, {});
    QApplication::sendEvent(ui->inputLine, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(ui->inputLine, &commit);
  }

  mirufe::testing::World w;
  std::unique_ptr<MainWindow> win;  // after w: goes before the form it shows
  std::unique_ptr<Controls> ui;
};

// ---- Start state

TEST_F(WindowTest, ControlsStartAtTheirPlacesWithTheirCaptionsAndStates) {
  struct Control {
    QWidget* widget;
    QRect geometry;
    const char* caption;  // nullptr: no caption to check
    bool enabled;
  };
  const Control controls[] = {
      {ui->face, {8, 8, 100, 100}, nullptr, true},
      {ui->mouthOpen, {8, 8, 0, 100}, nullptr, true},
      {ui->toiletPicture, {8, 8, 0, 100}, nullptr, true},
      {ui->showerPicture, {8, 8, 0, 100}, nullptr, true},
      {ui->sleepPicture, {8, 8, 0, 100}, nullptr, true},
      {ui->inputLine, {16, 144, 641, 20}, "", true},
      {ui->talkButton, {18, 184, 75, 25}, "喋る", true},
      {ui->teachButton, {107, 184, 75, 25}, "教える", false},
      {ui->dontTeachButton, {195, 184, 75, 25}, "教えない", false},
      {ui->monologueButton, {284, 184, 75, 25}, "独り言", true},
      {ui->createGuestFileButton, {550, 184, 113, 25}, "ゲストファイル作成", true},
      {ui->guestButton, {373, 184, 75, 25}, "ゲスト", true},
      {ui->pendingQuestion, {552, 8, 0, 20}, "", true},
      {ui->endGuestButton, {461, 184, 75, 25}, "ゲスト終了", false},
      {ui->bokeGroup, {123, 216, 434, 49}, "ボケ　モード", true},
      {ui->strongBoke, {24, 24, 97, 17}, "天然ボケ炸裂", true},
      {ui->mildBoke, {192, 24, 89, 17}, "ボケてる", true},
      {ui->noBoke, {344, 24, 73, 17}, "ボケなし", true},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.widget->objectName().toStdString());
    EXPECT_EQ(c.widget->geometry(), c.geometry);
    EXPECT_EQ(c.widget->isEnabled(), c.enabled);
    if (c.caption == nullptr) continue;
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(c.widget)) shown = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(c.widget)) shown = e->text();
    if (auto* g = qobject_cast<QGroupBox*>(c.widget)) shown = g->title();
    EXPECT_EQ(shown, U(c.caption));
  }
  EXPECT_FALSE(ui->strongBoke->isChecked());
  EXPECT_TRUE(ui->mildBoke->isChecked());
  EXPECT_FALSE(ui->noBoke->isChecked());
  EXPECT_EQ(ui->speech->pos(), QPoint(112, 48));
  EXPECT_EQ(ui->rank->pos(), QPoint(4, 112));
  EXPECT_TRUE(ui->speech->text().isEmpty());
  EXPECT_TRUE(ui->rank->text().isEmpty());
  EXPECT_EQ(win->focusWidget(), ui->inputLine);
}

TEST_F(WindowTest, WindowIsFixedSilverAndCannotBeMaximised) {
  EXPECT_EQ(win->size(), QSize(680, 275));
  EXPECT_EQ(win->minimumSize(), win->maximumSize());
  EXPECT_EQ(win->windowTitle(), U("ミルフェ"));
  EXPECT_FALSE(win->windowIcon().isNull());
  const Qt::WindowFlags flags = win->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(win->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(ui->speech->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(ui->inputLine->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xE1));
  EXPECT_TRUE(ui->inputLine->testAttribute(Qt::WA_InputMethodEnabled));

  // Later pictures lie above earlier ones: siblings stack in creation order.
  const QObjectList& kids = win->children();
  const QWidget* order[] = {ui->speech, ui->face, ui->mouthOpen, ui->rank,
                            ui->toiletPicture, ui->showerPicture, ui->sleepPicture};
  for (size_t i = 1; i < std::size(order); ++i) {
    EXPECT_LT(kids.indexOf(order[i - 1]), kids.indexOf(order[i])) << i;
  }
}

TEST_F(WindowTest, TabOrderStartsAtTheInputLineAndSkipsTheGuestButtons) {
  std::vector<QWidget*> tabStops;
  QWidget* at = ui->inputLine;
  do {
    if ((at->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) tabStops.push_back(at);
    at = at->nextInFocusChain();
  } while (at != ui->inputLine && tabStops.size() < 50);
  // Of the boke modes only the selected one is a tab stop, as in any radio
  // group: the arrow keys move between them.
  const std::vector<QWidget*> expected = {ui->inputLine,     ui->talkButton,      ui->teachButton,
                                          ui->dontTeachButton, ui->monologueButton, ui->mildBoke};
  EXPECT_EQ(tabStops, expected);
  // Not tab stops, but a click still focuses them; the hidden question never.
  for (QWidget* b : {static_cast<QWidget*>(ui->createGuestFileButton), static_cast<QWidget*>(ui->guestButton),
                     static_cast<QWidget*>(ui->endGuestButton)}) {
    EXPECT_EQ(b->focusPolicy(), Qt::ClickFocus) << b->objectName().toStdString();
  }
  EXPECT_EQ(ui->pendingQuestion->focusPolicy(), Qt::NoFocus);
}

TEST_F(WindowTest, FontsResolveToAJapaneseFamilyAtTheirSizes) {
  const QStringList cjk = {U("ＭＳ Ｐゴシック"), "MS PGothic", "IPAPGothic", U("IPA Pゴシック"),
                           "Noto Sans CJK JP"};
  struct Case {
    QWidget* widget;
    int pixels;
    bool bold;
  };
  const Case cases[] = {{ui->inputLine, 12, false},   {ui->createGuestFileButton, 12, false},
                        {ui->strongBoke, 12, false}, {ui->speech, 16, false},
                        {ui->rank, 13, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget->objectName().toStdString());
    const QFontInfo info(c.widget->font());
    EXPECT_TRUE(cjk.contains(info.family())) << info.family().toStdString();
    EXPECT_EQ(c.widget->font().pixelSize(), c.pixels);
    EXPECT_EQ(info.bold(), c.bold);
    EXPECT_TRUE(QFontMetrics(c.widget->font()).inFont(QChar(0x30DF)));  // ミ
  }
}

// ---- Typing, clicks and keys reach the handlers

TEST_F(WindowTest, TypingAndEnterReachTalk) {
  WriteFile("data.txt", sj("こんにちは\r\nこんにちは、元気？\r\n"));
  QTest::mouseClick(ui->noBoke, Qt::LeftButton);
  EXPECT_TRUE(f().noBoke.Checked);
  EXPECT_FALSE(f().mildBoke.Checked);
  EXPECT_EQ(win->focusWidget(), ui->inputLine);  // the radio gives the focus back

  TypeText(U("こんにちは"));
  EXPECT_EQ(ui->inputLine->text(), U("こんにちは"));
  QTest::keyClick(ui->inputLine, Qt::Key_Return);

  EXPECT_EQ(ui->speech->text(), U("こんにちは、元気？"));
  EXPECT_EQ(ui->speech->size(), ui->speech->sizeHint());  // sized to its text
  EXPECT_TRUE(ui->inputLine->text().isEmpty());
  EXPECT_TRUE(f().inputLine.Text.empty());
  EXPECT_EQ(f().idleTimer.Interval(), 60000u);
  EXPECT_TRUE(w.report.messages.empty());
}

TEST_F(WindowTest, EnterRoutesToTalkWhateverTheModifiers) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* time;
  };
  const Case cases[] = {{Qt::Key_Return, Qt::NoModifier, "1:00:00"},
                        {Qt::Key_Enter, Qt::KeypadModifier, "2:00:00"},
                        {Qt::Key_Return, Qt::ShiftModifier, "3:00:00"},
                        {Qt::Key_Return, Qt::ControlModifier, "4:00:00"}};
  for (const Case& c : cases) {
    w.clock.timeOfDay = c.time;
    TypeText(U("何時？"));
    QTest::keyClick(ui->inputLine, c.key, c.modifiers);
    EXPECT_EQ(ui->speech->text(), QString::fromLatin1(c.time)) << c.time;
    EXPECT_TRUE(ui->inputLine->text().isEmpty()) << c.time;
  }
}

TEST_F(WindowTest, TeachingByKeyboardAloneLeavesThePairInTheDictionary) {
  WriteFile("data.txt", sj("おはよう\r\nおはようございます。\r\n"));
  TypeText(U("空はなぜ青い"));
  QTest::keyClick(ui->inputLine, Qt::Key_Return);
  // The question is pending: Talk off, Teach and Don't teach on.
  EXPECT_EQ(ui->speech->text(), U(kTeachMeUtf8.data()));
  EXPECT_FALSE(ui->talkButton->isEnabled());
  EXPECT_TRUE(ui->teachButton->isEnabled());
  EXPECT_TRUE(ui->dontTeachButton->isEnabled());
  EXPECT_EQ(ui->pendingQuestion->text(), U("空はなぜ青い"));

  TypeText(U("光が散らばるから〜"));  // U+301C, as Linux input methods type it
  QTest::keyClick(ui->inputLine, Qt::Key_Return);
  EXPECT_EQ(ui->speech->text(), U("解りました。"));
  EXPECT_TRUE(ui->talkButton->isEnabled());
  EXPECT_FALSE(ui->teachButton->isEnabled());
  // The wave dash is stored as Windows stores its fullwidth tilde: 0x81 0x60.
  EXPECT_EQ(ReadFile("data.txt"),
            sj("おはよう\r\nおはようございます。\r\n空はなぜ青い\r\n光が散らばるから～\r\n"));

  // Escape declines even with nothing pending, and clears the line.
  TypeText(U("もういい"));
  QTest::keyClick(ui->inputLine, Qt::Key_Escape);
  EXPECT_EQ(ui->speech->text(), U("聞かなかったことにしますね。"));
  EXPECT_TRUE(ui->inputLine->text().isEmpty());
  EXPECT_TRUE(w.report.messages.empty());
}

TEST_F(WindowTest, GuestAndEndGuestLeaveTheFocusInTheInputLine) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
  // Each button disables itself; the focus must not fall to the next control
  // (a radio button, where a Space would change the boke mode).
  for (QPushButton* button : {ui->guestButton, ui->endGuestButton}) {
    SCOPED_TRACE(button->objectName().toStdString());
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), ui->inputLine);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(ui->mildBoke->isChecked());
    EXPECT_TRUE(f().mildBoke.Checked);
    EXPECT_FALSE(f().strongBoke.Checked);
  }
}

// The arrow keys choose a mode the way a click does: the focus goes back to
// the input line, so what the user types next goes there.
TEST_F(WindowTest, ArrowKeysChooseABokeModeAndGiveTheFocusBack) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
  struct Case {
    QRadioButton* from;
    Qt::Key key;
    QRadioButton* chosen;
    const TRadioButton& state;
  };
  const Case cases[] = {
      {ui->mildBoke, Qt::Key_Right, ui->noBoke, f().noBoke},
      {ui->noBoke, Qt::Key_Left, ui->mildBoke, f().mildBoke},
      {ui->mildBoke, Qt::Key_Left, ui->strongBoke, f().strongBoke},
      {ui->strongBoke, Qt::Key_Right, ui->mildBoke, f().mildBoke},
  };
  QString typed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen->objectName().toStdString());
    c.from->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), c.from);
    QTest::keyClick(c.from, c.key);
    EXPECT_TRUE(c.chosen->isChecked());
    EXPECT_TRUE(c.state.Checked);
    EXPECT_EQ(QApplication::focusWidget(), ui->inputLine);
    QTest::keyClicks(QApplication::focusWidget(), "a");
    typed += 'a';
    EXPECT_EQ(ui->inputLine->text(), typed);
  }
}

// Tab into the boke modes lands on the one selected, whichever it is, so a
// screen reader says which mode is on, and a Space there keeps it.
TEST_F(WindowTest, TabIntoTheBokeModesLandsOnTheSelectedOne) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
  for (QRadioButton* selected : {ui->mildBoke, ui->noBoke, ui->strongBoke, ui->mildBoke}) {
    SCOPED_TRACE(selected->objectName().toStdString());
    if (!selected->isChecked()) QTest::mouseClick(selected, Qt::LeftButton);
    ASSERT_TRUE(selected->isChecked());
    ASSERT_EQ(QApplication::focusWidget(), ui->inputLine);

    ui->monologueButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), selected);
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_NE(heard, nullptr);
    EXPECT_TRUE(heard->state().focused);
    EXPECT_TRUE(heard->state().checked);
    EXPECT_EQ(heard->text(QAccessible::Name), selected->text());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(selected->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), ui->inputLine);

    // Backwards from the input line too; and on from the mode, past the
    // other two, round to the input line.
    QTest::keyClick(ui->inputLine, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), selected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ui->inputLine);
  }
  EXPECT_TRUE(f().mildBoke.Checked);
}

TEST_F(WindowTest, InputMethodCommitIsNotAnEnterKey) {
  w.clock.timeOfDay = "5:06:07";
  CommitFromInputMethod(U("何時？"));  // what the input method's own Enter confirms
  EXPECT_EQ(ui->inputLine->text(), U("何時？"));
  EXPECT_TRUE(ui->speech->text().isEmpty());
  EXPECT_EQ(f().idleTimer.Interval(), 3000u);
  EXPECT_TRUE(ui->talkButton->isEnabled());

  QTest::keyClick(ui->inputLine, Qt::Key_Return);  // the user's own Enter talks
  EXPECT_EQ(ui->speech->text(), U("5:06:07"));
}

TEST_F(WindowTest, InputLineRefusesWhatCp932CannotStoreAndDropsLineBreaks) {
  TypeText(U("あい"));
  TypeText(U("한"));
  CommitFromInputMethod(U("😀"));
  EXPECT_EQ(ui->inputLine->text(), U("あい"));

  QGuiApplication::clipboard()->setText(U("一行目\r\n二行目\n"));
  ui->inputLine->paste();
  EXPECT_EQ(ui->inputLine->text(), U("あい一行目二行目"));
  QGuiApplication::clipboard()->setText(U("bad €"));
  ui->inputLine->paste();
  EXPECT_EQ(ui->inputLine->text(), U("あい一行目二行目"));

  // What a handler sees is the CP932 form, with no CR or LF.
  QTest::mouseClick(ui->strongBoke, Qt::LeftButton);
  EXPECT_EQ(f().inputLine.Text, sj("あい一行目二行目"));
}

TEST_F(WindowTest, InputLineKeepsItsCursorWhenAHandlerLeavesItsText) {
  TypeText(U("abcdef"));
  ui->inputLine->setCursorPosition(2);
  QTest::mouseClick(ui->strongBoke, Qt::LeftButton);
  Advance(1500);
  EXPECT_EQ(ui->inputLine->text(), U("abcdef"));
  EXPECT_EQ(ui->inputLine->cursorPosition(), 2);
}

TEST_F(WindowTest, CoreBytesTheUserDidNotTouchStayExact) {
  // Broken Shift-JIS from a file shows with a replacement mark, and goes
  // back to the core byte for byte when the user leaves it alone.
  const std::string broken = "ab\x81";
  win->Dispatch([&] { f().inputLine.Text = broken; });
  EXPECT_EQ(ui->inputLine->text(), U("ab") + QChar(0xFFFD));
  QTest::mouseClick(ui->strongBoke, Qt::LeftButton);
  EXPECT_EQ(f().inputLine.Text, broken);
}

TEST_F(WindowTest, EditsToAnUndecodableGuestQuestionReachTalkAsTheyAreShown) {
  WriteFile("data.txt", sj("こんにちは\r\nこんにちは、元気？\r\n"));
  QTest::mouseClick(ui->noBoke, Qt::LeftButton);  // no boke: only her own prompt answers
  const QChar mark(0xFFFD);
  // A guest question from a guest.txt saved as UTF-8: "déjà vu?" reads as
  // d ﾃ ｩ j ﾃ, then 0xA0, a byte no CP932 character starts with, then " vu?".
  const std::string dejaVu = "d\xC3\xA9j\xC3\xA0 vu?";
  const QString dejaVuShown = U("dﾃｩjﾃ") + mark + U(" vu?");
  // A question cut in the middle of its last character.
  const std::string cut = "abc\x82";
  struct Case {
    const char* name;
    std::string question;
    int cursor;  // -1: at the end
    std::function<void()> edit;
    QString shown;          // what the line shows after the edit
    std::string received;   // the sentence Talk then takes, byte for byte
  };
  const Case cases[] = {
      {"typed at the end", dejaVu, -1, [&] { QTest::keyClicks(ui->inputLine, " ok"); },
       dejaVuShown + U(" ok"), dejaVu + " ok"},
      {"typed right after the mark", dejaVu, 6, [&] { QTest::keyClicks(ui->inputLine, "!!"); },
       U("dﾃｩjﾃ") + mark + U("!! vu?"), "d\xC3\xA9j\xC3\xA0!! vu?"},
      {"typed right before the mark", dejaVu, 5, [&] { QTest::keyClicks(ui->inputLine, "x"); },
       U("dﾃｩjﾃx") + mark + U(" vu?"), "d\xC3\xA9j\xC3x\xA0 vu?"},
      {"a wide character typed in the middle", dejaVu, 3, [&] { TypeText(U("猫")); },
       U("dﾃｩ猫jﾃ") + mark + U(" vu?"), "d\xC3\xA9\x94\x4Cj\xC3\xA0 vu?"},
      {"the mark rubbed out", dejaVu, 6, [&] { QTest::keyClick(ui->inputLine, Qt::Key_Backspace); },
       U("dﾃｩjﾃ vu?"), "d\xC3\xA9j\xC3 vu?"},
      {"the mark typed over", dejaVu, 5,
       [&] {
         QTest::keyClick(ui->inputLine, Qt::Key_Right, Qt::ShiftModifier);
         QTest::keyClicks(ui->inputLine, "a");
       },
       U("dﾃｩjﾃa vu?"), "d\xC3\xA9j\xC3" "a vu?"},
      {"the mark rubbed out and brought back by undo", dejaVu, 6,
       [&] {
         QTest::keyClick(ui->inputLine, Qt::Key_Backspace);
         QTest::keyClick(ui->inputLine, Qt::Key_Z, Qt::ControlModifier);
       },
       dejaVuShown, dejaVu},
      {"pasted with line breaks", dejaVu, 6,
       [&] {
         QGuiApplication::clipboard()->setText(U("\r\n!!\n"));
         ui->inputLine->paste();
       },
       U("dﾃｩjﾃ") + mark + U("!! vu?"), "d\xC3\xA9j\xC3\xA0!! vu?"},
      // ≒ has two byte forms; the one the question came with stays.
      {"a character with two byte forms", "1\x87\x90" "2", -1,
       [&] { QTest::keyClicks(ui->inputLine, "3"); }, U("1≒23"), "1\x87\x90" "23"},
      // After a lone lead byte, "d" would make the two bytes one other
      // character, so it is refused; a space keeps the mark a mark.
      {"typed after a cut character", cut, -1, [&] { QTest::keyClicks(ui->inputLine, "d "); },
       U("abc") + mark + U(" "), "abc\x82 "},
      // Lines of a guest.txt saved as UTF-8: a lead byte takes the CR or LF
      // after it, as her files read them. One mark stands for the pair, and
      // rubbing it out takes both bytes: no CR or LF is ever left alone.
      {"the mark of a lead byte and its CR rubbed out", "ab\x82\r", 3,
       [&] { QTest::keyClick(ui->inputLine, Qt::Key_Backspace); }, U("ab"), "ab"},
      {"the mark of a lead byte and its LF rubbed out", "ab\x82\ncd", 3,
       [&] { QTest::keyClick(ui->inputLine, Qt::Key_Backspace); }, U("abcd"), "abcd"},
      {"the mark of a lead byte and its LF deleted forwards", "ab\x82\ncd", 2,
       [&] { QTest::keyClick(ui->inputLine, Qt::Key_Delete); }, U("abcd"), "abcd"},
      {"typed after a lead byte and its LF", "ab\x82\ncd", -1, [&] { QTest::keyClicks(ui->inputLine, "!"); },
       U("ab") + mark + U("cd!"), "ab\x82\ncd!"},
      // Without the A, the first lead byte would take the second one, and
      // the CR would end a line in her file: that edit is refused.
      {"a rub-out that would free a CR", "\x85" "A\x82\r", 2,
       [&] { QTest::keyClick(ui->inputLine, Qt::Key_Backspace); }, QString(mark) + U("A") + mark,
       "\x85" "A\x82\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win->Dispatch([&] { f().inputLine.Text = c.question; });  // the guest asks
    ASSERT_EQ(ui->inputLine->text(), FromCp932(c.question));
    ui->inputLine->setCursorPosition(c.cursor < 0 ? ui->inputLine->text().size() : c.cursor);
    c.edit();
    EXPECT_EQ(ui->inputLine->text(), c.shown);
    QTest::keyClick(ui->inputLine, Qt::Key_Return);
    // Nothing answers, so she asks to be taught that very sentence.
    EXPECT_EQ(f().pendingQuestion.Text, c.received);
    EXPECT_EQ(ui->pendingQuestion->text(), c.shown);
    EXPECT_TRUE(ui->inputLine->text().isEmpty());
    QTest::keyClick(ui->inputLine, Qt::Key_Escape);  // Don't teach: back to talking
  }
  EXPECT_TRUE(w.report.messages.empty());
}

// ---- Window operations

TEST_F(WindowTest, MinimiseAndRestoreRequestsReachTheWindow) {
  win->Dispatch([&] { f().Minimize(); });
  EXPECT_TRUE(win->isMinimized());
  EXPECT_EQ(f().WindowState(), TWindowState::wsMinimized);

  win->Dispatch([&] { f().Restore(); });
  EXPECT_FALSE(win->isMinimized());
  EXPECT_TRUE(win->isVisible());
  EXPECT_EQ(f().WindowState(), TWindowState::wsNormal);

  // A minimise by the user leaves the recorded state normal...
  win->showMinimized();
  EXPECT_EQ(f().WindowState(), TWindowState::wsNormal);
  win->showNormal();

  // ...and a restore by the user is followed, so the next minimise is a
  // change that takes the window out of view again.
  win->Dispatch([&] { f().Minimize(); });
  win->showNormal();
  EXPECT_EQ(f().WindowState(), TWindowState::wsNormal);
  win->Dispatch([&] { f().Minimize(); });
  EXPECT_TRUE(win->isMinimized());
}

TEST_F(WindowTest, HidingMinimisesAndSheComesBackTwoMinutesLater) {
  WriteFile("data.txt", sj("おはよう\r\nおはようございます。\r\n"));
  WriteFile("hitori.txt", sj("ひまだなぁ。\r\n"));
  TypeText(U("隠れろ"));
  QTest::keyClick(ui->inputLine, Qt::Key_Return);
  EXPECT_EQ(ui->speech->text(), U("え！？"));
  Advance(500);
  EXPECT_TRUE(win->isMinimized());
  Advance(119999);
  EXPECT_TRUE(win->isMinimized());
  Advance(1);
  EXPECT_FALSE(win->isMinimized());
  EXPECT_EQ(ui->speech->text(), U("苦しかったぁ～。"));
  EXPECT_TRUE(w.report.messages.empty());
}

TEST_F(WindowTest, FarewellClosesTheWindowFourSecondsLater) {
  WriteFile("data.txt", sj("おはよう\r\nおはようございます。\r\n"));
  WriteFile("hitori.txt", sj("ひまだなぁ。\r\n"));
  TypeText(U("終了"));
  QTest::keyClick(ui->inputLine, Qt::Key_Return);
  EXPECT_EQ(ui->speech->text(), U("また遊んでねぇ～。"));
  Advance(3999);
  EXPECT_TRUE(win->isVisible());
  Advance(1);
  EXPECT_FALSE(win->isVisible());
  EXPECT_FALSE(win->TimerArmed());
}

TEST_F(WindowTest, ToiletScenePlaysWithItsPictureAndReturns) {
  WriteFile("data.txt", sj("おはよう\r\nおはようございます。\r\n"));
  WriteFile("hitori.txt", sj("ちょっとトイレに行ってくるね。\r\n"));
  Advance(3000);  // the first idle tick speaks the only line: a departure
  ASSERT_EQ(ui->speech->text(), U("ちょっとトイレに行ってくるね。"));
  EXPECT_FALSE(win->isMinimized());

  Advance(2000);  // first away tick
  EXPECT_TRUE(win->isMinimized());
  EXPECT_EQ(ui->speech->text(), U("いやぁぁぁぁぁ！"));
  EXPECT_EQ(ui->toiletPicture->width(), 100);
  // A user who looks sees the door over her face.
  win->showNormal();
  const QImage door = ui->toiletPicture->Render(1.0).toImage();
  ASSERT_NE(door.pixelColor(50, 50), ui->face->Render(1.0).toImage().pixelColor(50, 50));
  EXPECT_EQ(win->grab().toImage().pixelColor(58, 58), door.pixelColor(50, 50));
  Advance(1850);  // the next away tick takes the window out of view again
  EXPECT_TRUE(win->isMinimized());

  Advance(13750 - 2000 - 1850 - 1);
  EXPECT_TRUE(win->isMinimized());
  Advance(1);  // the return tick
  EXPECT_FALSE(win->isMinimized());
  EXPECT_EQ(ui->speech->text(), U("お待たせ。"));
  EXPECT_EQ(ui->toiletPicture->width(), 0);
  EXPECT_TRUE(w.report.messages.empty());
}

TEST_F(WindowTest, CloseRequestClosesAfterTheHandlerAndStopsEverything) {
  int ran = 0;
  win->Dispatch([&] {
    f().Close();
    f().speech.Caption = "after";  // the rest of the handler still runs
    ++ran;
  });
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(win->isVisible());
  EXPECT_FALSE(win->TimerArmed());
  win->Dispatch([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

TEST_F(WindowTest, TimerIsArmedForTheNextDeadline) {
  ASSERT_TRUE(win->TimerArmed());
  EXPECT_EQ(win->TimerWaitMs(), 1500);  // mouthStopTimer comes first
  Advance(1500);
  EXPECT_TRUE(win->TimerArmed());
  EXPECT_EQ(win->TimerWaitMs(), 1500);  // then idleTimer at 3000
  w.time.AdvanceClockOnly(3500);        // now 5000, late: deliver at once
  win->Dispatch([] {});
  EXPECT_EQ(win->TimerWaitMs(), 0);
}

// ---- Pictures

TEST_F(WindowTest, EveryPictureLoadsAtOneHundredSquare) {
  for (Picture* p : {ui->face, ui->mouthOpen, ui->toiletPicture, ui->showerPicture, ui->sleepPicture}) {
    SCOPED_TRACE(p->objectName().toStdString());
    EXPECT_TRUE(p->HasResource());
    const QPixmap one = p->Render(1.0);
    EXPECT_EQ(one.size(), QSize(100, 100));
    EXPECT_EQ(p->Render(2.0).size(), QSize(200, 200));  // drawn sharp on HiDPI
  }
}

TEST_F(WindowTest, AnOverlayOfWidthOneHundredShowsAtThePicturesPlace) {
  const QImage face = ui->face->Render(1.0).toImage();
  struct Overlay {
    Picture* widget;
    TImage* state;
  };
  const Overlay overlays[] = {{ui->mouthOpen, &f().mouthOpen},
                              {ui->toiletPicture, &f().toiletPicture},
                              {ui->showerPicture, &f().showerPicture},
                              {ui->sleepPicture, &f().sleepPicture}};
  for (const Overlay& o : overlays) {
    SCOPED_TRACE(o.widget->objectName().toStdString());
    const QImage over = o.widget->Render(1.0).toImage();
    // A point where the overlay and the face differ clearly.
    QPoint at(-1, -1);
    for (int y = 0; y < 100 && at.x() < 0; ++y) {
      for (int x = 0; x < 100; ++x) {
        const QColor a = face.pixelColor(x, y), b = over.pixelColor(x, y);
        if (b.alpha() == 255 && std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                        std::abs(a.blue() - b.blue()) > 90) {
          at = QPoint(x, y);
          break;
        }
      }
    }
    ASSERT_GE(at.x(), 0) << "overlay looks like the face everywhere";

    win->Dispatch([&] { o.state->Width = 100; });
    EXPECT_EQ(win->grab().toImage().pixelColor(at + QPoint(8, 8)), over.pixelColor(at));
    win->Dispatch([&] { o.state->Width = 0; });
    EXPECT_EQ(win->grab().toImage().pixelColor(at + QPoint(8, 8)), face.pixelColor(at));
  }
}

TEST_F(WindowTest, StartStateScreenshot) {
  // Written only on request, for looking at the window by eye.
  const QByteArray dir = qgetenv("MIRUFE_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set MIRUFE_SCREENSHOT_DIR to write the screenshots";
  EXPECT_TRUE(win->grab().save(QString::fromLocal8Bit(dir) + "/start.png"));
  TypeText(U("何時？"));
  win->Dispatch([&] {
    f().speech.Caption = kTeachMe;
    f().rank.Caption = sj("ＲＡＮＫ：　いぬ級");
    f().mouthOpen.Width = 100;
    AskQuestion(f(), "");
  });
  EXPECT_TRUE(win->grab().save(QString::fromLocal8Bit(dir) + "/speaking.png"));
}

// ---- The error report

// The real window with its errors queued for boxes, as the program runs it,
// over a form on the virtual clock in an empty folder of its own.
struct BoxWorld {
  BoxWorld() { win.show(); }
  mirufe::testing::TempDir dir;
  mirufe::testing::FakeClock clock;
  mirufe::testing::FakePower power;
  QueuedReport report;
  Persona form{clock, power, report};
  MainWindow win{form, clock, &report};
  testkit::VirtualTime time{clock, form};
};

TEST(ErrorBox, ShowsAfterTheHandlerWhileTicksGoOn) {
  BoxWorld b;
  auto& [dir, clock, power, report, form, win, time] = b;
  time.AdvanceClockOnly(1500);  // mouthStopTimer is due: its tick must still come while the box is open
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool tickedMeanwhile = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    for (int i = 0; i < 1000 && form.mouthFlapTimer.Enabled(); ++i) QApplication::processEvents();
    tickedMeanwhile = !form.mouthFlapTimer.Enabled();
    box->button(QMessageBox::Ok)->click();
  });
  int after = 0;
  win.Dispatch([&] {
    throw AppError(sj("ファイルが読めません"));
    ++after;  // an error ends the handler here
  });

  EXPECT_EQ(title, U("ミルフェ"));
  EXPECT_EQ(text, U("ファイルが読めません."));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_TRUE(tickedMeanwhile);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(report.pending.empty());
}

TEST(ErrorBox, ADayOfFailingTicksBehindAnOpenBoxNeverNestsBoxes) {
  BoxWorld b;
  auto& [dir, clock, power, report, form, win, time] = b;

  // Started in a folder without her files: every idle tick fails. The first
  // failure opens a box, and nobody is at the desk for a day, while the
  // box's own event loop goes on delivering the ticks. After twelve hours
  // data.txt is there but hitori.txt is not (a second failure, at every
  // tick); for the last hour both are there.
  time.SetDelivery([&] { win.DeliverTick(); });
  constexpr std::uint64_t kHour = 60ull * 60 * 1000;
  int depth = 0, maxDepth = 0, boxes = 0;
  std::size_t maxWaiting = 0, waitingAfterAnHour = 0, waitingAtTheEnd = 0;
  std::vector<std::string> messages;
  win.SetReportBox([&](const std::string& message) {
    if (++boxes <= 4) messages.push_back(message);
    maxDepth = std::max(maxDepth, ++depth);
    if (boxes == 1) {
      // What the box's event loop does when the timer fires.
      const std::uint64_t start = clock.now;
      time.FastForwardBy(24 * kHour, [&] {
        maxWaiting = std::max(maxWaiting, report.pending.size());
        if (clock.now <= start + kHour) waitingAfterAnHour = report.pending.size();
        if (clock.now >= start + 12 * kHour && !FileExists("data.txt")) {
          WriteFile("data.txt", sj("おはよう\r\nおはようございます。\r\n"));
        }
        if (clock.now >= start + 23 * kHour && !FileExists("hitori.txt")) {
          WriteFile("hitori.txt", sj("ひまだなぁ。\r\n"));
        }
        return false;
      });
      waitingAtTheEnd = report.pending.size();
    }
    --depth;
  });
  // The first idle tick, at 3 s, fails and opens the box.
  time.FastForwardBy(3000, [&] { return boxes > 0; });

  EXPECT_EQ(maxDepth, 1);
  // Each failure waits behind the open box once, however often it repeats...
  EXPECT_EQ(waitingAfterAnHour, 1u);
  EXPECT_EQ(maxWaiting, 2u);
  EXPECT_EQ(waitingAtTheEnd, 2u);
  // ...and is shown after the box closes: three boxes for the whole day.
  EXPECT_EQ(boxes, 3);
  const std::vector<std::string> expected = {sj("ファイル data.txt は開けません."),
                                             sj("ファイル data.txt は開けません."),
                                             sj("ファイル hitori.txt は開けません.")};
  EXPECT_EQ(messages, expected);
  EXPECT_TRUE(report.pending.empty());
  // The ticks went on behind the box: she shows her rank and talks again.
  EXPECT_FALSE(Controls(&win).rank->text().isEmpty());
  EXPECT_EQ(Controls(&win).speech->text(), U("ひまだなぁ。"));
}

TEST(ErrorBox, AReportRaisedWhileABoxIsOpenWaitsForItToClose) {
  BoxWorld b;
  auto& [dir, clock, power, report, form, win, time] = b;
  time.AdvanceClockOnly(3000);  // the idle tick is due; it fails, as there is no data.txt
  int maxOpen = 0, polls = 0;
  std::vector<QString> shown;
  QTimer user;  // looks at the screen now and then, and dismisses a box
  user.setInterval(5);
  QObject::connect(&user, &QTimer::timeout, [&] {
    ++polls;
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) ++open;
    }
    maxOpen = std::max(maxOpen, open);
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // The first box stays open until the failing tick has run behind it.
    const bool tickFailed = !report.pending.empty() || open > 1;
    if (!shown.empty() || tickFailed || polls > 400) {
      shown.push_back(box->text());
      box->button(QMessageBox::Ok)->click();
    }
  });
  user.start();
  win.Dispatch([&] { throw AppError(sj("ファイルが読めません")); });
  user.stop();

  EXPECT_EQ(maxOpen, 1);
  const std::vector<QString> expected = {U("ファイルが読めません."), U("ファイル data.txt は開けません.")};
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(report.pending.empty());
}

}  // namespace
}  // namespace mirufe
