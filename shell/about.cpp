#include "shell/about.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "generated/texts.h"
#include "generated/version.h"
#include "shell/codec.h"

namespace mirufe {

QString AboutText() {
  return FromCp932(texts::kTitle) + QStringLiteral(" " MIRUFE_VERSION "\n\n") + FromCp932(texts::kAboutFolder) +
         QDir::toNativeSeparators(QDir::currentPath());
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
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->addSeparator();
      menu->addAction(about);
      menu->popup(input->mapToGlobal(at));
    });
  }
}

}  // namespace mirufe
