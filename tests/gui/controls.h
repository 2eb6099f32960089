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
      : Label1(Find<QLabel>(window, "Label1")),
        Image1(Find<Picture>(window, "Image1")),
        Image2(Find<Picture>(window, "Image2")),
        Label2(Find<QLabel>(window, "Label2")),
        Image3(Find<Picture>(window, "Image3")),
        Image4(Find<Picture>(window, "Image4")),
        Image5(Find<Picture>(window, "Image5")),
        Edit1(Find<QLineEdit>(window, "Edit1")),
        Button1(Find<QPushButton>(window, "Button1")),
        Button2(Find<QPushButton>(window, "Button2")),
        Button3(Find<QPushButton>(window, "Button3")),
        Button4(Find<QPushButton>(window, "Button4")),
        Button5(Find<QPushButton>(window, "Button5")),
        Button6(Find<QPushButton>(window, "Button6")),
        Edit3(Find<QLineEdit>(window, "Edit3")),
        Button7(Find<QPushButton>(window, "Button7")),
        GroupBox1(Find<QGroupBox>(window, "GroupBox1")),
        RadioButton1(Find<QRadioButton>(window, "RadioButton1")),
        RadioButton2(Find<QRadioButton>(window, "RadioButton2")),
        RadioButton3(Find<QRadioButton>(window, "RadioButton3")) {}

  QLabel* Label1;
  Picture* Image1;
  Picture* Image2;
  QLabel* Label2;
  Picture* Image3;
  Picture* Image4;
  Picture* Image5;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QPushButton* Button5;
  QPushButton* Button6;
  QLineEdit* Edit3;
  QPushButton* Button7;
  QGroupBox* GroupBox1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton3;

 private:
  template <class T>
  static T* Find(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no control named ") + name);
    return found;
  }
};

}  // namespace mirufe
