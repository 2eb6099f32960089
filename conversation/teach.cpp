#include "app/form.h"

namespace mirufe {

void TForm1::Button2Click() {}
void TForm1::Button3Click() {}
void TForm1::Button4Click() {}

}  // namespace mirufe
