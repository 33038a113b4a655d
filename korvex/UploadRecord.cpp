/*
 * Keeps a JSON array of sale lines that reached 1C without their marks, in form.UnmarkedFile.
 * recordUnmarked adds lines after a failed mark. At the start of each register's upload,
 * retryRecordedMarks checks the recorded lines against the kl table again, marks the unchanged
 * ones, and drops the ones that changed or whose database file was replaced. It returns the
 * numbers that still wait. A database is identified both by its path and by the device and inode
 * that stat gives.
 */
#include "UploadRecord.h"

#include "Files.h"
#include "SalesLines.h"
#include "TForm1.h"
#include "Variant.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sales {
namespace {

// The four kl columns that are snapshotted and compared; built once and shared.
const QStringList &valueColumns()
{
    static const QStringList columns{QStringLiteral("cod"), QStringLiteral("price"), QStringLiteral("counts"),
                                     QStringLiteral("discount")};
    return columns;
}

// Null and invalid values both become JSON null, and the rest become text, so a recorded value and
// a value read again compare by their string form.
QJsonValue textOf(const QVariant &value)
{
    return value.isNull() || !value.isValid() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

// Device, inode and number are stored as decimal strings, because JSON numbers are doubles and
// would lose precision above 2^53.
QJsonObject toJson(const UnmarkedLine &line)
{
    return QJsonObject{{QStringLiteral("database"), line.database},
                       {QStringLiteral("device"), QString::number(line.file.device)},
                       {QStringLiteral("inode"), QString::number(line.file.inode)},
                       {QStringLiteral("number"), QString::number(line.number)},
                       {QStringLiteral("values"), line.values}};
}

// A missing or non-numeric key reads as 0, so such a line has an invalid FileId (inode 0) and can
// never match the opened file.
UnmarkedLine fromJson(const QJsonObject &o)
{
    UnmarkedLine line;
    line.database = o.value(QStringLiteral("database")).toString();
    line.file.device = o.value(QStringLiteral("device")).toString().toULongLong();
    line.file.inode = o.value(QStringLiteral("inode")).toString().toULongLong();
    line.number = o.value(QStringLiteral("number")).toString().toLongLong();
    line.values = o.value(QStringLiteral("values")).toObject();
    return line;
}

// The folder's entry must reach the disk too, or a crash may forget the rename.
void syncFolder(const QString &file)
{
    // If the folder cannot be opened, the sync is skipped without notice.
    const int fd = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// An ISO date keeps the check independent of regional date text; null and empty both give JSON
// null.
QJsonValue dateOf(const ole::Variant &dataCh)
{
    if (dataCh.isNull() || dataCh.isEmpty())
        return QJsonValue::Null;
    return dataCh.toDate().toString(Qt::ISODate);
}

QString numberText(qint64 number)
{
    return QStringLiteral("№ ") + QString::number(number);
}

} // namespace

// When stat fails, the result is {0, 0}, which valid() rejects.
FileId fileIdOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

FileId openedFileOf(const ado::Connection &connection)
{
    const auto [device, inode] = connection.openedFile();
    return {device, inode};
}

// A missing or unreadable file gives an empty list, and so does content that is not a JSON array,
// since its array() is empty.
QList<UnmarkedLine> readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<UnmarkedLine> lines;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array())
        lines << fromJson(v.toObject());
    return lines;
}

bool writeRecord(const QString &path, const QList<UnmarkedLine> &lines)
{
    // An empty list removes the file rather than writing "[]". A file that is already absent
    // counts as success.
    if (lines.isEmpty()) {
        if (!QFile::exists(path))
            return true;
        const bool removed = QFile::remove(path);
        syncFolder(path);
        return removed;
    }
    QJsonArray array;
    for (const UnmarkedLine &line : lines)
        array << toJson(line);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path); // writes a new file, syncs it and renames it over the old one
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    // QSaveFile discards its temporary file when commit fails, so the previous record stays
    // intact.
    if (!file.commit())
        return false;
    syncFolder(path);
    return true;
}

QJsonObject lineValues(const ado::Query &kl, const ole::Variant &dataCh)
{
    QJsonObject values;
    for (const QString &column : valueColumns())
        values.insert(column, textOf(kl.value(column)));
    values.insert(QStringLiteral("date"), dateOf(dataCh));
    return values;
}

QString stationDatabase(const TForm1 &form)
{
    return files::nativePath(ado::Connection::element(form.Connection.connectionString(), QStringLiteral("Data Source")));
}

