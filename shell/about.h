#pragma once
// Her version, where a user finds it on any desktop: a menu on her window
// with one entry that opens a small box telling the version and the folder
// her files are in. No title-bar menu is needed, which some desktops (and
// Qt under Wayland) do not offer.
#include <QString>

class QMenu;
class QWidget;

namespace mirufe {

// Right-click anywhere on her window opens the menu; the input line's own
// menu gets the entry too, so the keyboard's menu key reaches it.
void AddAboutMenu(QWidget& window);

// Gives a line edit's own menu entries (undo, cut, paste ...) her
// language's labels, keeping their shortcuts.
void SpeakJapanese(QMenu& menu);

// What the box says: name and version, then the data folder (the working
// directory, where she reads and writes her files).
QString AboutText();

}  // namespace mirufe
