#include "TForm1.h"
void TForm1::klV8Torg() {}
