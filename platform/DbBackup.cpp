#include "DbBackup.h"

#include "AdoDb.h"
#include "Files.h"
#include "Seams.h"

#include <QElapsedTimer>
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

} // namespace

void BackupDatabase(const QString &windowsSource, const QString &nativeTarget, int waitMs)
{
    QString refusal;
    const QString source = files::nativePath(windowsSource, &refusal);
    if (!refusal.isEmpty())
        throw DbError(refusal);
    if (source.isEmpty() || !QFileInfo(source).isFile())
        throw DbError(QStringLiteral("Could not find file '%1'.").arg(windowsSource));

    QString failure;
    {
        Handle from, to;
        // Read-write without create: a file that vanished is never made
        // anew, and a journal left by a crashed commit is rolled back first.
        if (sqlite3_open_v2(QFile::encodeName(source).constData(), &from.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            failure = QStringLiteral("Cannot open database '%1': %2").arg(windowsSource, QString::fromUtf8(sqlite3_errmsg(from.db)));
        else if (sqlite3_open_v2(QFile::encodeName(nativeTarget).constData(), &to.db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
                 != SQLITE_OK)
            failure = QStringLiteral("Cannot write the copy '%1': %2").arg(nativeTarget, QString::fromUtf8(sqlite3_errmsg(to.db)));

        if (failure.isEmpty()) {
            sqlite3_busy_timeout(from.db, kLockWaitMs);
            sqlite3_backup *backup = sqlite3_backup_init(to.db, "main", from.db, "main");
            if (!backup) {
                failure = QStringLiteral("Cannot copy database '%1': %2").arg(windowsSource, QString::fromUtf8(sqlite3_errmsg(to.db)));
            } else {
                // All pages in one step: the source stays read-locked for the
                // whole copy, so no commit can slip in between its pages.
                // The bound is real time, however short the pauses are made.
                QElapsedTimer clock;
                clock.start();
                int rc = SQLITE_OK;
                for (;;) {
                    rc = sqlite3_backup_step(backup, -1);
                    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                        break;
                    if (clock.elapsed() >= waitMs)
                        break;
                    seams::sleep(kPauseMs);
                }
                const int finish = sqlite3_backup_finish(backup);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    failure = QStringLiteral("The database '%1' is busy: another program keeps it locked. Try again later.")
                                  .arg(windowsSource);
                else if (rc != SQLITE_DONE)
                    failure = QStringLiteral("Cannot copy database '%1': %2").arg(windowsSource, QString::fromUtf8(sqlite3_errstr(rc)));
                else if (finish != SQLITE_OK)
                    failure = QStringLiteral("Cannot copy database '%1': %2").arg(windowsSource, QString::fromUtf8(sqlite3_errstr(finish)));
            }
        }
    }
    if (!failure.isEmpty()) {
        QFile::remove(nativeTarget);
        throw DbError(failure);
    }
}

} // namespace ado
