/*
 * Judges goods files before they are loaded. DecideCodePage settles the encoding from a byte order
 * mark or from the bytes themselves. Incomplete, Cut and Refusal judge by the last line whether
 * the writer is done. Stamp, ReadUnchanged and OpenForWriting tell whether the file changed or is
 * being written; ReadUnchanged needs a stamp taken before the read, so bytes are judged only when
 * the file stood still throughout.
 */
#include "GoodsFileRule.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace goodsrule {
namespace {

// Characters a catalogue written in UTF-8 holds outside ASCII.
bool catalogueCharacter(char32_t c)
{
    return (c >= 0xA0 && c <= 0xFF)                          // Latin-1: « » ° and accented letters
        || (c >= 0x400 && c <= 0x45F && c != 0x40D && c != 0x450 && c != 0x45D) // Cyrillic of Windows-1251
        || c == 0x490 || c == 0x491                           // Ґ ґ
        || (c >= 0x2010 && c <= 0x2026) || c == 0x2030 || c == 0x2039 || c == 0x203A // dashes, quotes, …
        || c == 0x20AC || c == 0x2116 || c == 0x2122;         // € № ™
}

// The bytes are valid UTF-8 holding at least one sequence beyond ASCII,
// every one of them a character a catalogue holds.
bool readsAsUtf8(const char *p, const char *end)
{
    bool beyondAscii = false;
    while (p < end) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            ++p;
            continue;
        }
        int more;
        char32_t c;
        // The lead byte decides the length: C2–DF two bytes, E0–EF three, F0–F4 four; any other
        // byte at or above 0x80 cannot start a sequence here.
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        // The sequence must fit in what remains: a two-byte lead as the very last byte gives
        // false.
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            const auto n = static_cast<unsigned char>(p[i]);
            if ((n & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (n & 0x3F);
        }
        // D0 81 decodes to 0x401 (Ё) and passes; a valid character outside the list, such as
        // 0x4E2D, makes the whole file Windows-1251.
        if (!catalogueCharacter(c))
            return false;
        beyondAscii = true;
        p += more + 1;
    }
    // A file of ASCII alone gives false and so stays Windows-1251.
    return beyondAscii;
}

bool validUtf8(const QByteArray &bytes, int from)
{
    // Any character goes here: the mark has already said UTF-8.
    const char *p = bytes.constData() + from;
    const char *end = bytes.constData() + bytes.size();
    while (p < end) {
        const auto b = static_cast<unsigned char>(*p);
        int more = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
        if (more < 0 || end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i)
            if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80)
                return false;
        p += more + 1;
    }
    return true;
}

QString markRefusal(const char *name)
{
    return QStringLiteral("файл в кодировке %1 (так говорит метка BOM в его начале), а не в Windows-1251")
        .arg(QLatin1String(name));
}

} // namespace

QString Incomplete(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("файл пуст");
    const qsizetype lastEnd = bytes.lastIndexOf('\n');
    // Only the last LF is checked: "x\r\ny\n" gets this reason, while "x\ny\r\n" passes it and is
    // complete.
    if (lastEnd >= 0 && (lastEnd == 0 || bytes.at(lastEnd - 1) != '\r'))
        return QStringLiteral("строки кончаются переводом строки без возврата каретки (LF без CR), "
                                  "а нужно CR LF");
    if (bytes.endsWith("\r\n"))
        return {};
    // With no LF at all, lastEnd is -1 and the whole file is the last line, complete only with
    // exactly 21 separators and no CR.
    const QByteArrayView last = QByteArrayView(bytes).sliced(lastEnd + 1);
    if (!last.contains('\r') && last.count(';') == kFieldCount - 1)
        return {};
    return QStringLiteral("файл не полон: последняя строка оборвана, файл ещё пишется или оборван");
}

bool Cut(const QByteArray &bytes)
{
    const CodePage page = DecideCodePage(bytes);
    if (!page.refused.isEmpty())
        return false;
    const QByteArray text = page.bomSize ? bytes.mid(page.bomSize) : bytes;
    // An empty file, or one that ends in LF, is not cut here, whether or not its line ends carry
    // CR.
    if (text.isEmpty() || text.endsWith('\n'))
        return false;
    const QByteArrayView last = QByteArrayView(text).sliced(text.lastIndexOf('\n') + 1);
    // A trailing CR without its LF, or a last line with other than 21 separators, means the writer
    // stopped inside the line.
    return last.contains('\r') || last.count(';') != kFieldCount - 1;
}

QString CutReason(const QByteArray &bytes)
{
    return Cut(bytes) ? Incomplete(bytes) : QString();
}

CodePage DecideCodePage(const QByteArray &bytes)
{
    CodePage page;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        page.encoding = Encoding::Utf8;
        page.bomSize = 3;
        if (!validUtf8(bytes, 3))
            page.refused = QStringLiteral("файл начинается меткой BOM кодировки UTF-8, но в нём не UTF-8");
        return page;
    }
    // The four-byte UTF-32LE mark begins with the UTF-16LE mark FF FE, so it has to be tested
    // first.
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)))
        page.refused = markRefusal("UTF-32LE");
    else if (bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        page.refused = markRefusal("UTF-32BE");
    else if (bytes.startsWith("\xFF\xFE"))
        page.refused = markRefusal("UTF-16LE");
    else if (bytes.startsWith("\xFE\xFF"))
        page.refused = markRefusal("UTF-16BE");
    else if (readsAsUtf8(bytes.constData(), bytes.constData() + bytes.size()))
        page.encoding = Encoding::Utf8;
    return page;
}

QString Refusal(const QByteArray &bytes)
{
    const CodePage page = DecideCodePage(bytes);
    if (!page.refused.isEmpty())
        return page.refused;
    // The mark is stripped so that it cannot count as part of the last line.
    return Incomplete(page.bomSize ? bytes.mid(page.bomSize) : bytes);
}

FileStamp Stamp(const QString &nativePath)
{
    FileStamp stamp;
    struct stat st {};
    // An empty path, a failed stat or anything but a regular file gives the default stamp with
    // exists false; two such stamps compare equal.
    if (nativePath.isEmpty() || ::stat(QFile::encodeName(nativePath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

std::optional<QByteArray> ReadUnchanged(const QString &nativePath, const FileStamp &stamp)
{
    QByteArray bytes;
    {
        QFile in(nativePath);
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        bytes = in.readAll();
    }
    // The file was closed at the end of the scope above, so this stamp sees the file as the read
    // left it.
    if (Stamp(nativePath) != stamp)
        return std::nullopt;
    return bytes;
}

bool OpenForWriting(const QString &nativePath)
{
    // O_NONBLOCK keeps the open from waiting on a lease another process holds.
    const int fd = ::open(QFile::encodeName(nativePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool writing = false;
    // Held for an instant; should a writer open the file meanwhile, the
    // lease-break signal is one whose default is to be ignored, not SIGIO's
    // default, which ends the program.
    ::fcntl(fd, F_SETSIG, SIGURG);
    // A read lease is refused with EAGAIN while any process has the file open for writing; a
    // granted lease is released at once. Other errors, such as not owning the file, give false.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    else
        writing = errno == EAGAIN;
    ::close(fd);
    return writing;
}

} // namespace goodsrule
