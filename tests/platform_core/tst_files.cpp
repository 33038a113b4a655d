#include "FileListBox.h"
#include "Error.h"
#include "Files.h"
#include "TestSupport.h"

#include <QFile>
#include <QtTest>

namespace {
void touch(const QString &path, const QByteArray &content = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void nativePath_data();
    void nativePath();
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

void TestFiles::moveNeverReplaces()
{
    const QString a = env->root() + QStringLiteral("/a.1c"), b = env->root() + QStringLiteral("/goods.tmp");
    touch(a, "new");
    touch(b, "old");
    QVERIFY(!files::moveFile(a, b));
    QCOMPARE(contentOf(b), QByteArray("old"));
    QVERIFY(QFile::exists(a));
    QVERIFY(QFile::remove(b));
    QVERIFY(files::moveFile(a, b));
    QCOMPARE(contentOf(b), QByteArray("new"));
    QVERIFY(!QFile::exists(a));
    QVERIFY(!files::moveFile(a, b)); // source gone
}

void TestFiles::copyAndDelete()
{
    const QString a = env->root() + QStringLiteral("/velmo.ini"), b = env->root() + QStringLiteral("/copy.ini");
    touch(a, "one");
    QVERIFY(files::copyFile(a, b, true));
    touch(a, "two");
    QVERIFY(!files::copyFile(a, b, true));
    QCOMPARE(contentOf(b), QByteArray("one"));
    QVERIFY(files::copyFile(a, b, false));
    QCOMPARE(contentOf(b), QByteArray("two"));
    QVERIFY(files::deleteFile(b));
    QVERIFY(!files::deleteFile(b));
}

void TestFiles::fileListBox()
{
    const QString dir = env->makeFolder(QStringLiteral("work"));
    touch(dir + QStringLiteral("/b.1c"));
    touch(dir + QStringLiteral("/A.1C"));
    touch(dir + QStringLiteral("/.hidden.1c"));
    touch(dir + QStringLiteral("/goods.tmp"));
    QDir(dir).mkpath(QStringLiteral("folder.1c"));
    FileListBox list;
    list.setMask(QStringLiteral("*.1c"));
    list.setDirectory(dir);
    QCOMPARE(list.items(), QStringList({QStringLiteral("A.1C"), QStringLiteral("b.1c")}));
    touch(dir + QStringLiteral("/a0.1c"));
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
