#pragma once

#include <QByteArray>
#include <QString>

// The ANSI code page of the system: Windows-1251. Files, settings of the
// workstation program, datagrams and the maker's library texts all travel in it.
namespace cp1251 {

QByteArray encode(const QString &text); // characters without a 1251 byte become '?'
QString decode(const QByteArray &bytes);

// True when every character has a Windows-1251 byte.
bool representable(const QString &text);

} // namespace cp1251
