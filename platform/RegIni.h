#pragma once

#include <QString>
#include <QtGlobal>
#include <QStringList>

// The settings key of the current user (TRegIniFile on
// HKEY_CURRENT_USER "Software\Tarnel\Velmo"): a UTF-8 INI file under
// $XDG_CONFIG_HOME, one [section] per subkey, name=value lines written as
// stored. A read parses the file again only when it changed since the last
// parse (another inode, size or modification time), so a value that another
// program or object wrote is seen at the next read; a write replaces the
// file whole (lock, new file, rename), so several programs may share it.
// A write changes the one line of the value it writes (or adds one) and
// keeps every other line byte for byte, hand-made ones included. A value is
// one line: a line break in a value written is stored as a blank; any other
// CR is kept and reads back as written.
//
// Reads: a missing value gives the caller's default; integers are decimal
// text (also "$" or "0x" hex) and a text that is no number gives the default
// for integers and booleans; any non-zero number reads true; an existing
// empty value reads empty. Section and value names match without regard to
// letter case, as registry names do.
class RegIni {
public:
    explicit RegIni(const QString &key = QStringLiteral("Software\\Tarnel\\Velmo"));

    QString readString(const QString &section, const QString &name, const QString &def) const;
    int readInteger(const QString &section, const QString &name, int def) const;
    bool readBool(const QString &section, const QString &name, bool def) const;

    void writeString(const QString &section, const QString &name, const QString &value);
    void writeInteger(const QString &section, const QString &name, int value);
    void writeBool(const QString &section, const QString &name, bool value);

    bool valueExists(const QString &section, const QString &name) const;
    void deleteValue(const QString &section, const QString &name);
    QStringList valueNames(const QString &section) const;

    QString fileName() const { return m_fileName; }

    // One version of the file, for a caller that keeps values it read and
    // wants to know whether they may have changed: another inode, size or
    // modification time is another version, and a version taken within the
    // file system's clock tick of a write is never taken for unchanged.
    struct Version {
        bool trusted = false;
        quint64 device = 0, inode = 0;
        qint64 size = -1, seconds = 0, nanoseconds = 0;
    };
    Version version() const;
    bool unchangedSince(const Version &version) const;

    // The file that stands for a key: Software\A\B -> $XDG_CONFIG_HOME/A/B.conf
    static QString fileForKey(const QString &key);

    // Delphi's StrToIntDef, as every integer read of the system uses it.
    static bool parseInteger(const QString &text, int *value);

private:
    QString m_fileName;
};
