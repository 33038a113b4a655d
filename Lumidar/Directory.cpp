// Placeholder bodies until this concern is written.
#include "TWork.h"

void TWork::FillKompTree(const QString &)
{
}

void TWork::UpdKClick()
{
}

void TWork::N21Click()
{
}

void TWork::N15Click()
{
}

void TWork::N19Click()
{
}

void TWork::avtoSkanClick()
{
}

void TWork::RadioButton4Click()
{
}
