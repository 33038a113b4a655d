#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

class TForm1;

namespace ole {
class Variant;
}

namespace ado {
class Connection;
class Query;
}

// Sale lines that reached 1C but whose marks could not be committed. They are
// kept in one small file, so that no upload, also after a restart, sends them
// again: each upload first retries their marks and leaves them out until
// they are marked.
namespace sales {

// A file's identity: a database replaced by rename is another file.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool valid() const { return inode != 0; }
    friend bool operator==(const FileId &a, const FileId &b) { return a.device == b.device && a.inode == b.inode; }
};
FileId fileIdOf(const QString &path);
// The file the connection opened: a rename over its path after the open is
// not taken for it.
FileId openedFileOf(const ado::Connection &connection);

struct UnmarkedLine {
    QString database; // native path of the workstation database
    FileId file;
    qint64 number = 0; // №
    QJsonObject values; // what the line held when it went to 1C
};

// The record's file: read whole, written whole to a new file that is synced
// and renamed over the old one, so a kill leaves either version.
QList<UnmarkedLine> readRecord(const QString &path);
bool writeRecord(const QString &path, const QList<UnmarkedLine> &lines);

// The values a recorded line is checked against: cod, price, counts,
// discount of the line kl stands on, and its sale date as the dates query
// gave it (not its regional text, which a restart may change).
QJsonObject lineValues(const ado::Query &kl, const ole::Variant &dataCh);

// The native path of the database the form's connection names.
QString stationDatabase(const TForm1 &form);

// Records lines of the database in hand as in 1C but not marked; `file` is
// the identity of the file at the database's path now. Logs when the record
// cannot be written.
void recordUnmarked(TForm1 &form, const FileId &file, const QList<UnmarkedLine> &lines);

// Before the lines of the workstation in hand are selected: retries the
// marks of its recorded lines; drops, with a log line, those whose file was
// replaced or whose values changed, and those marked already. Gives the №
// of the lines that stay recorded, to be left out of this upload.
QList<qint64> retryRecordedMarks(TForm1 &form);

} // namespace sales
