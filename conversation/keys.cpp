// Enter and Escape in the input line. The routing reads the buttons' enabled
// flags; the handlers it runs never look at them.
#include "app/form.h"

namespace mirufe {

void TForm1::Edit1KeyDown(int key) {
  if (key == VK_RETURN && Button1.Enabled) {
    Button1Click();
  } else if (key == VK_ESCAPE) {
    Button3Click();
  } else if (key == VK_RETURN && Button2.Enabled) {
    Button2Click();
  }
}

}  // namespace mirufe
