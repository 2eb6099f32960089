#include "app/form.h"

namespace mirufe {

void TForm1::Edit1KeyDown(int key) { (void)key; }

}  // namespace mirufe
