// Workstation folders as settings copied from Windows name them: any letter
// case in every component, links inside a share, drive letters.

#include "UploadWorld.h"

#include "CodePage.h"
#include "CommandListener.h"
#include "GoodsLine.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

namespace {

bool link(const QString &target, const QString &at)
{
    QDir().mkpath(QFileInfo(at).path());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// The messages of the log naming a refused path.
QStringList refusals(const UploadWorld &w)
{
    QStringList out;
    for (const QString &m : w.logMessages())
        if (m.startsWith(QStringLiteral("Путь «")))
            out << m;
    return out;
}

} // namespace

class TestWorkstationPaths : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { requireIsolatedNetwork(); }
    void cleanup() { QDir::setCurrent(QStringLiteral("/")); }
    void upload_data();
    void upload();
    void distributionLeavesLinkedFilesAlone_data();
    void distributionLeavesLinkedFilesAlone();
};

void TestWorkstationPaths::upload_data()
{
    QTest::addColumn<QString>("place");   // where the folder lies, under the test's root
    QTest::addColumn<QString>("mount");   // an administrator's link to it, or empty
    QTest::addColumn<bool>("linkedOut");  // velmo.mdb a link to a database outside the share
    QTest::addColumn<QString>("address"); // "Адрес0", "@" for the test's root
    QTest::addColumn<QString>("refusal"); // the log line's part naming it; empty: uploaded

    QTest::newRow("host and share in another case") << "unc/kassa11/velmo" << "" << false << "\\\\KASSA11\\VELMO\\" << "";
    QTest::newRow("folders of a share in another case")
        << "unc/kassa1/velmo/Магазин/Касса" << "" << false << "\\\\kassa1\\velmo\\МАГАЗИН\\КАССА\\" << "";
    QTest::newRow("local folders in another case") << "shops/Магазин/Касса" << "" << false << "@\\SHOPS\\МАГАЗИН\\касса" << "";
    QTest::newRow("share mounted elsewhere") << "mounts/k4" << "unc/kassa4/velmo" << false << "\\\\Kassa4\\Velmo\\" << "";
    QTest::newRow("database linked out of the share")
        << "unc/kassa3/velmo" << "" << true << "\\\\kassa3\\velmo\\"
        << "«\\\\kassa3\\velmo\\velmo.mdb» ведёт по ссылке за пределы общей папки.";
    QTest::newRow("drive letter") << "C:/outside4" << "" << false << "C:\\outside4\\"
                                  << "«C:\\outside4\\» с буквой диска здесь не поддерживается.";
}

// The register's lines are uploaded wherever Windows would find them, and
// never through a path that leaves the share or names a drive.
void TestWorkstationPaths::upload()
{
    QFETCH(QString, place);
    QFETCH(QString, mount);
    QFETCH(bool, linkedOut);
    QFETCH(QString, address);
    QFETCH(QString, refusal);

    UploadWorld w(0);
    w.addStation(0);
    w.addLines(0, {UploadWorld::line(QDate(2010, 3, 15), QStringLiteral("1"), 1, 1)});
    // The folder moved to its place; the world reads it through a link.
    const QString root = w.env.root();
    const QString real = root + QLatin1Char('/') + place;
    QVERIFY(QDir().mkpath(QFileInfo(real).path()));
    QVERIFY(QDir().rename(w.stationFolder(0), real));
    QVERIFY(link(real, w.stationFolder(0)));
    if (!mount.isEmpty())
        QVERIFY(link(real, root + QLatin1Char('/') + mount));
    if (linkedOut) {
        QVERIFY(QDir().mkpath(root + QStringLiteral("/outside")));
        QVERIFY(QDir().rename(real + QStringLiteral("/velmo.mdb"), root + QStringLiteral("/outside/velmo.mdb")));
        QVERIFY(link(root + QStringLiteral("/outside/velmo.mdb"), real + QStringLiteral("/velmo.mdb")));
    }
    w.set(QStringLiteral("Адрес0"), QString(address).replace(QLatin1Char('@'), root));
    QDir::setCurrent(root); // where a drive path would have been taken from

    w.upload();
    w.upload(); // told once

    QCOMPARE(w.marked(0), refusal.isEmpty() ? QList<qint64>{1} : QList<qint64>{});
    QCOMPARE(refusals(w), refusal.isEmpty() ? QStringList{} : QStringList{QStringLiteral("Путь ") + refusal});
    QVERIFY(w.env.messageBoxes().isEmpty());
}

void TestWorkstationPaths::distributionLeavesLinkedFilesAlone_data()
{
    QTest::addColumn<QString>("name"); // the share's file linked to one outside
    QTest::addColumn<bool>("passedOver"); // no command reaches the workstation
    QTest::newRow("velmo.ini") << "velmo.ini" << true;
    QTest::newRow("goods-import.log") << "goods-import.log" << false;
}

// The goods library neither writes the outside velmo.ini nor overwrites the
// outside log; the workstation is never left blocked.
void TestWorkstationPaths::distributionLeavesLinkedFilesAlone()
{
    QFETCH(QString, name);
    QFETCH(bool, passedOver);

    UploadWorld w(0);
    w.addStation(0);
    w.set(QStringLiteral("Имя0"), QStringLiteral("KASSA0"));
    const QString root = w.env.root();
    const QString share = root + QStringLiteral("/unc/kassa1/velmo");
    QVERIFY(QDir().mkpath(QFileInfo(share).path()));
    QVERIFY(QDir().rename(w.stationFolder(0), share));
    w.set(QStringLiteral("Адрес0"), QStringLiteral("\\\\kassa1\\velmo\\"));
    const QString outside = root + QStringLiteral("/outside/") + name;
    QVERIFY(QDir().mkpath(root + QStringLiteral("/outside")));
    const QByteArray theirs = "[Параметры]\r\nPort=15000\r\nОчисткаПередЗагрузкой=1\r\n";
    writeBytes(outside, theirs);
    QFile::remove(share + QLatin1Char('/') + name);
    QVERIFY(link(outside, share + QLatin1Char('/') + name));
    writeBytes(w.workDir + QStringLiteral("goods.tmp"),
               goodsfile::FileBytes({QStringLiteral("##@@&&"), QStringLiteral("#"),
                                     goodsfile::GoodsLine(QStringLiteral("42"), QString(), QStringLiteral("Чай"),
                                                          QStringLiteral("Чай"), 12.5, goodsfile::Kind(0))}));
    station::CommandListener listener(QStringLiteral("KASSA0"));
    listener.listen(14544);

    w.form->UpdSprKKMClick();
    w.form->Timer1->stop();
    if (!passedOver)
        QVERIFY(listener.waitForDatagrams(3, 3000));
    QTest::qWait(100);

    QCOMPARE(readBytes(outside), theirs);
    QCOMPARE(station::goods(share).size(), 0);
    const QString named = QStringLiteral("«\\\\kassa1\\velmo\\%1» ведёт по ссылке за пределы общей папки").arg(name);
    QStringList told;
    for (const QString &m : w.logMessages())
        if (m.contains(named))
            told << m;
    QCOMPARE(told.size(), 1);
    QCOMPARE(listener.words(QStringLiteral("KASSA0")),
             passedOver ? QStringList{} : (QStringList{"Stop", "UpdateDB", "Start"}));
    QVERIFY(w.env.messageBoxes().isEmpty());
}

QTEST_MAIN(TestWorkstationPaths)
#include "tst_workstation_paths.moc"
