#pragma once

// What the builders of the panel's window share.

#include <QIcon>
#include <QString>
#include <QWidget>

namespace twork {

// One of the window's pictures, by its resource name ("search", "network",
// "computer-on" ...).
inline QIcon picture(const QString &name)
{
    return QIcon(QStringLiteral(":/Lumidar/icons/%1.png").arg(name));
}

// A hint's short part goes beside the pointer, its long part to the status bar.
inline void setHint(QWidget *w, const QString &shortPart, const QString &longPart)
{
    w->setToolTip(shortPart);
    w->setStatusTip(longPart);
}

} // namespace twork
