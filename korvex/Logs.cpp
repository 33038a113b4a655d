// dravenso.log: one line per event in the work folder, when "log" is on.

#include "TForm1.h"

#include "CodePage.h"
#include "Error.h"
#include "Files.h"
#include "Regional.h"
#include "Seams.h"

#include <QFile>

void TForm1::Logs(const QString &message)
{
    // The closing line is the last one, whatever still runs inside the close.
    if (FormClosed || !Settings().log())
        return;
    const QDateTime now = seams::now();
    const QString line = regional::formatDate(now.date()) + QLatin1Char(' ') + regional::formatTime(now.time())
        + QStringLiteral("  ") + message;
    const QByteArray bytes = cp1251::encode(line) + QByteArrayLiteral("\r\n");

    const QString path = WorkDir + QStringLiteral("dravenso.log");
    QFile file(files::nativePath(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Error(QStringLiteral("I/O error: %1: %2").arg(path, file.errorString()));
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString why = file.errorString();
    file.close();
    if (!written)
        throw Error(QStringLiteral("I/O error: %1: %2").arg(path, why));
}
