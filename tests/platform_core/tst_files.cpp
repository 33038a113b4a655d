/*
 * Tests files::nativePath, which maps a Windows path, local or UNC, onto a path of this system.
 * Host and share go under files::uncRoot(), backslashes become slashes, and each component is
 * matched against the entries of its folder in any letter case. Refused paths give an empty string
 * and, when asked for, a reason text. fileExists, moveFile, copyFile and deleteFile are tried with
 * names in other letter cases. FileListBox lists a folder's files by mask and reads them again
 * only on update(). Folder listings are kept between look-ups and are tested with and without
 * kernel change reports; a scope guard switches the reports back on after each such test.
 */
#include "FileListBox.h"
#include "Error.h"
#include "Files.h"
#include "FolderListing.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <unistd.h>

class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void nativePath_data();
    void nativePath();
    void letterCase_data();
    void letterCase();
    void everyComponent_data();
    void everyComponent();
    void refused_data();
    void refused();
    void listingSeesEveryChange_data();
    void listingSeesEveryChange();
    void listingFollowsMovesAndReplacement_data();
    void listingFollowsMovesAndReplacement();
    void letterCaseInFileOperations();
    void moveNeverReplaces();
    void copyAndDelete();
    void fileListBox();
    void fileListBoxMissingFolder();
    void fileListBoxLinks();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestFiles::nativePath_data()
{
    QTest::addColumn<QString>("windows");
    // The data rows create no files, so every component comes out as it was asked.
    QTest::addColumn<QString>("relativeToUncRoot"); // "-" for a local path result, "" for refused
    QTest::addColumn<QString>("local");

    QTest::newRow("share with folder") << "\\\\kassa1\\velmo\\velmo.mdb" << "kassa1/velmo/velmo.mdb" << "";
    QTest::newRow("share folder with backslash") << "\\\\kassa1\\velmo\\" << "kassa1/velmo/" << "";
    QTest::newRow("forward slashes") << "//kassa1/velmo/x" << "kassa1/velmo/x" << "";
    // The host must be a real name: an empty host or ".." would leave the UNC root.
    QTest::newRow("empty host refused") << "\\\\\\velmo\\x" << "" << "";
    QTest::newRow("dot-dot host refused") << "\\\\..\\velmo\\x" << "" << "";
    QTest::newRow("missing share refused") << "\\\\kassa1" << "" << "";
    QTest::newRow("dot-dot in the rest refused") << "\\\\kassa1\\velmo\\..\\..\\etc" << "" << "";
    // A path without two leading separators stays local; only its backslashes turn into slashes.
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
    // Goods.Tmp is written after goods.TMP yet is the one named, so "first listed" is not the
    // order of creation. Both such rows here fit the name that comes first by character code.
    QTest::newRow("two in other cases: first listed") << QStringList{"goods.TMP", "Goods.Tmp"} << "goods.tmp" << "Goods.Tmp";
    // An entry spelled exactly as asked wins over one that differs only in case.
    QTest::newRow("as written beside another case") << QStringList{"Goods.Tmp", "goods.tmp"} << "goods.tmp" << "goods.tmp";
    // With no entry matching in any case, the asked spelling is returned as it is.
    QTest::newRow("none: system's spelling") << QStringList{"goods.tmp.bak"} << "goods.tmp" << "goods.tmp";
    // Folders are matched as well: "Work" finds the folder ws/work made above.
    QTest::newRow("a folder") << QStringList{} << "Work" << "work";
}

void TestFiles::letterCase()
{
    QFETCH(QStringList, present);
    QFETCH(QString, asked);
    QFETCH(QString, named);
    const QString local = env->makeFolder(QStringLiteral("ws"));
    // The share \\kassa1\velmo resolves to unc/kassa1/velmo under the test root, which is where
    // files::uncRoot() lies in this environment.
    const QString share = env->makeFolder(QStringLiteral("unc/kassa1/velmo"));
    env->makeFolder(QStringLiteral("ws/work"));
    env->makeFolder(QStringLiteral("unc/kassa1/velmo/work"));
    for (const QString &name : present) {
        writeBytes(local + QLatin1Char('/') + name, name.toUtf8());
        writeBytes(share + QLatin1Char('/') + name, name.toUtf8());
    }
    // Each case is checked both on a local path with a backslash before the name and on the share,
    // which have the same entries.
    QCOMPARE(files::nativePath(local + QLatin1Char('\\') + asked), local + QLatin1Char('/') + named);
    QCOMPARE(files::nativePath(QStringLiteral("\\\\kassa1\\velmo\\") + asked), share + QLatin1Char('/') + named);
}

