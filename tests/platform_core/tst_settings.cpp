#include "CodePage.h"
#include "Error.h"
#include "IniFile.h"
#include "RegIni.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QtTest>
#include <thread>

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void regIniCreatesKey();
    void regIniReads_data();
    void regIniReads();
    void regIniWritesAsStored();
    void regIniConcurrentWriters();
    void regIniInvalidTextKeptAside();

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
    QTest::newRow("zero reads false") << QByteArray("v=0") << "0" << 0 << false;
    QTest::newRow("negative") << QByteArray("v=-3") << "-3" << -3 << true;
    QTest::newRow("not a number") << QByteArray("v=abc") << "abc" << 7 << true;
    QTest::newRow("empty value stays empty") << QByteArray("v=") << "" << 7 << true;
    QTest::newRow("hex after $") << QByteArray("v=$10") << "$10" << 16 << true;
    QTest::newRow("cyrillic unescaped") << QByteArray("v=Торговля") << "Торговля" << 7 << true;
    QTest::newRow("name ignores letter case") << QByteArray("V=5") << "5" << 5 << true;
}

void TestSettings::regIniReads()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, asString);
    QFETCH(int, asInteger);
    QFETCH(bool, asBool);
    RegIni reg;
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
    reg.writeString(QStringLiteral("Server"), QStringLiteral("1С"), QStringLiteral("4"));
    reg.writeBool(QStringLiteral("Server"), QStringLiteral("log"), true);
    reg.writeInteger(QStringLiteral("АРМ"), QStringLiteral("Port"), 80080);
    reg.writeString(QStringLiteral("АРМ"), QStringLiteral("ИмпортПуть"), QStringLiteral("\\\\host\\share\\"));
    reg.writeBool(QStringLiteral("Server"), QStringLiteral("log"), false); // replaced in place
    const QString text = QString::fromUtf8(readBytes(reg.fileName()));
    QCOMPARE(text, QStringLiteral("[Server]\n1С=4\nlog=0\n\n[АРМ]\nPort=80080\nИмпортПуть=\\\\host\\share\\\n\n"));
    // "1С" with a Cyrillic letter is not "1C" with a Latin one.
    QCOMPARE(reg.readInteger(QStringLiteral("Server"), QStringLiteral("1C"), -1), -1);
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
    QCOMPARE(reg.valueNames(QStringLiteral("Server")).size(), 80);
}

void TestSettings::regIniInvalidTextKeptAside()
{
    RegIni reg;
    writeBytes(reg.fileName(), QByteArray("[Server]\nlogin=\xff\xfe\nKKMcount=2\n"));
    QCOMPARE(reg.readInteger(QStringLiteral("Server"), QStringLiteral("KKMcount"), 0), 2);
    reg.writeString(QStringLiteral("Server"), QStringLiteral("pas"), QStringLiteral("x"));
    QCOMPARE(reg.readInteger(QStringLiteral("Server"), QStringLiteral("KKMcount"), 0), 2);
    const QStringList kept = QDir(QFileInfo(reg.fileName()).absolutePath())
                                 .entryList({QStringLiteral("Velmo.conf.invalid-*")});
    QCOMPARE(kept.size(), 1);
}

void TestSettings::iniReads_data()
{
    QTest::addColumn<QByteArray>("content"); // Windows-1251 bytes
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("clear");

    const QByteArray section = cp1251::encode(QStringLiteral("[Параметры]\r\n"));
    const QByteArray clearKey = cp1251::encode(QStringLiteral("ОчисткаПередЗагрузкой"));
    QTest::newRow("no file content") << QByteArray() << 80080 << false;
    QTest::newRow("decimal") << section + "Port=14544\r\n" + clearKey + "=1\r\n" << 14544 << true;
    QTest::newRow("hex 0x") << section + "Port=0x1F90\r\n" << 8080 << false;
    QTest::newRow("hex $") << section + "Port=$1F90\r\n" << 8080 << false;
    QTest::newRow("names ignore case") << cp1251::encode(QStringLiteral("[параметры]\r\nPORT=70000\r\n")) << 70000 << false;
    QTest::newRow("not a number") << section + "Port=abc\r\n" + clearKey + "=yes\r\n" << 80080 << false;
    QTest::newRow("other section") << QByteArray("[Other]\r\nPort=1\r\n") << 80080 << false;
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
    IniFile(path).writeBool(QStringLiteral("Параметры"), QStringLiteral("ОчисткаПередЗагрузкой"), false);
    QCOMPARE(readBytes(path), cp1251::encode(QStringLiteral("[Параметры]\r\nОчисткаПередЗагрузкой=0\r\n")));
}

void TestSettings::iniWriteFailureRaises()
{
    IniFile ini(env->root() + QStringLiteral("/missing-folder/velmo.ini"));
    QVERIFY_THROWS_EXCEPTION(::Error, ini.writeInteger(QStringLiteral("Параметры"), QStringLiteral("Port"), 1));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
