#include "shell/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <string_view>
#include <utility>

#include "shell/codec.h"
#include "shell/picture.h"
#include "shell/window.h"
#include "generated/texts.h"

namespace mirufe {
namespace {

// Marks a child of the window that the accessible tree leaves out.
constexpr char kOutOfTree[] = "mirufeOutOfAccessibleTree";
// Marks a line whose new text was not read out: it changed while her window
// was not the active one.
constexpr char kUnread[] = "mirufeUnread";

QList<QWidget*> ExposedChildren(const QWidget* parent) {
  QList<QWidget*> exposed;
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w != nullptr && !w->isWindow() && !w->property(kOutOfTree).toBool()) exposed.append(w);
  }
  return exposed;
}

// The window as a frame: a plain top-level widget shows up as a nameless
// filler, and only a frame gets the window activation events by which a
// screen reader follows the user into it.
class WindowAccessible : public QAccessibleWidget {
 public:
  explicit WindowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}

  int childCount() const override { return ExposedChildren(widget()).size(); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> exposed = ExposedChildren(widget());
    if (index < 0 || index >= exposed.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(exposed.at(index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    return ExposedChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object()));
  }
  // The topmost shown child: a scene's picture lies over her face.
  QAccessibleInterface* childAt(int x, int y) const override {
    const QList<QWidget*> exposed = ExposedChildren(widget());
    for (qsizetype i = exposed.size() - 1; i >= 0; --i) {
      QAccessibleInterface* child = QAccessible::queryAccessibleInterface(exposed.at(i));
      if (child != nullptr && !child->state().invisible && child->rect().contains(x, y)) return child;
    }
    return nullptr;
  }
};

// A line that changes by itself: her words, her rank. Its name says what it
// is; its text, given again as its description, is what it says now. The
// role is notification because that is what a screen reader reads out when
// it appears away from the focus: Orca passes over a label's text and name
// changes unless the label has the focus, which a label never gets.
class LiveLineAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit LiveLineAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) return Shown();
    return QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  // Read-only text without a caret or a selection.
  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}

  QString text(int startOffset, int endOffset) const override {
    const QString shown = Shown();
    const qsizetype size = shown.size();
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, size);
    const qsizetype end = endOffset < 0 ? size : std::clamp<qsizetype>(endOffset, start, size);
    return shown.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(Shown().size()); }

  // Screen coordinates, as the other text interfaces give them; the label
  // is sized to its one line of text.
  QRect characterRect(int offset) const override {
    const QString shown = Shown();
    if (offset < 0 || offset >= shown.size()) return QRect();
    const QFontMetrics fm(label()->font());
    const QRect area = label()->contentsRect();
    const QRect local(area.x() + fm.horizontalAdvance(shown.left(offset)), area.y(),
                      fm.horizontalAdvance(shown.at(offset)), area.height());
    return QRect(label()->mapToGlobal(local.topLeft()), local.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    for (int i = 0; i < characterCount(); ++i) {
      if (characterRect(i).contains(point)) return i;
    }
    return -1;
  }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
  }

 private:
  QLabel* label() const { return static_cast<QLabel*>(widget()); }
  QString Shown() const { return label()->text(); }
};

QAccessibleInterface* WindowFactory(const QString&, QObject* object) {
  if (auto* window = qobject_cast<MainWindow*>(object)) return new WindowAccessible(window);
  if (auto* picture = qobject_cast<Picture*>(object)) {
    // Painted by hand, so nothing else tells that it is a picture.
    return new QAccessibleWidget(picture, QAccessible::Graphic);
  }
  // The window's only labels are her speech line and her rank line.
  if (auto* label = qobject_cast<QLabel*>(object);
      label != nullptr && qobject_cast<MainWindow*>(label->parentWidget()) != nullptr) {
    return new LiveLineAccessible(label);
  }
  return nullptr;
}

void Send(QAccessibleEvent&& event) { QAccessible::updateAccessibility(&event); }

// The notice a screen reader reads out: the line showing its text anew.
void ReadOut(QLabel* label) {
  label->setProperty(kUnread, false);
  Send(QAccessibleEvent(label, QAccessible::ObjectShow));
}

// When the user comes back to her window (or she comes back from a scene
// or from hiding, which activates it), the lines that changed meanwhile are
// read out once, the rank first.
class ReadOutOnActivation : public QObject {
 public:
  ReadOutOnActivation(QWidget* window, QLabel* rank, QLabel* speech)
      : QObject(window), window_(window), lines_{rank, speech} {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::ActivationChange && window_->isActiveWindow()) {
      for (QLabel* line : lines_) {
        if (line->property(kUnread).toBool()) ReadOut(line);
      }
    }
    return false;
  }

 private:
  QWidget* window_;
  QLabel* lines_[2];
};

}  // namespace

void InstallAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(WindowFactory);
    return true;
  }();
  (void)installed;
}

void DescribeControls(QWidget& window) {
  // The controls are found as tests and tools find them, by object name.
  const auto control = [&window](const char* objectName) {
    auto* widget = window.findChild<QWidget*>(QLatin1String(objectName));
    Q_ASSERT(widget != nullptr);
    return widget;
  };
  const std::pair<const char*, std::string_view> names[] = {
      {"face", texts::kA11yFace},   {"mouthOpen", texts::kA11yFaceTalking},
      {"toiletPicture", texts::kA11yToilet}, {"showerPicture", texts::kA11yShower},
      {"sleepPicture", texts::kA11ySleep},  {"speech", texts::kA11ySpeech},
      {"rank", texts::kA11yRank},   {"inputLine", texts::kA11yInput},
      {"pendingQuestion", texts::kA11yQuestion},
  };
  // A name of its own also keeps a label from announcing each new text as
  // a change of name; the lines announce their text themselves.
  for (const auto& [objectName, name] : names) control(objectName)->setAccessibleName(FromCp932(name));
  // Buttons, radio buttons and the group are named by their captions.
  for (const char* notAControl : {"pendingQuestion", "mouthOpen"}) {
    control(notAControl)->setProperty(kOutOfTree, true);
  }
  window.installEventFilter(new ReadOutOnActivation(&window, window.findChild<QLabel*>(QStringLiteral("rank")),
                                                    window.findChild<QLabel*>(QStringLiteral("speech"))));
}

void AnnounceLabelChange(QLabel* label, const QString& before) {
  const QString now = label->text();
  if (!before.isEmpty()) Send(QAccessibleTextRemoveEvent(label, 0, before));
  if (!now.isEmpty()) Send(QAccessibleTextInsertEvent(label, 0, now));
  Send(QAccessibleEvent(label, QAccessible::DescriptionChanged));
  // Read out at once only while her window is the active one: a screen
  // reader reads a notification wherever the user is, and her chatter must
  // not talk over the program the user has turned to.
  if (now.isEmpty()) {
    label->setProperty(kUnread, false);
  } else if (label->isActiveWindow()) {
    ReadOut(label);
  } else {
    label->setProperty(kUnread, true);
  }
}

}  // namespace mirufe
