#pragma once

#include "Seams.h"

namespace seams {

// A modal box with the given text, caption, buttons and icon (MessageBoxA);
// answered by the handler of setMessageBoxHandler when one is set.
int messageBox(QWidget *owner, const QString &text, const QString &caption, unsigned flags);

} // namespace seams
