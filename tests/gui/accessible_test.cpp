// The window as assistive technology sees it through Qt's accessibility
// interfaces, on the offscreen platform. The offscreen platform has no
// accessibility bridge, so what the window announces is checked from a
// screen reader's side of the bus, in tests/desktop/accessibility_test.py.
#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

#include "gui/controls.h"
#include "shell/window.h"
#include "support/world.h"

namespace mirufe {
namespace {

using mirufe::testing::sj;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QAccessibleInterface* Of(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

class AccessibleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win = std::make_unique<MainWindow>(w.f(), w.clock);
    ui = std::make_unique<Controls>(win.get());
    win->show();
    win->activateWindow();
    QApplication::processEvents();
  }
  Persona& f() { return w.f(); }

  mirufe::testing::World w;
  std::unique_ptr<MainWindow> win;
  std::unique_ptr<Controls> ui;
};

TEST_F(AccessibleTest, EveryControlIsInTheTreeByRoleAndJapaneseName) {
  QAccessibleInterface* frame = Of(win.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->role(), QAccessible::Window);  // a frame, not a nameless filler
  EXPECT_EQ(frame->text(QAccessible::Name), U("ミルフェ"));

  struct Expected {
    QWidget* widget;
    QAccessible::Role role;
    const char* name;
  };
  // In creation order, without the pending question and the mouth-open
  // overlay, which are no controls of their own.
  const Expected expected[] = {
      {ui->speech, QAccessible::Notification, "ミルフェの言葉"},
      {ui->face, QAccessible::Graphic, "ミルフェの顔"},
      {ui->rank, QAccessible::Notification, "ミルフェのランク"},
      {ui->toiletPicture, QAccessible::Graphic, "トイレに行っているミルフェ"},
      {ui->showerPicture, QAccessible::Graphic, "シャワーを浴びているミルフェ"},
      {ui->sleepPicture, QAccessible::Graphic, "眠っているミルフェ"},
      {ui->inputLine, QAccessible::EditableText, "ミルフェへの言葉"},
      {ui->talkButton, QAccessible::Button, "喋る"},
      {ui->teachButton, QAccessible::Button, "教える"},
      {ui->dontTeachButton, QAccessible::Button, "教えない"},
      {ui->monologueButton, QAccessible::Button, "独り言"},
      {ui->createGuestFileButton, QAccessible::Button, "ゲストファイル作成"},
      {ui->guestButton, QAccessible::Button, "ゲスト"},
      {ui->endGuestButton, QAccessible::Button, "ゲスト終了"},
      {ui->bokeGroup, QAccessible::Grouping, "ボケ　モード"},
  };
  ASSERT_EQ(frame->childCount(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < frame->childCount(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.widget->objectName().toStdString());
    QAccessibleInterface* child = frame->child(i);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->object(), e.widget);
    EXPECT_EQ(child->role(), e.role);
    EXPECT_EQ(child->text(QAccessible::Name), U(e.name));
    EXPECT_EQ(frame->indexOfChild(child), i);
    EXPECT_EQ(child->parent(), frame);
  }
  QAccessibleInterface* group = Of(ui->bokeGroup);
  const char* modes[] = {"天然ボケ炸裂", "ボケてる", "ボケなし"};
  ASSERT_EQ(group->childCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(group->child(i)->role(), QAccessible::RadioButton);
    EXPECT_EQ(group->child(i)->text(QAccessible::Name), U(modes[i]));
  }

  // Left out, and not to be read or focused either.
  EXPECT_EQ(frame->indexOfChild(Of(ui->pendingQuestion)), -1);
  EXPECT_EQ(frame->indexOfChild(Of(ui->mouthOpen)), -1);
  EXPECT_TRUE(Of(ui->pendingQuestion)->state().invisible);
  EXPECT_FALSE(Of(ui->pendingQuestion)->state().focusable);
}

TEST_F(AccessibleTest, APictureIsReportedShownOnlyAtWidth100) {
  QAccessibleInterface* frame = Of(win.get());
  const QPoint face = win->mapToGlobal(QPoint(58, 58));  // a point of her face
  const auto at = [&] {
    QAccessibleInterface* hit = frame->childAt(face.x(), face.y());
    return hit != nullptr ? hit->object() : nullptr;
  };
  EXPECT_FALSE(Of(ui->face)->state().invisible);
  EXPECT_EQ(at(), ui->face);
  for (auto [widget, state] : {std::pair{ui->toiletPicture, &f().toiletPicture}, std::pair{ui->showerPicture, &f().showerPicture},
                               std::pair{ui->sleepPicture, &f().sleepPicture}}) {
    SCOPED_TRACE(widget->objectName().toStdString());
    EXPECT_TRUE(Of(widget)->state().invisible);
    win->Dispatch([state = state] { state->Width = 100; });
    EXPECT_FALSE(Of(widget)->state().invisible);
    EXPECT_EQ(widget->geometry(), QRect(8, 8, 100, 100));
    EXPECT_EQ(at(), widget);  // the scene lies over her face
    win->Dispatch([state = state] { state->Width = 0; });
    EXPECT_TRUE(Of(widget)->state().invisible);
    EXPECT_EQ(at(), ui->face);
  }
}

TEST_F(AccessibleTest, SpeechLineGivesItsWordsAsTextAndAsDescription) {
  win->Dispatch([&] { f().speech.Caption = sj("おはよ～。"); });
  QAccessibleInterface* line = Of(ui->speech);
  // The name stays what the line is; the words are its text.
  EXPECT_EQ(line->text(QAccessible::Name), U("ミルフェの言葉"));
  EXPECT_EQ(line->text(QAccessible::Description), U("おはよ～。"));
  QAccessibleTextInterface* text = line->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), 5);
  EXPECT_EQ(text->text(0, -1), U("おはよ～。"));
  EXPECT_EQ(text->text(3, 5), U("～。"));
  EXPECT_EQ(text->text(4, 99), U("。"));
  const QRect second = text->characterRect(1);
  EXPECT_GT(second.width(), 0);
  EXPECT_EQ(text->offsetAtPoint(second.center()), 1);
  EXPECT_EQ(text->characterRect(5), QRect());
}

}  // namespace
}  // namespace mirufe
