#include "FileListBox.h"
#include "Error.h"
#include "Files.h"
#include "TestSupport.h"

#include <QFile>
#include <QtTest>

class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void nativePath_data();
    void nativePath();
    void letterCase_data();
    void letterCase();
    void letterCaseInFileOperations();
    void moveNeverReplaces();
    void copyAndDelete();
    void fileListBox();
    void fileListBoxMissingFolder();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestFiles::nativePath_data()
{
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("relativeToUncRoot"); // "-" for a local path result, "" for refused
    QTest::addColumn<QString>("local");

    QTest::newRow("share with folder") << "\\\\kassa1\\velmo\\velmo.mdb" << "kassa1/velmo/velmo.mdb" << "";
    QTest::newRow("share folder with backslash") << "\\\\kassa1\\velmo\\" << "kassa1/velmo/" << "";
    QTest::newRow("forward slashes") << "//kassa1/velmo/x" << "kassa1/velmo/x" << "";
    QTest::newRow("empty host refused") << "\\\\\\velmo\\x" << "" << "";
    QTest::newRow("dot-dot host refused") << "\\\\..\\velmo\\x" << "" << "";
    QTest::newRow("missing share refused") << "\\\\kassa1" << "" << "";
    QTest::newRow("dot-dot in the rest refused") << "\\\\kassa1\\velmo\\..\\..\\etc" << "" << "";
    QTest::newRow("local with backslashes") << "/srv/ws1\\velmo.mdb" << "-" << "/srv/ws1/velmo.mdb";
    // Windows opens every path with two leading separators of either kind as UNC.
    QTest::newRow("backslash then slash") << "\\/kassa1\\velmo\\x" << "kassa1/velmo/x" << "";
    QTest::newRow("slash then backslash") << "/\\kassa1/velmo/x" << "kassa1/velmo/x" << "";
    QTest::newRow("mixed, dot-dot host refused") << "\\/..\\velmo\\x" << "" << "";
    QTest::newRow("mixed, dot-dot in the rest refused") << "/\\kassa1\\velmo\\..\\..\\etc" << "" << "";
    QTest::newRow("long-path UNC prefix") << "\\\\?\\UNC\\kassa1\\velmo\\x" << "kassa1/velmo/x" << "";
    QTest::newRow("long-path drive refused") << "\\\\?\\C:\\velmo\\x" << "" << "";
    QTest::newRow("device path refused") << "\\\\.\\pipe\\x" << "" << "";
}

void TestFiles::nativePath()
{
    QFETCH(QString, windows);
    QFETCH(QString, relativeToUncRoot);
    QFETCH(QString, local);
    const QString got = files::nativePath(windows);
    if (relativeToUncRoot == QLatin1String("-"))
        QCOMPARE(got, local);
    else if (relativeToUncRoot.isEmpty())
        QVERIFY2(got.isEmpty(), qPrintable(got));
    else
        QCOMPARE(got, files::uncRoot() + QLatin1Char('/') + relativeToUncRoot);
}

void TestFiles::letterCase_data()
{
    QTest::addColumn<QStringList>("present"); // files of the folder
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("named"); // the name nativePath gives

    QTest::newRow("as written") << QStringList{"velmo.mdb"} << "velmo.mdb" << "velmo.mdb";
    QTest::newRow("other case") << QStringList{"Velmo.mdb"} << "velmo.mdb" << "Velmo.mdb";
    QTest::newRow("upper case") << QStringList{"VELMO.INI"} << "velmo.ini" << "VELMO.INI";
    QTest::newRow("Cyrillic") << QStringList{"ОТЧЁТ.txt"} << "отчёт.TXT" << "ОТЧЁТ.txt";
    QTest::newRow("two in other cases: first listed") << QStringList{"goods.TMP", "Goods.Tmp"} << "goods.tmp" << "Goods.Tmp";
    QTest::newRow("as written beside another case") << QStringList{"Goods.Tmp", "goods.tmp"} << "goods.tmp" << "goods.tmp";
    QTest::newRow("none: system's spelling") << QStringList{"goods.tmp.bak"} << "goods.tmp" << "goods.tmp";
    QTest::newRow("a folder") << QStringList{} << "Work" << "work";
}

