#include "SingleInstance.h"
#include "TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void secondStartFindsFirst_data();
    void secondStartFindsFirst();
    void nobodyRunning();
    void leftoverOfACrashedInstance();
    void nextStartAfterTheFirstEnded();

private:
    QTemporaryDir m_runtime;
};

void SingleInstanceTest::initTestCase()
{
    requireIsolatedNetwork();
    QVERIFY(m_runtime.isValid());
    // The sockets of this test live in a folder of its own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void SingleInstanceTest::secondStartFindsFirst_data()
{
    QTest::addColumn<QString>("secondClass");
    QTest::addColumn<QString>("secondTitle");
    QTest::addColumn<bool>("found");
    // The terminal server's window has the same class and another title: the
    // title decides.
    QTest::newRow("same class and title") << QStringLiteral("TForm1") << QStringLiteral("Velmo Server 1С") << true;
    QTest::newRow("other title") << QStringLiteral("TForm1") << QStringLiteral("Velmo Server Terminal") << false;
    QTest::newRow("Latin C in the title") << QStringLiteral("TForm1") << QStringLiteral("Velmo Server 1C") << false;
    QTest::newRow("other class") << QStringLiteral("TWork") << QStringLiteral("Velmo Server 1С") << false;
}

void SingleInstanceTest::secondStartFindsFirst()
{
    QFETCH(QString, secondClass);
    QFETCH(QString, secondTitle);
    QFETCH(bool, found);
    SingleInstance first(QStringLiteral("TForm1"), QStringLiteral("Velmo Server 1С"));
    QVERIFY(!first.activateRunning());
    QVERIFY(first.listen());
    QSignalSpy asked(&first, &SingleInstance::activateRequested);

    SingleInstance second(secondClass, secondTitle);
    QCOMPARE(second.activateRunning(), found);
    if (found)
        QVERIFY(asked.wait(2000));
    else
        QVERIFY(!asked.wait(200));
}

void SingleInstanceTest::nobodyRunning()
{
    SingleInstance lone(QStringLiteral("TForm1"), QStringLiteral("nobody here"));
    QVERIFY(!lone.activateRunning());
}

void SingleInstanceTest::leftoverOfACrashedInstance()
{
    // A crashed instance leaves its socket file behind, and nobody answers
    // on it: the next start takes the name over.
    SingleInstance next(QStringLiteral("TForm1"), QStringLiteral("crashed"));
    QVERIFY(next.serverName().startsWith(m_runtime.path()));
    QFile stale(next.serverName());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    QVERIFY(!next.activateRunning());
    QVERIFY(next.listen());
    QSignalSpy asked(&next, &SingleInstance::activateRequested);
    SingleInstance second(QStringLiteral("TForm1"), QStringLiteral("crashed"));
    QVERIFY(second.activateRunning());
    QVERIFY(asked.wait(2000));
}

void SingleInstanceTest::nextStartAfterTheFirstEnded()
{
    {
        SingleInstance first(QStringLiteral("TForm1"), QStringLiteral("ended"));
        QVERIFY(first.listen());
    }
    SingleInstance next(QStringLiteral("TForm1"), QStringLiteral("ended"));
    QVERIFY(!next.activateRunning());
    QVERIFY(next.listen());
}

QTEST_GUILESS_MAIN(SingleInstanceTest)

#include "tst_singleinstance.moc"
