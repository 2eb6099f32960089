// Her version and data folder, found from her window on any desktop: a
// right-click on her, or the input line's own menu.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "generated/version.h"
#include "shell/about.h"
#include "shell/window.h"
#include "support/world.h"

namespace mirufe {
namespace {

QMenu* OpenMenu() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(w); menu != nullptr && menu->isVisible()) return menu;
  }
  return nullptr;
}

TEST(About, TellsTheVersionAndTheFolderFromHerMenus) {
  mirufe::testing::World w;
  MainWindow win(w.f(), w.clock);
  AddAboutMenu(win);
  win.show();
  QApplication::processEvents();

  auto* about = win.findChild<QAction*>(QStringLiteral("aboutAction"));
  ASSERT_NE(about, nullptr);
  // A right-click on her face goes to the window's menu, which holds it.
  EXPECT_EQ(win.contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_TRUE(win.actions().contains(about));
  auto* face = win.findChild<QWidget*>(QStringLiteral("face"));
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->contextMenuPolicy(), Qt::DefaultContextMenu);  // passes the click up

  // The input line's menu keeps its own entries and gets this one.
  auto* input = win.findChild<QLineEdit*>(QStringLiteral("inputLine"));
  ASSERT_NE(input, nullptr);
  emit input->customContextMenuRequested(QPoint(5, 5));
  QApplication::processEvents();
  QMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->actions().contains(about));
  EXPECT_GT(menu->actions().size(), 3);  // undo, cut, copy, paste ...
  // ... in her language, whatever the desktop's, with their shortcuts.
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || a == about) continue;
    const QString label = a->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(std::any_of(label.begin(), label.end(), [](QChar c) { return c.unicode() >= 0x3000; }))
        << a->objectName().toStdString() << ": " << a->text().toStdString();
  }
  QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
  ASSERT_NE(paste, nullptr);
  EXPECT_EQ(paste->text(), QStringLiteral("貼り付け(&P)\t") + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText));
  menu->close();

  about->trigger();
  QApplication::processEvents();
  auto* box = win.findChild<QMessageBox*>(QStringLiteral("aboutBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());  // her timers and her window go on
  EXPECT_TRUE(box->text().contains(QStringLiteral(MIRUFE_VERSION))) << box->text().toStdString();
  EXPECT_TRUE(box->text().contains(QDir::toNativeSeparators(QDir::currentPath()))) << box->text().toStdString();
  // Asked again, the one box comes forward.
  about->trigger();
  EXPECT_EQ(win.findChildren<QMessageBox*>().size(), 1);
  box->close();
}

}  // namespace
}  // namespace mirufe
