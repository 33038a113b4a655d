// Placeholder bodies until this concern is written.
#include "TaddK.h"

#include "TWork.h"

TaddK::TaddK(TWork *work)
    : QDialog(work)
    , m_work(work)
{
}

void TaddK::FormShow()
{
}

void TaddK::Edit1Change()
{
}

void TaddK::Button1Click()
{
}

void TaddK::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}
