// Placeholder bodies until this concern is written.
#include "TWork.h"

void TWork::SaveNastrClick()
{
}

void TWork::ReservBDClick()
{
}

void TWork::TimerAvtoFileTimer()
{
}

void TWork::N22Click()
{
}
