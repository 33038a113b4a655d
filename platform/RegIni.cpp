#include "RegIni.h"

#include "Error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>
#include <memory>
#include <sys/stat.h>
#include <time.h>

namespace {

struct Entry {
    QString name;
    QString value;
};

struct Section {
    QString name;
    QList<Entry> entries;
};

struct Contents {
    QList<Section> sections;
    // section + '\x1f' + name, both case-folded -> the value; of duplicate
    // names the first one counts.
    QHash<QString, QString> index;
};

QString indexKey(const QString &section, const QString &name)
{
    return section.toCaseFolded() + QChar(0x1f) + name.toCaseFolded();
}

// One line of the file (without its LF), as the reader sees it.
struct Line {
    enum Kind { Other, Header, Value } kind = Other;
    QString name;  // of the section for a header, of the value for a value line
    QString value;
    bool crlf = false;       // ended with a CR, which is not part of the value
    qsizetype nameBytes = 0; // a value line's bytes before "="
};

// validText, when given, turns false for a line that is no UTF-8.
Line classify(const QByteArray &raw, bool *validText)
{
    Line l;
    QString text = QString::fromUtf8(raw);
    if (validText && text.toUtf8() != raw)
        *validText = false;
    if (text.endsWith(QLatin1Char('\r'))) {
        text.chop(1);
        l.crlf = true;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
        return l;
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
        l.kind = Line::Header;
        l.name = trimmed.mid(1, trimmed.size() - 2);
        return l;
    }
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return l; // not a value line: ignored, as the registry never holds one
    l.kind = Line::Value;
    l.name = text.left(eq);
    l.value = text.mid(eq + 1);
    l.nameBytes = raw.indexOf('=');
    return l;
}

Contents parse(const QByteArray &bytes)
{
    Contents c;
    Section *current = nullptr;
    QHash<QString, qsizetype> sectionAt;
    for (const QByteArray &raw : bytes.split('\n')) {
        const Line l = classify(raw, nullptr);
        if (l.kind == Line::Header) {
            // A section named twice is one section, as a registry key is.
            const QString folded = l.name.toCaseFolded();
            auto known = sectionAt.constFind(folded);
            if (known == sectionAt.constEnd()) {
                known = sectionAt.insert(folded, c.sections.size());
                c.sections.append({l.name, {}});
            }
            current = &c.sections[known.value()];
        } else if (l.kind == Line::Value && current) {
            current->entries.append({l.name, l.value});
        }
    }
    for (const auto &sec : c.sections) {
        for (const auto &e : sec.entries) {
            const QString key = indexKey(sec.name, e.name);
            if (!c.index.contains(key))
                c.index.insert(key, e.value);
        }
    }
    return c;
}

// The file as lines (split at LF) that a write edits one by one: every line
// it does not write keeps its bytes, comments and hand-made layout included.
struct Lines {
    QList<QByteArray> raw;
    QList<Line> parsed;
    bool validText = true;

    explicit Lines(const QByteArray &bytes)
        : raw(bytes.split('\n'))
    {
        for (const QByteArray &r : raw)
            parsed.append(classify(r, &validText));
    }

    QByteArray bytes() const { return raw.join('\n'); }

    // Whether each line lies in the section (in any of its blocks).
    QList<bool> inSection(const QString &section) const
    {
        QList<bool> in(raw.size(), false);
        bool current = false;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (parsed.at(i).kind == Line::Header)
                current = parsed.at(i).name.compare(section, Qt::CaseInsensitive) == 0;
            in[i] = current;
        }
        return in;
    }

