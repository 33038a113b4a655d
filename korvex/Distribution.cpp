#include "TForm1.h"
void TForm1::UpdSprKKMClick() {}
void TForm1::N6Click() {}
