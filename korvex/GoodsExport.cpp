#include "TForm1.h"
void TForm1::GetKamin() {}
void TForm1::GetAnalit() {}
