/*
 * Tests two settings stores. RegIni keeps a sectioned key=value file at the test environment's
 * settings path, holding UTF-8 text. IniFile reads and writes a Windows-1251 INI file at a given
 * path. The helpers at the top set and read modification times to the nanosecond and rewrite a
 * file in place, so the tests can control the stamp RegIni uses to decide whether its parse in
 * hand is stale. Each case gets a fresh TestEnvironment, created in init and reset in cleanup.
 */
#include "CodePage.h"
#include "Error.h"
#include "IniFile.h"
#include "RegIni.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Sets a file's modification time, to the nanosecond.
void setModified(const QString &path, const timespec &when)
{
    // The same time is given for access and modification; flag 0 follows symbolic links.
    const timespec times[2] = {when, when};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

timespec modifiedOf(const QString &path)
{
    // Zero-initialised, so if stat fails the time returned is zero.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

// Rewrites the file in place: the same inode, whatever the size.
void overwrite(const QString &path, const QByteArray &bytes)
{
    // Opening ReadWrite and truncating, rather than writing a new file, keeps the inode. Only size
    // and time can then tell RegIni that the content changed.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(0));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Gives each case its own root folder and settings file path.
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void regIniCreatesKey();
    void regIniReads_data();
    void regIniReads();
    void regIniWritesAsStored();
    void regIniWriteKeepsOtherLines_data();
    void regIniWriteKeepsOtherLines();
    void regIniConcurrentWriters();
    void regIniInvalidTextKeptAside();
    void regIniParsesAgainOnlyWhenChanged_data();
    void regIniParsesAgainOnlyWhenChanged();
    void regIniSeesOtherWritersAtOnce();

    void iniReads_data();
    void iniReads();
    void iniWriteKeepsTheRest();
    void iniWriteCreatesMissingFile();
    void iniWriteFailureRaises();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestSettings::regIniCreatesKey()
{
    // Constructing RegIni alone creates the settings file at the environment's path.
    QVERIFY(!QFile::exists(env->settingsFile()));
    RegIni reg;
    QCOMPARE(reg.fileName(), env->settingsFile());
    QVERIFY(QFile::exists(env->settingsFile()));
}

void TestSettings::regIniReads_data()
{
    QTest::addColumn<QByteArray>("stored"); // the line under [Server], empty for none
    QTest::addColumn<QString>("asString");
    QTest::addColumn<int>("asInteger");
    QTest::addColumn<bool>("asBool");

    // defaults: "dflt", 7, true
    QTest::newRow("missing gives defaults") << QByteArray() << "dflt" << 7 << true;
    QTest::newRow("decimal") << QByteArray("v=16") << "16" << 16 << true;
    // Only a stored 0 reads false in these rows. The others read true, which for abc or an empty
    // value is also the default.
    QTest::newRow("zero reads false") << QByteArray("v=0") << "0" << 0 << false;
    QTest::newRow("negative") << QByteArray("v=-3") << "-3" << -3 << true;
    // Text that is no number gives the integer default 7, while readString returns it as stored.
    // An empty value likewise reads as "" but as the default integer.
    QTest::newRow("not a number") << QByteArray("v=abc") << "abc" << 7 << true;
    QTest::newRow("empty value stays empty") << QByteArray("v=") << "" << 7 << true;
    // A leading $ marks hexadecimal: $10 is 16.
    QTest::newRow("hex after $") << QByteArray("v=$10") << "$10" << 16 << true;
    QTest::newRow("cyrillic unescaped") << QByteArray("v=Торговля") << "Торговля" << 7 << true;
    // Value names match without regard to letter case, so v finds V.
    QTest::newRow("name ignores letter case") << QByteArray("V=5") << "5" << 5 << true;
}

void TestSettings::regIniReads()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, asString);
    QFETCH(int, asInteger);
    QFETCH(bool, asBool);
    RegIni reg;
    // The file is rewritten after the object exists, so the reads must pick up content not written
    // through reg.
    writeBytes(reg.fileName(), "[Server]\n" + stored + "\n");
    QCOMPARE(reg.readString(QStringLiteral("Server"), QStringLiteral("v"), QStringLiteral("dflt")), asString);
    QCOMPARE(reg.readInteger(QStringLiteral("Server"), QStringLiteral("v"), 7), asInteger);
    QCOMPARE(reg.readBool(QStringLiteral("Server"), QStringLiteral("v"), true), asBool);
    // Another section never answers.
    QCOMPARE(reg.readInteger(QStringLiteral("Quentor"), QStringLiteral("v"), 9), 9);
}

void TestSettings::regIniWritesAsStored()
{
    RegIni reg;
    // The key 1С uses a Cyrillic letter; names and sections are written as UTF-8 with no escaping.
    reg.writeString(QStringLiteral("Server"), QStringLiteral("1С"), QStringLiteral("4"));
    reg.writeBool(QStringLiteral("Server"), QStringLiteral("log"), true);
    reg.writeInteger(QStringLiteral("АРМ"), QStringLiteral("Port"), 80080);
    reg.writeString(QStringLiteral("АРМ"), QStringLiteral("ИмпортПуть"), QStringLiteral("\\\\host\\share\\"));
    reg.writeBool(QStringLiteral("Server"), QStringLiteral("log"), false); // replaced in place
    const QString text = QString::fromUtf8(readBytes(reg.fileName()));
    // The expected bytes show each new section followed by a blank line, 80080 as decimal text,
    // and the path's backslashes stored as they are.
    QCOMPARE(text, QStringLiteral("[Server]\n1С=4\nlog=0\n\n[АРМ]\nPort=80080\nИмпортПуть=\\\\host\\share\\\n\n"));
    // "1С" with a Cyrillic letter is not "1C" with a Latin one.
    QCOMPARE(reg.readInteger(QStringLiteral("Server"), QStringLiteral("1C"), -1), -1);
}

namespace {

// Every value of the file as the reader sees it, by section.
QMap<QString, QString> allValues(const RegIni &reg, const QByteArray &bytes)
{
    // Collects values through reg, scanning bytes only for section headers. A section listed twice
    // is read twice, and its keys land on the same map entries. Keys are case-folded section/name
    // pairs, since the reader matches both without letter case.
    QMap<QString, QString> values;
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray t = line.trimmed();
        // Only a line that is a whole [..] header counts; value lines and comments are skipped.
        if (!t.startsWith('[') || !t.endsWith(']'))
            continue;
        const QString section = QString::fromUtf8(t.mid(1, t.size() - 2));
        for (const QString &name : reg.valueNames(section))
            values.insert(section.toCaseFolded() + u'/' + name.toCaseFolded(), reg.readString(section, name, QString()));
    }
    return values;
}

} // namespace

void TestSettings::regIniWriteKeepsOtherLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value"); // null: the value is deleted
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("readBack");

    // none is a null QString, which the test turns into deleteValue. x is the section most rows
    // touch.
    const QString x = QStringLiteral("x"), none;
    // A value line ending in a stray CR before its CR LF is kept byte for byte when another name
    // is added.
    QTest::newRow("a hand-made CR in another value")
        << QByteArray("[x]\na=1\r\r\n") << x << "b" << "2" << QByteArray("[x]\na=1\r\r\nb=2\n") << "2";
    QTest::newRow("comments, blanks and other sections")
        << QByteArray("; note\n[x]\n; about a\na = 1 \n\n[y]\nc=3\n") << "y" << "c" << "4"
        << QByteArray("; note\n[x]\n; about a\na = 1 \n\n[y]\nc=4\n") << "4";
    QTest::newRow("CR LF lines: replaced") << QByteArray("[x]\r\na=1\r\nb=2\r\n") << x << "a" << "5"
                                           << QByteArray("[x]\r\na=5\r\nb=2\r\n") << "5";
    QTest::newRow("CR LF lines: added") << QByteArray("[x]\r\na=1\r\n") << x << "b" << "2"
                                        << QByteArray("[x]\r\na=1\r\nb=2\r\n") << "2";
    QTest::newRow("the name keeps its letter case") << QByteArray("[X]\nKey=1\n") << x << "key" << "2"
                                                    << QByteArray("[X]\nKey=2\n") << "2";
    // A line that is not UTF-8 stays untouched, and the new value goes after it.
    QTest::newRow("a line that is no UTF-8") << QByteArray("[x]\nlogin=\xff\xfe\nk=2\n") << x << "p" << "1"
                                             << QByteArray("[x]\nlogin=\xff\xfe\nk=2\np=1\n") << "1";
    // With a name twice in a section, reading and writing both go to the first line only.
    QTest::newRow("a name twice: the first is read and written")
        << QByteArray("[x]\na=1\na=2\n") << x << "a" << "3" << QByteArray("[x]\na=3\na=2\n") << "3";
    // When a section is split into blocks, matched without letter case, a new name goes at the end
    // of the last block's values, before the blank line and comment that follow.
    QTest::newRow("a section twice: added at the end of its last block")
        << QByteArray("[x]\na=1\n[y]\nc=1\n[X]\nb=2\n\n; y\n[y]\n") << x << "d" << "4"
        << QByteArray("[x]\na=1\n[y]\nc=1\n[X]\nb=2\nd=4\n\n; y\n[y]\n") << "4";
    // A file without a final LF gets one before the new section's blank line.
    QTest::newRow("a new section after a file without a last LF")
        << QByteArray("[x]\na=1") << "y" << "b" << "2" << QByteArray("[x]\na=1\n\n[y]\nb=2\n\n") << "2";
    // A value line before any header belongs to no section and stays as it is.
    QTest::newRow("a value line before any section stays outside")
        << QByteArray("a=0\n[x]\n") << x << "a" << "1" << QByteArray("a=0\n[x]\na=1\n") << "1";
    // LF and CR LF inside the written value each become one space, so a value cannot start new
    // lines or sections: 1\n[y]\nb=2\r\n3 is stored as 1 [y] b=2 3.
    QTest::newRow("line breaks in the value written")
        << QByteArray("[x]\n") << x << "a" << "1\n[y]\nb=2\r\n3" << QByteArray("[x]\na=1 [y] b=2 3\n") << "1 [y] b=2 3";
    // Lone CRs stay in the value. Its line gets a CR LF ending although the file uses LF, and the
    // value reads back whole with its final CR.
    QTest::newRow("CRs in the value written") << QByteArray("[x]\nb=2\n") << x << "a" << "1\r2\r"
                                              << QByteArray("[x]\nb=2\na=1\r2\r\r\n") << "1\r2\r";
    // Deleting removes every line of the name in that section, whatever its letter case. Comments,
    // other names and the same name in other sections stay.
    QTest::newRow("deleted: every line of the name, nothing else")
        << QByteArray("[x]\n; c\na=1\nb=2\r\r\nA=3\n[y]\na=4\n") << x << "a" << none
        << QByteArray("[x]\n; c\nb=2\r\r\n[y]\na=4\n") << "";
}

void TestSettings::regIniWriteKeepsOtherLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QFETCH(QString, readBack);
    RegIni reg;
    writeBytes(reg.fileName(), before);
    // Every other name must read the same before and after, so a write cannot disturb what the
    // reader sees of its neighbours.
    QMap<QString, QString> others = allValues(reg, before);
    others.remove(section.toCaseFolded() + u'/' + name.toCaseFolded());
    if (value.isNull())
        reg.deleteValue(section, name);
    else
        reg.writeString(section, name, value);
    QCOMPARE(readBytes(reg.fileName()), after);
    QCOMPARE(reg.readString(section, name, QString()), readBack);
    QMap<QString, QString> othersAfter = allValues(reg, after);
    othersAfter.remove(section.toCaseFolded() + u'/' + name.toCaseFolded());
    QCOMPARE(othersAfter, others);
}

void TestSettings::regIniConcurrentWriters()
{
    // Two writers at once lose nothing: each write is lock, read, replace.
    auto writer = [](const QString &prefix) {
        RegIni reg;
        for (int i = 0; i < 40; ++i)
            reg.writeInteger(QStringLiteral("Server"), prefix + QString::number(i), i);
    };
    std::thread a(writer, QStringLiteral("a")), b(writer, QStringLiteral("b"));
    a.join();
    b.join();
    RegIni reg;
    // Both threads write 40 distinct names, told apart by prefix, and all 80 must be present.
    QCOMPARE(reg.valueNames(QStringLiteral("Server")).size(), 80);
}

void TestSettings::regIniInvalidTextKeptAside()
{
    RegIni reg;
    // The login value is not UTF-8, yet reads of other names still work.
    writeBytes(reg.fileName(), QByteArray("[Server]\nlogin=\xff\xfe\nKKMcount=2\n"));
    QCOMPARE(reg.readInteger(QStringLiteral("Server"), QStringLiteral("KKMcount"), 0), 2);
    // A write while the file holds unreadable text keeps one copy of it aside, matching the
    // invalid- mask next to the file.
    reg.writeString(QStringLiteral("Server"), QStringLiteral("pas"), QStringLiteral("x"));
    QCOMPARE(reg.readInteger(QStringLiteral("Server"), QStringLiteral("KKMcount"), 0), 2);
    const QDir folder = QFileInfo(reg.fileName()).absoluteDir();
    const QStringList mask{QStringLiteral("Velmo.conf.invalid-*")};
    QStringList kept = folder.entryList(mask);
    QCOMPARE(kept.size(), 1);

    // The unreadable line stays in the file; a write in a later second keeps
    // no second copy of it. A copy made a second earlier stands for that.
    QVERIFY(QFile::rename(folder.filePath(kept.first()), folder.filePath(QStringLiteral("Velmo.conf.invalid-20000101000000"))));
    reg.writeString(QStringLiteral("Server"), QStringLiteral("pas"), QStringLiteral("y"));
    QCOMPARE(folder.entryList(mask).size(), 1);

    // Other unreadable content is kept again.
    writeBytes(reg.fileName(), QByteArray("[Server]\nlogin=\xfe\xff\n"));
    reg.writeString(QStringLiteral("Server"), QStringLiteral("pas"), QStringLiteral("z"));
    QCOMPARE(folder.entryList(mask).size(), 2);
}

