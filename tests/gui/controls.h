#pragma once
// The window's controls, found by their object names (the names the form
// gives them), as the tests reach them: the window keeps its own pointers
// to itself.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <stdexcept>
#include <string>

#include "shell/window.h"

namespace mirufe {

struct Controls {
  explicit Controls(QWidget* window)
      : speech(Find<QLabel>(window, "speech")),
        face(Find<Picture>(window, "face")),
        mouthOpen(Find<Picture>(window, "mouthOpen")),
        rank(Find<QLabel>(window, "rank")),
        toiletPicture(Find<Picture>(window, "toiletPicture")),
        showerPicture(Find<Picture>(window, "showerPicture")),
        sleepPicture(Find<Picture>(window, "sleepPicture")),
        inputLine(Find<QLineEdit>(window, "inputLine")),
        talkButton(Find<QPushButton>(window, "talkButton")),
        teachButton(Find<QPushButton>(window, "teachButton")),
        dontTeachButton(Find<QPushButton>(window, "dontTeachButton")),
        monologueButton(Find<QPushButton>(window, "monologueButton")),
        createGuestFileButton(Find<QPushButton>(window, "createGuestFileButton")),
        guestButton(Find<QPushButton>(window, "guestButton")),
        pendingQuestion(Find<QLineEdit>(window, "pendingQuestion")),
        endGuestButton(Find<QPushButton>(window, "endGuestButton")),
        bokeGroup(Find<QGroupBox>(window, "bokeGroup")),
        strongBoke(Find<QRadioButton>(window, "strongBoke")),
        mildBoke(Find<QRadioButton>(window, "mildBoke")),
        noBoke(Find<QRadioButton>(window, "noBoke")) {}

  QLabel* speech;
  Picture* face;
  Picture* mouthOpen;
  QLabel* rank;
  Picture* toiletPicture;
  Picture* showerPicture;
  Picture* sleepPicture;
  QLineEdit* inputLine;
  QPushButton* talkButton;
  QPushButton* teachButton;
  QPushButton* dontTeachButton;
  QPushButton* monologueButton;
  QPushButton* createGuestFileButton;
  QPushButton* guestButton;
  QLineEdit* pendingQuestion;
  QPushButton* endGuestButton;
  QGroupBox* bokeGroup;
  QRadioButton* strongBoke;
  QRadioButton* mildBoke;
  QRadioButton* noBoke;

 private:
  template <class T>
  static T* Find(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no control named ") + name);
    return found;
  }
};

}  // namespace mirufe
