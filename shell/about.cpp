#include "shell/about.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string_view>

#include "generated/texts.h"
#include "generated/version.h"
#include "shell/codec.h"

namespace mirufe {

QString AboutText() {
  return FromCp932(texts::kTitle) + QStringLiteral(" " MIRUFE_VERSION "\n\n") + FromCp932(texts::kAboutFolder) +
         QDir::toNativeSeparators(QDir::currentPath());
}

void SpeakJapanese(QMenu& menu) {
  // Found by the line edit's own words for them, as translated (or not).
  static const struct {
    const char* qtSource;
    const char* name;
    std::string_view label;
  } kLabels[] = {
      {"&Undo", "edit-undo", texts::kMenuUndo},         {"&Redo", "edit-redo", texts::kMenuRedo},
      {"Cu&t", "edit-cut", texts::kMenuCut},            {"&Copy", "edit-copy", texts::kMenuCopy},
      {"&Paste", "edit-paste", texts::kMenuPaste},      {"Delete", "edit-delete", texts::kMenuDelete},
      {"Select All", "select-all", texts::kMenuSelectAll},
  };
  for (QAction* action : menu.actions()) {
    // Qt puts the shortcut after a tab: it stays as it is.
    const QString text = action->text();
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    const QString words = tab < 0 ? text : text.left(tab);
    for (const auto& l : kLabels) {
      if (words != QCoreApplication::translate("QLineEdit", l.qtSource)) continue;
      action->setObjectName(QLatin1String(l.name));
      action->setText(FromCp932(l.label) + (tab < 0 ? QString() : text.mid(tab)));
      break;
    }
  }
}

void AddAboutMenu(QWidget& window) {
  auto* about = new QAction(FromCp932(texts::kAboutTitle), &window);
  about->setObjectName(QStringLiteral("aboutAction"));
  // Not modal: her timers run on while it is open, and it goes with her
  // window when she closes herself.
  auto box = std::make_shared<QPointer<QMessageBox>>();
  QObject::connect(about, &QAction::triggered, &window, [&window, box] {
    if (box->isNull()) {
      auto* b = new QMessageBox(QMessageBox::Information, FromCp932(texts::kAboutTitle), AboutText(),
                                QMessageBox::Ok, &window);
      b->setObjectName(QStringLiteral("aboutBox"));
      b->setAttribute(Qt::WA_DeleteOnClose);
      b->setWindowModality(Qt::NonModal);
      *box = b;
    }
    (*box)->show();
    (*box)->raise();
    (*box)->activateWindow();
  });
  // The labels, pictures and buttons leave the right-click to the window.
  window.addAction(about);
  window.setContextMenuPolicy(Qt::ActionsContextMenu);
  // The input line keeps its own entries (undo, paste ...) and gets this one.
  if (auto* input = window.findChild<QLineEdit*>(QStringLiteral("inputLine"))) {
    input->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(input, &QWidget::customContextMenuRequested, input, [input, about](const QPoint& at) {
      QMenu* menu = input->createStandardContextMenu();
      SpeakJapanese(*menu);
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->addSeparator();
      menu->addAction(about);
      menu->popup(input->mapToGlobal(at));
    });
  }
}

}  // namespace mirufe
