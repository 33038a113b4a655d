#include "TForm1.h"

// Placeholder until the uploads land.
void TForm1::GetKL() {}
