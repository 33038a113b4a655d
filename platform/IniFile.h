#pragma once

#include <QString>

// TIniFile over the Windows profile-string functions: a Windows-1251 file
// with CR LF line ends; section and key names match without regard to
// letter case; a missing file, section or key gives the default; integers
// are decimal or hexadecimal after "$" or "0x", and a text that is no integer
// gives the default; booleans are written "1"/"0" and read as integers.
// Writing a key into a missing file creates it; everything else in the file
// is kept as it was. A write that fails raises Error. The file is named
// afresh at every read and write, under the letter case it exists in
// (files::nativePath).
class IniFile {
public:
    explicit IniFile(const QString &windowsPath);

    QString fileName() const; // native path, as it exists now

    QString readString(const QString &section, const QString &key, const QString &def) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

private:
    QString m_windowsPath;
};
