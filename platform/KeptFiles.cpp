#include "KeptFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryFile>

namespace files {
namespace {

// A file made and removed again: permission bits alone say nothing about a
// read-only mount, or about root.
bool canWrite(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.velmo-probe-XXXXXX"));
    return probe.open();
}

} // namespace

QString stateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = base + QStringLiteral("/Tarnel");
    QDir().mkpath(folder);
    return folder;
}

bool canKeepFiles(const QString &programFolder)
{
    const QString folder = keptFolder(programFolder);
    return folder != stateFolder() || canWrite(folder);
}

QString keptFolder(const QString &programFolder)
{
    const QString folder = QDir::cleanPath(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder);
    // Asked after every answered request for the log file: probed once.
    static QHash<QString, bool> writable;
    auto it = writable.find(folder);
    if (it == writable.end())
        it = writable.insert(folder, canWrite(folder));
    return *it ? folder : stateFolder();
}

} // namespace files