void TestSettings::regIniParsesAgainOnlyWhenChanged_data()
{
    QTest::addColumn<QByteArray>("value");  // the new value of v
    QTest::addColumn<bool>("newFile");      // written to a new file renamed over the old one
    QTest::addColumn<long>("laterNs");      // how much later the new modification time is
    QTest::addColumn<QString>("expected");

    // A stamp that stayed the same: the parse in hand still answers, which
    // is what keeps reads cheap. Any part of the stamp that moved: read anew.
    QTest::newRow("same inode, size and time") << QByteArray("2") << false << 0L << "1";
    QTest::newRow("one nanosecond later") << QByteArray("2") << false << 1L << "2";
    QTest::newRow("other size") << QByteArray("22") << false << 0L << "22";
    QTest::newRow("other inode") << QByteArray("2") << true << 0L << "2";
}

void TestSettings::regIniParsesAgainOnlyWhenChanged()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, newFile);
    QFETCH(long, laterNs);
    QFETCH(QString, expected);
    RegIni reg;
    const QString file = reg.fileName();
    writeBytes(file, "[Server]\nv=1\n");
    // Written an hour ago: no write can still be under way in its tick.
    timespec old = modifiedOf(file);
    // Moving the time back by 3600 s makes the stamp recorded by the first read an old one.
    old.tv_sec -= 3600;
    setModified(file, old);
    // This read parses the file and records its stamp.
    QCOMPARE(reg.readString(QStringLiteral("Server"), QStringLiteral("v"), QString()), QStringLiteral("1"));

    if (newFile) {
        // Writing a separate file and renaming it over the old one gives the path a new inode.
        writeBytes(file + QStringLiteral(".new"), "[Server]\nv=" + value + "\n");
        QVERIFY(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(), QFile::encodeName(file).constData()) == 0);
    } else {
        overwrite(file, "[Server]\nv=" + value + "\n");
    }
    // The new stamp is the old time plus laterNs. With 0, in the first row, inode, size and time
    // all match, so the stale 1 is still returned.
    timespec now = old;
    now.tv_nsec += laterNs;
    setModified(file, now);
    QCOMPARE(reg.readString(QStringLiteral("Server"), QStringLiteral("v"), QString()), expected);
}

void TestSettings::regIniSeesOtherWritersAtOnce()
{
    RegIni reg;
    RegIni dialog; // another object of this process, as a settings dialog holds
    reg.writeString(QStringLiteral("Server"), QStringLiteral("v"), QStringLiteral("1"));
    QCOMPARE(reg.readString(QStringLiteral("Server"), QStringLiteral("v"), QString()), QStringLiteral("1"));
    dialog.writeString(QStringLiteral("Server"), QStringLiteral("v"), QStringLiteral("2"));
    // A write through one object is seen by the other at its next read.
    QCOMPARE(reg.readString(QStringLiteral("Server"), QStringLiteral("v"), QString()), QStringLiteral("2"));

    // Another program rewriting the file in place, keeping its size, right
    // after each of our reads: every value is seen at the very next read,
    // also when two writes fall into one tick of the file system's clock.
    for (const char *v : {"3", "4", "5"}) {
        QProcess other;
        // In an sh -c script, $0 is the first argument after it, here the settings path. The >
        // redirection truncates the file and keeps its inode.
        other.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf '[Server]\\nv=%1\\n' > \"$0\"").arg(QLatin1String(v)), reg.fileName()});
        QVERIFY(other.waitForFinished());
        QCOMPARE(other.exitCode(), 0);
        QCOMPARE(reg.readString(QStringLiteral("Server"), QStringLiteral("v"), QString()), QString::fromLatin1(v));
    }
}

