#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

// When a goods file (the exchange server's *.1c and goods.tmp, the panel's
// goods.txt) may be taken, and how its bytes are read. The exchange server,
// the panel and the import library judge by these same rules, so that what
// one of them takes the others load.
namespace goodsrule {

// A goods line: 22 fields, 21 separators.
constexpr int kFieldCount = 22;

// Whether the file's end tells that its writer is done: the last line ends
// in CR LF, or it is a whole goods line (all its separators) without one, as
// an editor saves it. Line ends without CR, and a line cut inside its fields,
// are not complete. The reason is empty for a complete file.
QString Incomplete(const QByteArray &bytes);

// Whether the file ends inside a line: its writer has not finished it, or
// it was cut. A file that is merely unreadable (LF-only ends, a code page
// we do not take) is not cut.
bool Cut(const QByteArray &bytes);

// Incomplete's reason for a file that is cut, empty for any other: the one
// ground a goods.tmp already taken is kept on. An empty or unreadable one
// is no catalogue another try could load.
QString CutReason(const QByteArray &bytes);

enum class Encoding { Windows1251, Utf8 };

// The file's code page, decided once for the whole file. A byte order mark
// decides by itself: UTF-8 is read, UTF-16 and UTF-32 are refused with the
// mark named. Without a mark the file is UTF-8 only when all of it is valid
// UTF-8 and reads as text a catalogue holds (Russian and Latin letters,
// typographic signs); Windows-1251 names such as "МЁД№1" or "Т–34" happen to
// be valid UTF-8 too, but of odd characters, and stay Windows-1251.
struct CodePage {
    Encoding encoding = Encoding::Windows1251;
    int bomSize = 0;  // bytes of the mark at the start
    QString refused;  // set when the file cannot be read in any code page we take
};
CodePage DecideCodePage(const QByteArray &bytes);

// The reason a file may not be taken at all (incomplete or unreadable),
// empty when it may.
QString Refusal(const QByteArray &bytes);

// A file as it stands on disk: its identity, size and modification time.
// Two stamps are equal when the file was neither replaced nor written.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp &) const = default;
};
FileStamp Stamp(const QString &nativePath);

// The file's whole content, read in one go and judged as one: nothing when
// it cannot be read or its stamp is no longer stamp once read (it was
// replaced or written meanwhile, so the bytes may mix two versions).
std::optional<QByteArray> ReadUnchanged(const QString &nativePath, const FileStamp &stamp);

// Whether a program has the file open for writing right now, as far as the
// system can tell (a read lease is refused then). A file someone writes is
// not taken, whatever its end looks like at the moment. False when it
// cannot be told (another owner, a file system without leases).
bool OpenForWriting(const QString &nativePath);

} // namespace goodsrule