void TestFiles::letterCase()
{
    QFETCH(QStringList, present);
    QFETCH(QString, asked);
    QFETCH(QString, named);
    const QString local = env->makeFolder(QStringLiteral("ws"));
    const QString share = env->makeFolder(QStringLiteral("unc/kassa1/velmo"));
    env->makeFolder(QStringLiteral("ws/work"));
    env->makeFolder(QStringLiteral("unc/kassa1/velmo/work"));
    for (const QString &name : present) {
        writeBytes(local + QLatin1Char('/') + name, name.toUtf8());
        writeBytes(share + QLatin1Char('/') + name, name.toUtf8());
    }
    QCOMPARE(files::nativePath(local + QLatin1Char('\\') + asked), local + QLatin1Char('/') + named);
    QCOMPARE(files::nativePath(QStringLiteral("\\\\kassa1\\velmo\\") + asked), share + QLatin1Char('/') + named);
}

void TestFiles::letterCaseInFileOperations()
{
    const QString dir = env->makeFolder(QStringLiteral("work"));
    writeBytes(dir + QStringLiteral("/Goods.Tmp"), "old");
    writeBytes(dir + QStringLiteral("/A.1C"), "new");
    QVERIFY(files::fileExists(dir + QStringLiteral("\\goods.tmp")));
    QVERIFY(!files::moveFile(dir + QStringLiteral("\\a.1c"), dir + QStringLiteral("\\goods.tmp"))); // never replaces
    QVERIFY(!files::copyFile(dir + QStringLiteral("\\a.1c"), dir + QStringLiteral("\\goods.tmp"), true));
    QCOMPARE(readBytes(dir + QStringLiteral("/Goods.Tmp")), QByteArray("old"));
    QVERIFY(files::deleteFile(dir + QStringLiteral("\\goods.tmp")));
    QVERIFY(files::moveFile(dir + QStringLiteral("\\a.1c"), dir + QStringLiteral("\\goods.tmp")));
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("goods.tmp")});
    QCOMPARE(readBytes(dir + QStringLiteral("/goods.tmp")), QByteArray("new"));
}

void TestFiles::moveNeverReplaces()
{
    const QString a = env->root() + QStringLiteral("/a.1c"), b = env->root() + QStringLiteral("/goods.tmp");
    writeBytes(a, "new");
    writeBytes(b, "old");
    QVERIFY(!files::moveFile(a, b));
    QCOMPARE(readBytes(b), QByteArray("old"));
    QVERIFY(QFile::exists(a));
    QVERIFY(QFile::remove(b));
    QVERIFY(files::moveFile(a, b));
    QCOMPARE(readBytes(b), QByteArray("new"));
    QVERIFY(!QFile::exists(a));
    QVERIFY(!files::moveFile(a, b)); // source gone
}

void TestFiles::copyAndDelete()
{
    const QString a = env->root() + QStringLiteral("/velmo.ini"), b = env->root() + QStringLiteral("/copy.ini");
    writeBytes(a, "one");
    QVERIFY(files::copyFile(a, b, true));
    writeBytes(a, "two");
    QVERIFY(!files::copyFile(a, b, true));
    QCOMPARE(readBytes(b), QByteArray("one"));
    QVERIFY(files::copyFile(a, b, false));
    QCOMPARE(readBytes(b), QByteArray("two"));
    QVERIFY(files::deleteFile(b));
    QVERIFY(!files::deleteFile(b));
}

void TestFiles::fileListBox()
{
    const QString dir = env->makeFolder(QStringLiteral("work"));
    writeBytes(dir + QStringLiteral("/b.1c"), "x");
    writeBytes(dir + QStringLiteral("/A.1C"), "x");
    writeBytes(dir + QStringLiteral("/.hidden.1c"), "x");
    writeBytes(dir + QStringLiteral("/goods.tmp"), "x");
    QDir(dir).mkpath(QStringLiteral("folder.1c"));
    FileListBox list;
    list.setMask(QStringLiteral("*.1c"));
    list.setDirectory(dir);
    QCOMPARE(list.items(), QStringList({QStringLiteral("A.1C"), QStringLiteral("b.1c")}));
    writeBytes(dir + QStringLiteral("/a0.1c"), "x");
    QCOMPARE(list.count(), 2); // read only when asked
    list.update();
    QCOMPARE(list.items(), QStringList({QStringLiteral("A.1C"), QStringLiteral("a0.1c"), QStringLiteral("b.1c")}));
}

void TestFiles::fileListBoxMissingFolder()
{
    FileListBox list;
    QVERIFY_THROWS_EXCEPTION(::Error, list.setDirectory(env->root() + QStringLiteral("/none")));
    QCOMPARE(list.count(), 0);
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