void TestFiles::everyComponent_data()
{
    QTest::addColumn<QStringList>("present"); // files under the test's root
    QTest::addColumn<QString>("asked");       // "@" stands for the test's root
    QTest::addColumn<QString>("named");       // under the test's root

    QTest::newRow("host and share")
        << QStringList{"unc/kassa11/velmo/velmo.mdb"} << "\\\\KASSA11\\VELMO\\velmo.mdb" << "unc/kassa11/velmo/velmo.mdb";
    QTest::newRow("host, share and file") << QStringList{"unc/kassa12/velmo/Velmo.mdb"} << "\\\\Kassa12\\velmo\\VELMO.MDB"
                                          << "unc/kassa12/velmo/Velmo.mdb";
    QTest::newRow("folders of a share") << QStringList{"unc/kassa1/velmo/Магазин/Касса/velmo.mdb"}
                                        << "\\\\kassa1\\velmo\\МАГАЗИН\\КАССА\\velmo.mdb"
                                        << "unc/kassa1/velmo/Магазин/Касса/velmo.mdb";
    QTest::newRow("folders of a local path") << QStringList{"ws/Магазин/Касса/velmo.mdb"} << "@\\WS\\МАГАЗИН\\касса\\velmo.mdb"
                                             << "ws/Магазин/Касса/velmo.mdb";
    QTest::newRow("share folder with its separator")
        << QStringList{"unc/kassa11/velmo/velmo.mdb"} << "\\\\KASSA11\\VELMO\\" << "unc/kassa11/velmo/";
    QTest::newRow("exact folder beside another case")
        << QStringList{"unc/kassa1/Velmo/a.txt", "unc/kassa1/velmo/b.txt"} << "\\\\kassa1\\velmo\\b.txt"
        << "unc/kassa1/velmo/b.txt";
    QTest::newRow("two folders in other cases: first listed")
        << QStringList{"unc/kassa1/velmo/b.txt", "unc/kassa1/Velmo/a.txt"} << "\\\\kassa1\\VELMO\\a.txt"
        << "unc/kassa1/Velmo/a.txt";
    // Once a folder is missing, it and every component after it are kept as they were written.
    QTest::newRow("missing folder: the rest as written")
        << QStringList{"unc/kassa11/velmo/velmo.mdb"} << "\\\\KASSA11\\velmo\\Новая\\Goods.txt"
        << "unc/kassa11/velmo/Новая/Goods.txt";
}

void TestFiles::everyComponent()
{
    QFETCH(QStringList, present);
    QFETCH(QString, asked);
    QFETCH(QString, named);
    for (const QString &file : present) {
        QVERIFY(QDir(env->root()).mkpath(QFileInfo(file).path()));
        writeBytes(env->root() + QLatin1Char('/') + file, "x");
    }
    // "@" becomes the test's root, which gives a local path.
    asked.replace(QLatin1Char('@'), env->root());
    QCOMPARE(files::nativePath(asked), env->root() + QLatin1Char('/') + named);
}

void TestFiles::refused_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("named"); // under the UNC root; empty when refused
    QTest::addColumn<QString>("reason"); // part of the refusal

    const QString out = QStringLiteral("ведёт по ссылке за пределы общей папки");
    const QString drive = QStringLiteral("с буквой диска");
    QTest::newRow("drive path") << "C:\\outside4\\velmo.mdb" << "" << drive;
    // The refusal quotes the path in «» with its slashes turned into backslashes, followed by the
    // reason.
    QTest::newRow("drive, forward slashes") << "d:/outside4/" << "" << "«d:\\outside4\\» " + drive;
    QTest::newRow("drive-relative") << "C:velmo.mdb" << "" << drive;
    QTest::newRow("file linked out") << "\\\\kassa1\\velmo\\velmo.mdb" << "" << out;
    QTest::newRow("file linked out, other case") << "\\\\KASSA1\\Velmo\\VELMO.MDB" << "" << out;
    // The link is refused even though its target does not exist.
    QTest::newRow("missing file linked out") << "\\\\kassa1\\velmo\\velmo.ini" << "" << out;
    QTest::newRow("folder linked out") << "\\\\kassa1\\velmo\\sub\\velmo.mdb" << "" << out;
    // The link points into kassa2, another share under the UNC root, and is still refused because
    // it leaves its own share.
    QTest::newRow("linked into another share") << "\\\\kassa1\\velmo\\next.mdb" << "" << out;
    // A link whose target stays inside the same share is allowed, and the path keeps the link's
    // own name.
    QTest::newRow("link inside the share") << "\\\\kassa1\\velmo\\inner.mdb" << "kassa1/velmo/inner.mdb" << "";
    // kassa2 itself is a link to a folder outside; a host or share that is a link at the UNC root
    // is accepted.
    QTest::newRow("host mounted elsewhere") << "\\\\kassa2\\velmo\\velmo.mdb" << "kassa2/velmo/velmo.mdb" << "";
    QTest::newRow("share mounted elsewhere") << "\\\\KASSA3\\VELMO\\velmo.mdb" << "kassa3/velmo/velmo.mdb" << "";
    QTest::newRow("share itself") << "\\\\kassa3\\velmo\\" << "kassa3/velmo/" << "";
}

