#include "app/form.h"

namespace mirufe {

void TForm1::Timer2Timer() {}
void TForm1::Timer3Timer() {}
void TForm1::Timer5Timer() {}
void TForm1::Timer6Timer() {}
void TForm1::Timer7Timer() {}
void TForm1::Timer8Timer() {}

}  // namespace mirufe
