#include "shell/errorbox.h"

#include <QMessageBox>
#include <QPointer>

#include <algorithm>

#include "shell/codec.h"
#include "generated/texts.h"

namespace mirufe {

void QueuedReport::Report(const std::string& message) {
  if (std::find(pending.begin(), pending.end(), message) == pending.end()) pending.push_back(message);
}

void ShowErrorBox(QWidget* parent, const std::string& message) {
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::Critical, FromCp932(texts::kTitle), FromCp932(message),
                      QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::ApplicationModal);
  box->exec();
  delete box;  // QPointer: the parent may have taken it with it already
}

}  // namespace mirufe
