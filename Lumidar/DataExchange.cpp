// Placeholder bodies until this concern is written.
#include "TWork.h"

void TWork::Link2Click()
{
}

void TWork::ToolButton3Click()
{
}

void TWork::Button3Click()
{
}

void TWork::Button1Click()
{
}

void TWork::link10Click()
{
}
