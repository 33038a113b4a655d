/*
 * Reads and writes Windows-style INI files by reading the whole file again on every call.
 * readLines decodes the file from Windows-1251 into lines, and isSection and isKey recognise
 * section headers and key lines. readString returns the first matching key found under any header
 * with the section's name. writeString edits the lines in memory and replaces the file through
 * QSaveFile with CR LF endings. The integer and boolean accessors are layered on the string ones.
 */
#include "IniFile.h"

#include "CodePage.h"
#include "Error.h"
#include "Files.h"
#include "RegIni.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {

// A missing or unreadable file gives no lines, so reads fall back to their defaults and a write
// creates the file. The final empty piece is removed: "a\r\nb\r\n" gives ["a","b"], so rewriting
// adds no blank line.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = cp1251::decode(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isSection(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    // After trimming, a header starts with '[' and needs a ']'. Text after the bracket is ignored:
    // "[ Main ] ;x" gives "Main".
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool isKey(const QString &line, const QString &key, QString *value)
{
    // The split is at the first '=', so a value may itself contain '='. For example, 'k = a=b'
    // gives "a=b".
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    QString v = line.mid(eq + 1).trimmed();
    // GetPrivateProfileString drops one pair of enclosing quotes.
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                          || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

} // namespace

IniFile::IniFile(const QString &windowsPath)
    : m_windowsPath(windowsPath)
{
}

QString IniFile::fileName() const
{
    return files::nativePath(m_windowsPath);
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const QString path = fileName();
    if (path.isEmpty())
        return def;
    bool inSection = false;
    // Lines before any header never match. inSection is recomputed at each header, so a repeated
    // section with the same name is searched too.
    for (const QString &line : readLines(path)) {
        QString name;
        if (isSection(line, &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString value;
        if (inSection && isKey(line, key, &value))
            return value;
    }
    return def;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    int v;
    // A missing key reaches parseInteger as empty text, and any text it rejects gives def.
    return RegIni::parseInteger(readString(section, key, QString()), &v) ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // def passes as 1 or 0, so a missing key returns def unchanged; any nonzero integer reads as
    // true.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Named afresh: another program may have created the file meanwhile.
    QString refusal;
    const QString path = files::nativePath(m_windowsPath, &refusal);
    if (path.isEmpty())
        throw Error(refusal.isEmpty() ? QStringLiteral("Unable to write to %1").arg(m_windowsPath) : refusal);
    QStringList lines = readLines(path);
    const QString entry = key + QLatin1Char('=') + value;
    int sectionAt = -1;
    int lastInSection = -1;
    bool inSection = false;
    bool done = false;
    // Only the first section with this name is searched, because the loop stops at the next header
    // after it. A matching key is replaced by key=value as given, which drops the old spelling and
    // spacing.
    for (int i = 0; i < lines.size() && !done; ++i) {
        QString name;
        if (isSection(lines.at(i), &name)) {
            if (inSection)
                break;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection) {
                sectionAt = i;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        QString old;
        if (isKey(lines.at(i), key, &old)) {
            lines[i] = entry;
            done = true;
        } else if (!lines.at(i).trimmed().isEmpty()) {
            lastInSection = i;
        }
    }
    if (!done) {
        if (sectionAt < 0) {
            lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        } else {
            // The entry goes after the section's last non-blank line, so blank lines before the
            // next header stay below it. For example, ["[A]","x=1","","[B]"] with y=2 gives
            // ["[A]","x=1","y=2","","[B]"].
            lines.insert(lastInSection + 1, entry);
        }
    }
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Unable to write to %1").arg(path));
    out.write(cp1251::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    if (!out.commit())
        throw Error(QStringLiteral("Unable to write to %1").arg(path));
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