void TestFiles::refused()
{
    QFETCH(QString, asked);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    const QString outside = env->makeFolder(QStringLiteral("outside"));
    writeBytes(outside + QStringLiteral("/velmo.mdb"), "theirs");
    env->makeFolder(QStringLiteral("outside/k2/velmo"));
    env->makeFolder(QStringLiteral("outside/k3"));
    writeBytes(outside + QStringLiteral("/k2/velmo/velmo.mdb"), "x");
    writeBytes(outside + QStringLiteral("/k3/velmo.mdb"), "x");
    const QString unc = files::uncRoot();
    const QString share = env->makeFolder(QStringLiteral("unc/kassa1/velmo"));
    writeBytes(share + QStringLiteral("/real.mdb"), "x");
    const auto link = [](const QString &target, const QString &at) {
        QVERIFY2(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0, qPrintable(at));
    };
    // "../../../" from unc/kassa1/velmo climbs to the test root, so this link reaches
    // outside/velmo.mdb.
    link(QStringLiteral("../../../outside/velmo.mdb"), share + QStringLiteral("/velmo.mdb"));
    // outside/velmo.ini is never written, so this link dangles.
    link(outside + QStringLiteral("/velmo.ini"), share + QStringLiteral("/velmo.ini"));
    link(outside, share + QStringLiteral("/sub"));
    link(QStringLiteral("../../kassa2/velmo/velmo.mdb"), share + QStringLiteral("/next.mdb"));
    link(QStringLiteral("real.mdb"), share + QStringLiteral("/inner.mdb"));
    link(outside + QStringLiteral("/k2"), unc + QStringLiteral("/kassa2"));
    env->makeFolder(QStringLiteral("unc/kassa3"));
    link(outside + QStringLiteral("/k3"), unc + QStringLiteral("/kassa3/velmo"));

    QString refusal;
    const QString got = files::nativePath(asked, &refusal);
    if (named.isEmpty()) {
        QVERIFY2(got.isEmpty(), qPrintable(got));
        // asked is changed in place here, which turns its slashes into backslashes, the form the
        // refusal quotes.
        QVERIFY2(refusal.contains(reason) && refusal.contains(QStringLiteral("«%1»").arg(asked.replace(QLatin1Char('/'), QLatin1Char('\\')))),
                 qPrintable(refusal));
        // Every refusal is one sentence ending in a period.
        QVERIFY(refusal.endsWith(QLatin1Char('.')));
    } else {
        QCOMPARE(got, unc + QLatin1Char('/') + named);
        // An accepted path leaves the refusal text empty.
        QVERIFY(refusal.isEmpty());
    }
}

// A folder's listing is kept between look-ups; a change right after a read,
// within the same tick of the file system's clock, must still be seen.
void TestFiles::listingSeesEveryChange_data()
{
    QTest::addColumn<bool>("reported"); // the kernel reports changes, else stamps alone
    QTest::addColumn<int>("settleMs");  // wait after each change before looking
    QTest::newRow("reported, at once") << true << 0;
    QTest::newRow("reported, after the folder settled") << true << 150;
    QTest::newRow("stamps, at once") << false << 0;
    QTest::newRow("stamps, after the folder settled") << false << 150;
}

