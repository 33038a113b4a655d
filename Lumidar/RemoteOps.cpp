// Placeholder bodies until this concern is written.
#include "TWork.h"

void TWork::UpdateInfmin()
{
}

void TWork::ToolButton4Click()
{
}

void TWork::TreeView1MouseUp()
{
}

void TWork::UpdatAutyTimer()
{
}

void TWork::GetInf()
{
}

void TWork::Link1Click()
{
}

void TWork::Edit3Change()
{
}

void TWork::Button2Click()
{
}

void TWork::Link4Click()
{
}

void TWork::Link5Click()
{
}

void TWork::N17Click()
{
}

void TWork::N18Click()
{
}

void TWork::OpredSkClick()
{
}
