#include "app/form.h"

namespace mirufe {

void TForm1::Timer1Timer() {}

}  // namespace mirufe
