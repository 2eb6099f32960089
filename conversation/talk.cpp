#include "app/form.h"

namespace mirufe {

void TForm1::Button1Click() {}

}  // namespace mirufe