    void set(const QString &section, const QString &name, const QString &value)
    {
        // A value is one line: a line break in it is stored as a blank. Any
        // other CR stays; one at the end gets a CR of its own before the LF,
        // since the reader takes a CR before the LF as part of the line's end.
        QString stored = value;
        stored.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const auto lineOf = [&](const QByteArray &nameBytes, bool crlf) {
            QByteArray line = nameBytes + '=' + stored.toUtf8();
            if (crlf || stored.endsWith(QLatin1Char('\r')))
                line += '\r';
            return line;
        };
        const QList<bool> in = inSection(section);
        qsizetype last = -1; // the section's last header or value line
        bool crlf = false;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (!in.at(i))
                continue;
            const Line &l = parsed.at(i);
            if (l.kind == Line::Value && l.name.compare(name, Qt::CaseInsensitive) == 0) {
                // The first of the name is the one read: it takes the value.
                raw[i] = lineOf(raw.at(i).left(l.nameBytes), l.crlf);
                return;
            }
            if (l.kind == Line::Header)
                crlf = l.crlf;
            if (l.kind != Line::Other)
                last = i;
        }
        if (last >= 0) {
            raw.insert(last + 1, lineOf(name.toUtf8(), crlf));
            parsed.insert(last + 1, Line{});
            return;
        }
        // A new section at the end, after a blank line.
        if (!raw.last().isEmpty())
            raw.append(QByteArray());
        if (raw.size() > 1 && !raw.at(raw.size() - 2).trimmed().isEmpty())
            raw.insert(raw.size() - 1, QByteArray());
        raw.insert(raw.size() - 1, '[' + section.toUtf8() + ']');
        raw.insert(raw.size() - 1, lineOf(name.toUtf8(), false));
        raw.insert(raw.size() - 1, QByteArray());
        parsed = QList<Line>(raw.size());
    }

    void remove(const QString &section, const QString &name)
    {
        const QList<bool> in = inSection(section);
        for (qsizetype i = raw.size() - 1; i >= 0; --i) {
            if (in.at(i) && parsed.at(i).kind == Line::Value
                && parsed.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
                raw.removeAt(i);
                parsed.removeAt(i);
            }
        }
    }
};

// What tells one version of the file from another. A write by any program
// either replaces the file (a new inode) or changes its size or its
// modification time, which is kept to the nanosecond.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    friend bool operator==(const Stamp &a, const Stamp &b)
    {
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size
            && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
    }
};

Stamp stampOf(const QString &fileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The file system stamps modification times from a clock that advances in
// ticks (a few milliseconds), so a second write within the tick of the one
// we parsed can leave the stamp unchanged. A parse is trusted only when the
// file was older than that when we read it.
constexpr qint64 kTimestampTickNs = 100'000'000;

bool olderThanATick(const Stamp &stamp)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 age = (qint64(now.tv_sec) - stamp.modified.tv_sec) * 1'000'000'000
        + (now.tv_nsec - stamp.modified.tv_nsec);
    return age > kTimestampTickNs;
}

struct Cached {
    Stamp stamp;
    bool trusted = false;
    std::shared_ptr<const Contents> contents;
};

QMutex cacheMutex;

QHash<QString, Cached> &cache()
{
    static QHash<QString, Cached> table;
    return table;
}

void forget(const QString &fileName)
{
    QMutexLocker lock(&cacheMutex);
    cache().remove(fileName);
}

// The parsed file, parsed again only when its stamp changed: one parse
// serves every read of every RegIni object of the process until some
// program writes the file.
std::shared_ptr<const Contents> load(const QString &fileName)
{
    static const auto none = std::make_shared<const Contents>();
    const Stamp before = stampOf(fileName);
    if (!before.exists)
        return none;
    {
        QMutexLocker lock(&cacheMutex);
        auto it = cache().constFind(fileName);
        if (it != cache().constEnd() && it->trusted && it->stamp == before)
            return it->contents;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return none;
    const QByteArray bytes = f.readAll();
    f.close();
    auto contents = std::make_shared<const Contents>(parse(bytes));
    // A write that came between the two stamps may or may not be in what we
    // read: use it once, keep it for nobody.
    const Stamp after = stampOf(fileName);
    QMutexLocker lock(&cacheMutex);
    cache().insert(fileName, Cached{after, after == before && olderThanATick(after), contents});
    return contents;
}

const QString *findValue(const Contents &c, const QString &section, const QString &name)
{
    auto it = c.index.constFind(indexKey(section, name));
    return it == c.index.constEnd() ? nullptr : &it.value();
}

QList<QByteArray> unreadableLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    for (const QByteArray &raw : bytes.split('\n')) {
        if (QString::fromUtf8(raw).toUtf8() != raw)
            lines.append(raw);
    }
    return lines;
}