void TestFiles::listingSeesEveryChange()
{
    QFETCH(bool, reported);
    QFETCH(int, settleMs);
    // Off means the listing is kept current by stamps alone.
    files::setKernelReports(reported);
    const auto back = qScopeGuard([] { files::setKernelReports(true); });
    const QString dir = env->makeFolder(QStringLiteral("many"));
    for (int i = 0; i < 300; ++i)
        writeBytes(dir + QStringLiteral("/f%1.dat").arg(i), "x");
    FileListBox list;
    // The mask is in upper case while the files are named with ".1c", so the mask matches in any
    // letter case.
    list.setMask(QStringLiteral("*.1C"));
    for (int round = 0; round < 20; ++round) {
        const QString name = QStringLiteral("Round%1.1c").arg(round);
        QTest::qWait(settleMs);
        // Before the file exists, the look-up gives back the asked spelling, and the folder's
        // listing is read and kept.
        QCOMPARE(files::nativePath(dir + QLatin1Char('\\') + name.toLower()), dir + QLatin1Char('/') + name.toLower());
        list.setDirectory(dir);
        list.update();
        QCOMPARE(list.count(), round);
        writeBytes(dir + QLatin1Char('/') + name, "x"); // no wait: may carry the stamp of the look-up's read
        // The file was written right after that read, yet the look-up must now give its real
        // spelling "Round…".
        QCOMPARE(files::nativePath(dir + QLatin1Char('\\') + name.toLower()), dir + QLatin1Char('/') + name);
        list.update();
        QCOMPARE(list.count(), round + 1);
        QVERIFY(list.items().contains(name));
    }
    QVERIFY(QFile::remove(dir + QStringLiteral("/Round0.1c")));
    list.update();
    // A removal must be noticed too: the list drops the name, and the look-up falls back to the
    // asked spelling.
    QVERIFY(!list.items().contains(QStringLiteral("Round0.1c")));
    QCOMPARE(files::nativePath(dir + QStringLiteral("\\round0.1c")), dir + QStringLiteral("/round0.1c"));
}

void TestFiles::listingFollowsMovesAndReplacement_data()
{
    QTest::addColumn<bool>("reported");
    QTest::newRow("reported") << true;
    QTest::newRow("stamps") << false;
}

// Names moved in and out, and the folder itself replaced under its path.
void TestFiles::listingFollowsMovesAndReplacement()
{
    QFETCH(bool, reported);
    files::setKernelReports(reported);
    const auto back = qScopeGuard([] { files::setKernelReports(true); });
    const QString dir = env->makeFolder(QStringLiteral("share"));
    const QString aside = env->makeFolder(QStringLiteral("aside"));
    writeBytes(dir + QStringLiteral("/Velmo.mdb"), "x");
    writeBytes(aside + QStringLiteral("/VELMO.INI"), "x");
    FileListBox list;
    list.setMask(QStringLiteral("velmo.*"));
    list.setDirectory(dir);
    QCOMPARE(list.items(), QStringList{QStringLiteral("Velmo.mdb")});
    // The look-up reads the folder while VELMO.INI is still elsewhere, so the asked spelling comes
    // back.
    QCOMPARE(files::nativePath(dir + QStringLiteral("\\velmo.ini")), dir + QStringLiteral("/velmo.ini"));

    QVERIFY(QFile::rename(aside + QStringLiteral("/VELMO.INI"), dir + QStringLiteral("/VELMO.INI")));
    QVERIFY(QFile::rename(dir + QStringLiteral("/Velmo.mdb"), aside + QStringLiteral("/Velmo.mdb")));
    // One file moved in and one moved out after that read: the kept listing must show both
    // changes.
    QCOMPARE(files::nativePath(dir + QStringLiteral("\\velmo.ini")), dir + QStringLiteral("/VELMO.INI"));
    QCOMPARE(files::nativePath(dir + QStringLiteral("\\velmo.mdb")), dir + QStringLiteral("/velmo.mdb"));
    list.update();
    QCOMPARE(list.items(), QStringList{QStringLiteral("VELMO.INI")});

    // Another folder under the same path: its own names.
    QVERIFY(QDir(env->root()).rename(QStringLiteral("share"), QStringLiteral("old")));
    QVERIFY(QDir(env->root()).rename(QStringLiteral("aside"), QStringLiteral("share")));
    // The look-up and the list both read the new folder's entries rather than the listing kept for
    // the old one.
    QCOMPARE(files::nativePath(dir + QStringLiteral("\\VELMO.MDB")), dir + QStringLiteral("/Velmo.mdb"));
    list.update();
    QCOMPARE(list.items(), QStringList{QStringLiteral("Velmo.mdb")});
}

