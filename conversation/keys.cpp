// Enter and Escape in the input line. The routing reads the buttons' enabled
// flags; the handlers it runs never look at them.
#include "app/form.h"

namespace mirufe {

void Persona::OnInputKey(int key) {
  if (key == VK_RETURN && talkButton.Enabled) {
    Talk();
  } else if (key == VK_ESCAPE) {
    DontTeach();
  } else if (key == VK_RETURN && teachButton.Enabled) {
    Teach();
  }
}

}  // namespace mirufe