// The unreadable lines stay in the file through every later write, so each
// write would keep one more copy of them, one per second of writes.
bool keptAlready(const QString &fileName, const QByteArray &bytes)
{
    const QFileInfo info(fileName);
    const QDir folder = info.absoluteDir();
    const QList<QByteArray> unreadable = unreadableLines(bytes);
    const QStringList kept = folder.entryList({info.fileName() + QStringLiteral(".invalid-*")}, QDir::Files);
    for (const QString &name : kept) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly) && unreadableLines(f.readAll()) == unreadable)
            return true;
    }
    return false;
}

template <typename Change>
void update(const QString &fileName, Change change)
{
    QLockFile lock(fileName + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.lock())
        throw Error(QStringLiteral("Cannot lock the settings file %1").arg(fileName));
    QByteArray bytes;
    {
        QFile f(fileName);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    Lines lines(bytes);
    if (!lines.validText && !bytes.isEmpty() && !keptAlready(fileName, bytes)) {
        // Keep what a person cannot read back before replacing it.
        const QString keep = fileName + QStringLiteral(".invalid-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        QFile::copy(fileName, keep);
    }
    change(lines);
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot write the settings file %1").arg(fileName));
    out.write(lines.bytes());
    const bool written = out.commit();
    forget(fileName);
    if (!written)
        throw Error(QStringLiteral("Cannot write the settings file %1").arg(fileName));
}

} // namespace

RegIni::Version RegIni::version() const
{
    const Stamp stamp = stampOf(m_fileName);
    if (!stamp.exists)
        return {};
    return {olderThanATick(stamp), quint64(stamp.device), quint64(stamp.inode), qint64(stamp.size),
            qint64(stamp.modified.tv_sec), qint64(stamp.modified.tv_nsec)};
}

bool RegIni::unchangedSince(const Version &v) const
{
    if (!v.trusted)
        return false;
    const Version now = version();
    return now.device == v.device && now.inode == v.inode && now.size == v.size && now.seconds == v.seconds
        && now.nanoseconds == v.nanoseconds;
}

RegIni::RegIni(const QString &key)
    : m_fileName(fileForKey(key))
{
    // Opening the key creates it when missing.
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    // Opened for appending so a writer that got there first is never truncated.
    QFile f(m_fileName);
    f.open(QIODevice::WriteOnly | QIODevice::Append);
}

QString RegIni::fileForKey(const QString &key)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    if (parts.isEmpty())
        parts << QStringLiteral("Settings");
    return base + QLatin1Char('/') + parts.join(QLatin1Char('/')) + QStringLiteral(".conf");
}

bool RegIni::parseInteger(const QString &text, int *value)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else if (!t.isEmpty() && t.at(0).isDigit())
        v = t.toLongLong(&ok, 10);
    if (!ok)
        return false;
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *value = int(v);
    return true;
}

QString RegIni::readString(const QString &section, const QString &name, const QString &def) const
{
    const auto c = load(m_fileName);
    const QString *value = findValue(*c, section, name);
    return value ? *value : def;
}

int RegIni::readInteger(const QString &section, const QString &name, int def) const
{
    const auto c = load(m_fileName);
    const QString *value = findValue(*c, section, name);
    int v;
    return value && parseInteger(*value, &v) ? v : def;
}

bool RegIni::readBool(const QString &section, const QString &name, bool def) const
{
    return readInteger(section, name, def ? 1 : 0) != 0;
}

void RegIni::writeString(const QString &section, const QString &name, const QString &value)
{
    update(m_fileName, [&](Lines &lines) { lines.set(section, name, value); });
}

void RegIni::writeInteger(const QString &section, const QString &name, int value)
{
    writeString(section, name, QString::number(value));
}

void RegIni::writeBool(const QString &section, const QString &name, bool value)
{
    writeString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool RegIni::valueExists(const QString &section, const QString &name) const
{
    return findValue(*load(m_fileName), section, name) != nullptr;
}

void RegIni::deleteValue(const QString &section, const QString &name)
{
    update(m_fileName, [&](Lines &lines) { lines.remove(section, name); });
}

QStringList RegIni::valueNames(const QString &section) const
{
    QStringList names;
    const auto c = load(m_fileName);
    for (const auto &s : c->sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            for (const auto &e : s.entries)
                names << e.name;
    return names;
}
