// Whether a goods file's writer is done, as the system tells it: a file
// another process holds open for writing, and the probe itself never
// harming the program that makes it.

#include "GoodsFileRule.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

class TestGoodsFileRule : public QObject {
    Q_OBJECT
private slots:
    void writerInAnotherProcess_data();
    void writerInAnotherProcess();
    void writersOpeningDuringTheProbe();
};

void TestGoodsFileRule::writerInAnotherProcess_data()
{
    QTest::addColumn<QString>("redirect"); // how the shell opens the file
    QTest::addColumn<bool>("writing");

    QTest::newRow("appending") << ">>" << true;
    QTest::newRow("reading") << "<" << false;
}

void TestGoodsFileRule::writerInAnotherProcess()
{
    QFETCH(QString, redirect);
    QFETCH(bool, writing);
    QTemporaryDir dir;
    const QString path = dir.filePath("goods.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("##@@&&\r\n");
    file.close();
    QVERIFY(!goodsrule::OpenForWriting(path));

    QProcess holder;
    holder.start("sh", {"-c", QString("exec 3%1'%2'; echo open; exec sleep 5").arg(redirect, path)});
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(goodsrule::OpenForWriting(path), writing);
    holder.kill();
    holder.waitForFinished();
    QVERIFY(!goodsrule::OpenForWriting(path));
}

void TestGoodsFileRule::writersOpeningDuringTheProbe()
{
    // A writer that opens the file while the probe holds its lease breaks
    // the lease; the signal that brings must not end this program.
    QTemporaryDir dir;
    const QString path = dir.filePath("goods.txt");
    QFile(path).open(QIODevice::WriteOnly);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            QFile f(path);
            f.open(QIODevice::Append);
            f.write("x");
        }
    });
    QElapsedTimer clock;
    clock.start();
    int probes = 0;
    while (clock.elapsed() < 500) {
        goodsrule::OpenForWriting(path);
        ++probes;
    }
    stop = true;
    writer.join();
    QVERIFY(probes > 0);
}

QTEST_GUILESS_MAIN(TestGoodsFileRule)
#include "tst_goodsfilerule.moc"