void TestFiles::letterCaseInFileOperations()
{
    const QString dir = env->makeFolder(QStringLiteral("work"));
    writeBytes(dir + QStringLiteral("/Goods.Tmp"), "old");
    writeBytes(dir + QStringLiteral("/A.1C"), "new");
    QVERIFY(files::fileExists(dir + QStringLiteral("\\goods.tmp")));
    // The target exists as Goods.Tmp, so both the move and the copy with true are refused, and its
    // content stays "old".
    QVERIFY(!files::moveFile(dir + QStringLiteral("\\a.1c"), dir + QStringLiteral("\\goods.tmp"))); // never replaces
    QVERIFY(!files::copyFile(dir + QStringLiteral("\\a.1c"), dir + QStringLiteral("\\goods.tmp"), true));
    QCOMPARE(readBytes(dir + QStringLiteral("/Goods.Tmp")), QByteArray("old"));
    QVERIFY(files::deleteFile(dir + QStringLiteral("\\goods.tmp")));
    QVERIFY(files::moveFile(dir + QStringLiteral("\\a.1c"), dir + QStringLiteral("\\goods.tmp")));
    // The moved file takes the target's spelling as asked, because no entry of another case
    // remains.
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("goods.tmp")});
    QCOMPARE(readBytes(dir + QStringLiteral("/goods.tmp")), QByteArray("new"));
}

void TestFiles::moveNeverReplaces()
{
    const QString a = env->root() + QStringLiteral("/a.1c"), b = env->root() + QStringLiteral("/goods.tmp");
    writeBytes(a, "new");
    writeBytes(b, "old");
    // Moving onto an existing file fails and leaves both files as they were.
    QVERIFY(!files::moveFile(a, b));
    QCOMPARE(readBytes(b), QByteArray("old"));
    QVERIFY(QFile::exists(a));
    QVERIFY(QFile::remove(b));
    QVERIFY(files::moveFile(a, b));
    QCOMPARE(readBytes(b), QByteArray("new"));
    QVERIFY(!QFile::exists(a));
    // With the source gone, the move fails.
    QVERIFY(!files::moveFile(a, b)); // source gone
}

void TestFiles::copyAndDelete()
{
    const QString a = env->root() + QStringLiteral("/velmo.ini"), b = env->root() + QStringLiteral("/copy.ini");
    writeBytes(a, "one");
    QVERIFY(files::copyFile(a, b, true));
    writeBytes(a, "two");
    // With true, a copy onto an existing file fails and leaves it unchanged; with false, the copy
    // below replaces it.
    QVERIFY(!files::copyFile(a, b, true));
    QCOMPARE(readBytes(b), QByteArray("one"));
    QVERIFY(files::copyFile(a, b, false));
    QCOMPARE(readBytes(b), QByteArray("two"));
    QVERIFY(files::deleteFile(b));
    // Deleting a file that is already gone returns false.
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
    // The hidden file, the non-matching name and the folder named like the mask are all left out.
    QCOMPARE(list.items(), QStringList({QStringLiteral("A.1C"), QStringLiteral("b.1c")}));
    writeBytes(dir + QStringLiteral("/a0.1c"), "x");
    // A file added later is not seen until update().
    QCOMPARE(list.count(), 2); // read only when asked
    list.update();
    QCOMPARE(list.items(), QStringList({QStringLiteral("A.1C"), QStringLiteral("a0.1c"), QStringLiteral("b.1c")}));
}

void TestFiles::fileListBoxMissingFolder()
{
    FileListBox list;
    // A missing folder throws ::Error, and the list stays empty.
    QVERIFY_THROWS_EXCEPTION(::Error, list.setDirectory(env->root() + QStringLiteral("/none")));
    QCOMPARE(list.count(), 0);
}

// Ordinary files by name; a link counts as what it leads to.
void TestFiles::fileListBoxLinks()
{
    const QString dir = env->makeFolder(QStringLiteral("work"));
    env->makeFolder(QStringLiteral("work/folder"));
    writeBytes(dir + QStringLiteral("/real.1c"), "x");
    QVERIFY(::symlink("real.1c", QFile::encodeName(dir + QStringLiteral("/file.1c")).constData()) == 0);
    QVERIFY(::symlink("folder", QFile::encodeName(dir + QStringLiteral("/dir.1c")).constData()) == 0);
    QVERIFY(::symlink("none", QFile::encodeName(dir + QStringLiteral("/dangling.1c")).constData()) == 0);
    FileListBox list;
    list.setMask(QStringLiteral("*.1c"));
    list.setDirectory(dir);
    // The link to a file is listed; the link to a folder and the dangling link are not.
    QCOMPARE(list.items(), QStringList({QStringLiteral("file.1c"), QStringLiteral("real.1c")}));
    writeBytes(dir + QStringLiteral("/none"), "x"); // the folder changes, the link's target appears
    list.update();
    // Once the dangling link's target appears, the link counts as a file and is listed after
    // update().
    QCOMPARE(list.items(), QStringList({QStringLiteral("dangling.1c"), QStringLiteral("file.1c"), QStringLiteral("real.1c")}));
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
