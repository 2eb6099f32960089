#include "app/form.h"

namespace mirufe {

void TForm1::Button5Click() {}
void TForm1::Button6Click() {}
void TForm1::Button7Click() {}
void TForm1::Timer4Timer() {}

}  // namespace mirufe