// Each new line takes the given file identity and replaces any entry with the same database and
// number. Example: a record holding (A, 5) plus a new (A, 5) ends with one (A, 5), moved to the
// end.
void recordUnmarked(TForm1 &form, const FileId &file, const QList<UnmarkedLine> &lines)
{
    if (lines.isEmpty())
        return;
    QList<UnmarkedLine> all = readRecord(form.UnmarkedFile);
    for (UnmarkedLine line : lines) {
        line.file = file;
        all.removeIf([&](const UnmarkedLine &l) { return l.database == line.database && l.number == line.number; });
        all << line;
    }
    if (!writeRecord(form.UnmarkedFile, all))
        form.Logs(QStringLiteral("Не удалось сохранить список строк, переданных в 1С без отметки, в файле ")
                  + form.UnmarkedFile + QLatin1Char('.'));
}

QList<qint64> retryRecordedMarks(TForm1 &form)
{
    const QList<UnmarkedLine> all = readRecord(form.UnmarkedFile);
    if (all.isEmpty())
        return {};
    const QString database = stationDatabase(form);
    const FileId file = openedFileOf(form.Connection);
    QList<UnmarkedLine> kept;
    QList<UnmarkedLine> mine;
    bool changed = false;
    for (const UnmarkedLine &line : all) {
        // Lines from another path and another file belong to another workstation and are kept
        // untouched. A line at this path but with another file identity is dropped. A line whose
        // file matches is checked even if its path text differs.
        const bool sameFile = file.valid() && line.file == file;
        if (!sameFile && line.database != database) {
            kept << line; // another workstation's
            continue;
        }
        if (!sameFile) {
            form.Logs(QStringLiteral("Строка ") + numberText(line.number) + QStringLiteral(" базы ") + line.database
                      + QStringLiteral(" исключена из списка неотмеченных: база заменена другим файлом."));
            changed = true;
            continue;
        }
        mine << line;
    }

    // Each recorded line as the database holds it now.
    QList<qint64> toMark;
    QList<UnmarkedLine> waiting;
    ado::Query q(form.Connection);
    for (const UnmarkedLine &line : std::as_const(mine)) {
        q.setSql(QStringLiteral("SELECT cod, price, counts, discount, DataCh, \"Выгружен\" AS done, "
                                "\"Возврат\" AS back FROM kl WHERE \"№\"=?"));
        q.addParameter(line.number);
        q.open();
        // A line that is gone, or that has since become a return, no longer matches what went to
        // 1C.
        bool same = !q.isEmpty() && q.value(QStringLiteral("back")).toInt() == 0;
        if (same) {
            for (const QString &column : valueColumns())
                same = same && textOf(q.value(column)) == line.values.value(column);
            same = same && dateOf(q.field(QStringLiteral("DataCh"))) == line.values.value(QStringLiteral("date"));
        }
        if (!same) {
            form.Logs(QStringLiteral("Строка ") + numberText(line.number) + QStringLiteral(" базы ") + line.database
                      + QStringLiteral(" исключена из списка неотмеченных: строка в базе изменилась."));
            changed = true;
        } else if (q.value(QStringLiteral("done")).toInt() != 0) {
            changed = true; // its mark went through after all
        } else {
            toMark << line.number;
            waiting << line;
        }
    }
    q.close();

    // No lock is taken when nothing waits or when the form is closing.
    if (!toMark.isEmpty() && !form.FormClosed) {
        WriteLock lock(form.Connection, [&form] { return form.FormClosed; });
        // Without the lock, nothing is marked and every waiting line stays recorded.
        const QList<qint64> marked = lock.held() ? lock.markAndCommit(form.provKL, toMark) : QList<qint64>{};
        // A replacement during the marks would have taken them to the old file.
        if (!marked.isEmpty() && fileIdOf(database) == file) {
            waiting.removeIf([&](const UnmarkedLine &l) { return marked.contains(l.number); });
            changed = true;
        }
    }
    // The file is rewritten only on a change; other workstations' lines come first, then this
    // one's still-waiting lines.
    if (changed) {
        kept << waiting;
        if (!writeRecord(form.UnmarkedFile, kept))
            form.Logs(QStringLiteral("Не удалось сохранить список строк, переданных в 1С без отметки, в файле ")
                      + form.UnmarkedFile + QLatin1Char('.'));
    }
    // uploadRegister passes these numbers to PendingLines, so those lines are not sent again.
    QList<qint64> excluded;
    for (const UnmarkedLine &line : std::as_const(waiting))
        excluded << line.number;
    return excluded;
}

} // namespace sales
