#pragma once
// What a screen reader learns about the window through the desktop's
// accessibility bus: a Japanese name for every control, the pictures as
// images, and a notice whenever her words or her rank change, so they are
// read out while the focus stays in the input line.
class QLabel;
class QString;
class QWidget;

namespace mirufe {

// Puts the window's own accessible interfaces in place. Call before the
// window is made: an interface, once made for a widget, is kept.
void InstallAccessibleFactory();

// Names every control of her window (found by its object name) and keeps
// out of the accessible tree what is no control of its own: the hidden
// pending question and the mouth-open overlay, which is part of her face.
void DescribeControls(QWidget& window);

// Tells assistive technology that a line of the window now shows another
// text than `before`: the text change itself, and a notice that screen
// readers read out, at once while her window is the active one, otherwise
// when it next becomes active.
void AnnounceLabelChange(QLabel* label, const QString& before);

}  // namespace mirufe
