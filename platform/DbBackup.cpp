#include "DbBackup.h"

#include "AdoDb.h"
#include "Files.h"
#include "Seams.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace ado {
namespace {

// SQLite's own wait for a lock inside one attempt, and the pause between
// attempts; a commit of the cashier program holds its lock for milliseconds.
constexpr int kLockWaitMs = 50;
constexpr int kPauseMs = 200;

class Handle {
public:
    ~Handle() { sqlite3_close_v2(db); }
    sqlite3 *db = nullptr;
};

// What went wrong, in words for the person at the screen; SQLite's own
// text only where there are none.
QString reasonOf(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("база данных занята другой программой");
    case SQLITE_FULL: return QStringLiteral("диск полон");
    case SQLITE_NOTADB: return QStringLiteral("файл не является базой данных");
    case SQLITE_CORRUPT: return QStringLiteral("база данных повреждена");
    case SQLITE_CANTOPEN: return QStringLiteral("файл не открывается");
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: return QStringLiteral("нет доступа");
    case SQLITE_IOERR: return QStringLiteral("ошибка чтения или записи");
    default: return QStringLiteral("ошибка SQLite %1 (%2)").arg(rc).arg(QString::fromUtf8(sqlite3_errstr(rc)));
    }
}

QString folderOf(const QString &nativePath)
{
    return QFileInfo(nativePath).absolutePath();
}

} // namespace

void BackupDatabase(const QString &windowsSource, const QString &nativeTarget, int waitMs)
{
    QString refusal;
    const QString source = files::nativePath(windowsSource, &refusal);
    if (!refusal.isEmpty())
        throw DbError(refusal);
    if (source.isEmpty() || !QFileInfo(source).isFile())
        throw DbError(QStringLiteral("Не найден файл базы данных %1.").arg(windowsSource));

    QString failure;
    {
        Handle from, to;
        // Read-write without create: a file that vanished is never made
        // anew, and a journal left by a crashed commit is rolled back first.
        int rc = sqlite3_open_v2(QFile::encodeName(source).constData(), &from.db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            failure = QStringLiteral("Не удалось открыть базу данных %1: %2.").arg(windowsSource, reasonOf(rc));
        } else {
            rc = sqlite3_open_v2(QFile::encodeName(nativeTarget).constData(), &to.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr);
            // The copy is ours alone and removed when anything fails: it
            // needs no journal, and so leaves none behind.
            if (rc == SQLITE_OK)
                rc = sqlite3_exec(to.db, "PRAGMA journal_mode = OFF", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                failure = QStringLiteral("Не удалось создать копию базы данных %1 в папке %2: %3.")
                              .arg(windowsSource, folderOf(nativeTarget), reasonOf(rc));
        }

        if (failure.isEmpty()) {
            sqlite3_busy_timeout(from.db, kLockWaitMs);
            sqlite3_backup *backup = sqlite3_backup_init(to.db, "main", from.db, "main");
            if (!backup) {
                failure = QStringLiteral("Не удалось скопировать базу данных %1: %2.")
                              .arg(windowsSource, reasonOf(sqlite3_errcode(to.db)));
            } else {
                // All pages in one step: the source stays read-locked for the
                // whole copy, so no commit can slip in between its pages.
                // The bound is on the tick count, however short the pauses
                // are made: each attempt still waits its real moment.
                const qint64 started = seams::tickCount();
                for (;;) {
                    rc = sqlite3_backup_step(backup, -1);
                    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                        break;
                    if (seams::tickCount() - started >= waitMs)
                        break;
                    seams::sleep(kPauseMs);
                }
                const int finish = sqlite3_backup_finish(backup);
                const int code = rc != SQLITE_DONE ? rc : finish;
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    failure = QStringLiteral("База данных %1 занята другой программой; копия не сделана, повторите позже.")
                                  .arg(windowsSource);
                else if ((code & 0xFF) == SQLITE_FULL)
                    // Only the copy is written: the place that is full is its folder.
                    failure = QStringLiteral("Не удалось скопировать базу данных %1: нет места на диске в папке %2.")
                                  .arg(windowsSource, folderOf(nativeTarget));
                else if (code != SQLITE_OK && code != SQLITE_DONE)
                    failure = QStringLiteral("Не удалось скопировать базу данных %1: %2.").arg(windowsSource, reasonOf(code));
            }
        }
    }
    if (!failure.isEmpty()) {
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(nativeTarget + QLatin1String(suffix));
        throw DbError(failure);
    }
}

} // namespace ado