void TestSettings::iniReads_data()
{
    QTest::addColumn<QByteArray>("content"); // Windows-1251 bytes
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("clear");

    // Section and key names are Cyrillic, so they are encoded to Windows-1251 bytes, as the file
    // stores them.
    const QByteArray section = cp1251::encode(QStringLiteral("[Параметры]\r\n"));
    const QByteArray clearKey = cp1251::encode(QStringLiteral("ОчисткаПередЗагрузкой"));
    // With no content the file is never created, so both reads give their defaults.
    QTest::newRow("no file content") << QByteArray() << 80080 << false;
    QTest::newRow("decimal") << section + "Port=14544\r\n" + clearKey + "=1\r\n" << 14544 << true;
    // Both the 0x and the $ prefix read as hexadecimal: 1F90 is 8080.
    QTest::newRow("hex 0x") << section + "Port=0x1F90\r\n" << 8080 << false;
    QTest::newRow("hex $") << section + "Port=$1F90\r\n" << 8080 << false;
    // Section and key names match without letter case, including Cyrillic letters.
    QTest::newRow("names ignore case") << cp1251::encode(QStringLiteral("[параметры]\r\nPORT=70000\r\n")) << 70000 << false;
    // A value that is no number gives the integer default; yes reads false for the bool here,
    // which is also the default.
    QTest::newRow("not a number") << section + "Port=abc\r\n" + clearKey + "=yes\r\n" << 80080 << false;
    QTest::newRow("other section") << QByteArray("[Other]\r\nPort=1\r\n") << 80080 << false;
    // Bytes that include a NUL and are no INI text give the defaults.
    QTest::newRow("not text at all") << QByteArray("\x00\xff\x98[\x01", 5) << 80080 << false;
}

void TestSettings::iniReads()
{
    QFETCH(QByteArray, content);
    QFETCH(int, port);
    QFETCH(bool, clear);
    const QString path = env->root() + QStringLiteral("/velmo.ini");
    if (!content.isEmpty())
        writeBytes(path, content);
    IniFile ini(path);
    QCOMPARE(ini.readInteger(QStringLiteral("Параметры"), QStringLiteral("Port"), 80080), port);
    QCOMPARE(ini.readBool(QStringLiteral("Параметры"), QStringLiteral("ОчисткаПередЗагрузкой"), false), clear);
}

void TestSettings::iniWriteKeepsTheRest()
{
    const QString path = env->root() + QStringLiteral("/velmo.ini");
    // Changing one value and adding another keeps the comment, the blank line, the other sections
    // and the CR LF endings. The new name goes after the last line of its section, before the next
    // header.
    writeBytes(path, cp1251::encode(QStringLiteral("; комментарий\r\n[Общие]\r\nИмя=Касса 1\r\n\r\n[Параметры]\r\nPort=80080\r\n"
                                                  "ОчисткаПередЗагрузкой=1\r\n[Другое]\r\nA=1\r\n")));
    IniFile ini(path);
    ini.writeBool(QStringLiteral("Параметры"), QStringLiteral("ОчисткаПередЗагрузкой"), false);
    ini.writeString(QStringLiteral("Параметры"), QStringLiteral("Новый"), QStringLiteral("x"));
    QCOMPARE(cp1251::decode(readBytes(path)),
             QStringLiteral("; комментарий\r\n[Общие]\r\nИмя=Касса 1\r\n\r\n[Параметры]\r\nPort=80080\r\n"
                            "ОчисткаПередЗагрузкой=0\r\nНовый=x\r\n[Другое]\r\nA=1\r\n"));
}

void TestSettings::iniWriteCreatesMissingFile()
{
    const QString path = env->root() + QStringLiteral("/new/velmo.ini");
    QDir().mkpath(env->root() + QStringLiteral("/new"));
    // Writing to a missing file in an existing folder creates it with just the section and the
    // value, each line ended by CR LF.
    IniFile(path).writeBool(QStringLiteral("Параметры"), QStringLiteral("ОчисткаПередЗагрузкой"), false);
    QCOMPARE(readBytes(path), cp1251::encode(QStringLiteral("[Параметры]\r\nОчисткаПередЗагрузкой=0\r\n")));
}

void TestSettings::iniWriteFailureRaises()
{
    IniFile ini(env->root() + QStringLiteral("/missing-folder/velmo.ini"));
    // When the folder does not exist the write cannot take place, and it raises ::Error.
    QVERIFY_THROWS_EXCEPTION(::Error, ini.writeInteger(QStringLiteral("Параметры"), QStringLiteral("Port"), 1));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
