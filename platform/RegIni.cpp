#include "RegIni.h"

#include "Error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>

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
    bool validText = true;
};

Contents parse(const QByteArray &bytes)
{
    Contents c;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    c.validText = !decoder.hasError();
    Section *current = nullptr;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2);
            current = nullptr;
            for (auto &s : c.sections)
                if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                    current = &s;
            if (!current) {
                c.sections.append({name, {}});
                current = &c.sections.last();
            }
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || !current)
            continue; // not a value line: ignored, as the registry never holds one
        current->entries.append({line.left(eq), line.mid(eq + 1)});
    }
    return c;
}

QByteArray serialize(const Contents &c)
{
    QString out;
    for (const auto &s : c.sections) {
        out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const auto &e : s.entries) {
            QString value = e.value;
            // A line break would end the value; the registry texts the
            // programs store never hold one.
            value.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            out += e.name + QLatin1Char('=') + value + QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
    }
    return out.toUtf8();
}

Contents load(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parse(f.readAll());
}

const Entry *find(const Contents &c, const QString &section, const QString &name)
{
    for (const auto &s : c.sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (const auto &e : s.entries)
            if (e.name.compare(name, Qt::CaseInsensitive) == 0)
                return &e;
    }
    return nullptr;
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
    Contents c = parse(bytes);
    if (!c.validText && !bytes.isEmpty()) {
        // Keep what a person cannot read back before replacing it.
        const QString keep = fileName + QStringLiteral(".invalid-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        QFile::copy(fileName, keep);
    }
    change(c);
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot write the settings file %1").arg(fileName));
    out.write(serialize(c));
    if (!out.commit())
        throw Error(QStringLiteral("Cannot write the settings file %1").arg(fileName));
}

} // namespace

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
    const Contents c = load(m_fileName);
    const Entry *e = find(c, section, name);
    return e ? e->value : def;
}

int RegIni::readInteger(const QString &section, const QString &name, int def) const
{
    const Contents c = load(m_fileName);
    const Entry *e = find(c, section, name);
    int v;
    return e && parseInteger(e->value, &v) ? v : def;
}

bool RegIni::readBool(const QString &section, const QString &name, bool def) const
{
    return readInteger(section, name, def ? 1 : 0) != 0;
}

void RegIni::writeString(const QString &section, const QString &name, const QString &value)
{
    update(m_fileName, [&](Contents &c) {
        Section *target = nullptr;
        for (auto &s : c.sections)
            if (s.name.compare(section, Qt::CaseInsensitive) == 0)
                target = &s;
        if (!target) {
            c.sections.append({section, {}});
            target = &c.sections.last();
        }
        for (auto &e : target->entries) {
            if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
                e.value = value;
                return;
            }
        }
        target->entries.append({name, value});
    });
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
    return find(load(m_fileName), section, name) != nullptr;
}

void RegIni::deleteValue(const QString &section, const QString &name)
{
    update(m_fileName, [&](Contents &c) {
        for (auto &s : c.sections)
            if (s.name.compare(section, Qt::CaseInsensitive) == 0)
                s.entries.removeIf([&](const Entry &e) { return e.name.compare(name, Qt::CaseInsensitive) == 0; });
    });
}

QStringList RegIni::valueNames(const QString &section) const
{
    QStringList names;
    const Contents c = load(m_fileName);
    for (const auto &s : c.sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            for (const auto &e : s.entries)
                names << e.name;
    return names;
}
