/*
 * Lets a test stop the program at a named point: a matching call writes a file holding the process
 * id, then checks every 2 ms until that file is removed or 60 seconds pass.
 */
#include "PauseHook.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QThread>
#include <unistd.h>

namespace pausehook {

void at(const char *moment)
{
    // Read once per process; later changes to the environment are not seen.
    static const QList<QByteArray> wanted = qgetenv("VELMO_PAUSE_AT").split(',');
    if (!wanted.contains(QByteArray(moment)))
        return;
    QString dir = qEnvironmentVariable("VELMO_PAUSE_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    const QString name = QDir(dir).filePath(QStringLiteral("%1.%2").arg(QLatin1String(moment)).arg(::getpid()));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray::number(::getpid()));
    file.close();
    QElapsedTimer waited;
    waited.start();
    while (QFile::exists(name) && waited.elapsed() < 60000)
        QThread::msleep(2);
}

} // namespace pausehook
