/*
 * Registers a library as the server for the two 1C ProgIDs in the file that ole::automationFile
 * names, and keeps every other line.
 */
#include "OneCStandin.h"

#include "Automation.h"
#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace onec {

// Points both ProgIDs at the library and keeps every other server's line.
void writeAutomationFile(const QString &libraryPath)
{
    const QString file = ole::automationFile();
    const QStringList ours{QStringLiteral("V77.Application"), QStringLiteral("V82.Application")};
    QStringList lines;
    QFile in(file);
    if (in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QString &line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
            const QString progId = line.section(QLatin1Char('='), 0, 0).trimmed();
            // ProgIDs match without regard to case, so "v77.application=..." is dropped as well.
            // Blank lines are dropped too.
            if (line.trimmed().isEmpty() || ours.contains(progId, Qt::CaseInsensitive))
                continue;
            lines.append(line);
        }
    }
    // The new lines go last, V77 before V82, each pointing at libraryPath.
    for (const QString &progId : ours)
        lines.append(progId + QLatin1Char('=') + libraryPath);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile replaces the file only at commit, so a failed write leaves the old file whole.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0
        || !out.commit())
        throw Error(QStringLiteral("Не удалось записать %1").arg(file));
}

} // namespace onec
