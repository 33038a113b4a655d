/*
 * Exercises the ado::Connection, ado::Query and ado::Command layer against workstation databases
 * made by the station helpers in a fresh TestEnvironment. Each test builds a connection string
 * with WorkstationDbConnection for a folder and opens the connection. It then runs queries or
 * commands whose values are bound by position to the '?' marks in their text. Failures reach the
 * tests as ado::DbError exceptions, whose messages and timing are checked. Queries and commands
 * keep their text across a close and reopen of their connection, and one test compares rows with
 * what QSqlQuery reads on c.database().
 */
#include "AdoDb.h"
#include "Regional.h"
#include "StationFolder.h"
#include "TestSupport.h"
#include "Workstation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

class TestAdoDb : public QObject {
    Q_OBJECT
private slots:
    // env is rebuilt before each test function, and before each of its data rows, and released
    // after it.
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void connectionTextElements();
    void openFailures_data();
    void openFailures();
    void databaseInAnyLetterCase_data();
    void databaseInAnyLetterCase();
    void dateMatchedAsRegionalText();
    void valuesTravelAsParameters();
    void closedConnectionRefusesStatements();
    void commandValuesStoredAsBound_data();
    void commandValuesStoredAsBound();
    void commandRunsOnTheDatabaseOpenNow();
    void queryValuesAsTheDriverGivesThem_data();
    void queryValuesAsTheDriverGivesThem();
    void lockOfAnotherProgram_data();
    void lockOfAnotherProgram();

private:
    // The trailing slash lets callers append "velmo.mdb" directly, as in dir + "velmo.mdb".
    QString folder(const QString &name) const { return env->makeFolder(name) + QLatin1Char('/'); }
    void openWithScratchTable(ado::Connection &c);
    std::unique_ptr<TestEnvironment> env;
};

void TestAdoDb::connectionTextElements()
{
    const QString text = WorkstationDbConnection(QStringLiteral("\\\\kassa1\\velmo\\"), QStringLiteral("s3cret"));
    // Data Source is the folder given with velmo.mdb appended.
    QCOMPARE(ado::Connection::element(text, QStringLiteral("Data Source")), QStringLiteral("\\\\kassa1\\velmo\\velmo.mdb"));
    QCOMPARE(ado::Connection::element(text, QStringLiteral("Provider")), QStringLiteral("MSDataShape.1"));
    QCOMPARE(ado::Connection::element(text, QStringLiteral("Extended Properties")),
             QStringLiteral("Jet OLEDB:Database Password=\"s3cret\""));
    // "Provider" and "data provider" give different values, so element does not take a key that
    // merely ends with the name asked.
    QCOMPARE(ado::Connection::element(text, QStringLiteral("data provider")), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
}

void TestAdoDb::openFailures_data()
{
    // An empty row means the file is never written, so the open meets a missing file rather than
    // an empty one.
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("not a database") << QByteArray("this is a text file, not a database, long enough to be read.");
}

void TestAdoDb::openFailures()
{
    QFETCH(QByteArray, content);
    const QString dir = folder(QStringLiteral("ws"));
    if (!content.isEmpty()) {
        QFile f(dir + QStringLiteral("velmo.mdb"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    ado::Connection c;
    c.setConnectionString(WorkstationDbConnection(dir, kDefaultDbPassword));
    // Both a missing file and a file that is not a database must throw, and the connection stays
    // closed afterwards.
    QVERIFY_THROWS_EXCEPTION(ado::DbError, c.open());
    QVERIFY(!c.connected());
    if (content.isEmpty())
        QVERIFY(!QFile::exists(dir + QStringLiteral("velmo.mdb"))); // never created
}

void TestAdoDb::databaseInAnyLetterCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Velmo.mdb") << QStringLiteral("Velmo.mdb");
    QTest::newRow("VELMO.MDB") << QStringLiteral("VELMO.MDB");
}

void TestAdoDb::databaseInAnyLetterCase()
{
    QFETCH(QString, name);
    const QString dir = folder(QStringLiteral("ws"));
    station::createFolder(dir, 0);
    station::addSales(dir, {{QDateTime(QDate(2010, 3, 15), QTime(0, 0)), QStringLiteral("00001"), QStringLiteral("1")}});
    // The connection string still names velmo.mdb, so the open must find the file under its other
    // letter case.
    QVERIFY(QFile::rename(dir + QStringLiteral("velmo.mdb"), dir + name));
    ado::Connection c;
    c.setConnectionString(WorkstationDbConnection(dir, kDefaultDbPassword));
    c.open();
    ado::Query q(c);
    q.setSql(QStringLiteral("SELECT cod FROM kl"));
    q.open();
    QCOMPARE(q.recordCount(), 1);
    c.close();
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{name}); // no velmo.mdb beside it
}

void TestAdoDb::dateMatchedAsRegionalText()
{
    const QString dir = folder(QStringLiteral("ws"));
    station::createFolder(dir);
    station::addSales(dir, {
        {QDateTime(QDate(2010, 3, 15), QTime(0, 0)), QStringLiteral("00001"), QStringLiteral("1")},
        {QDateTime(QDate(2010, 3, 15), QTime(10, 30)), QStringLiteral("00001"), QStringLiteral("2")},
        {QDateTime(QDate(2010, 3, 16), QTime(0, 0)), QStringLiteral("00001"), QStringLiteral("3")},
    });
    ado::Connection c;
    c.setConnectionString(WorkstationDbConnection(dir, kDefaultDbPassword));
    c.open();
    ado::Query q(c);
    // DataCh is compared as text produced by CStr, so the parameter has to match the regional date
    // format exactly.
    q.setSql(QStringLiteral("SELECT DataCh, cod FROM kl WHERE CStr(DataCh) = ?"));
    q.addParameter(QStringLiteral("15.03.2010"));
    q.open();
    QCOMPARE(q.recordCount(), 1); // the line with a time of day does not match its date
    QCOMPARE(q.field(QStringLiteral("cod")).toText(), QStringLiteral("1"));
    // The table-qualified name reaches the same column that was selected as DataCh. The value
    // arrives as a Date even though it was matched as text.
    const ole::Variant date = q.field(QStringLiteral("kl.DataCh"));
    QCOMPARE(date.valueType(), ole::Variant::Type::Date);
    QCOMPARE(date.toDate(), QDateTime(QDate(2010, 3, 15), QTime(0, 0)));

    // The same database under other regional settings matches their format.
    regional::set({QStringLiteral("MM/dd/yyyy"), QStringLiteral("HH:mm:ss"), QLatin1Char('.')});
    q.setSql(QStringLiteral("SELECT cod FROM kl WHERE CStr(DataCh) = ?"));
    q.addParameter(QStringLiteral("03/16/2010"));
    q.open();
    QCOMPARE(q.recordCount(), 1);
}

void TestAdoDb::valuesTravelAsParameters()
{
    const QString dir = folder(QStringLiteral("ws"));
    station::createFolder(dir);
    station::addSales(dir, {{QDateTime(QDate(2010, 3, 15), QTime(0, 0)), QStringLiteral("0\" OR \"1\"=\"1"), QStringLiteral("1")},
                            {QDateTime(QDate(2010, 3, 15), QTime(0, 0)), QStringLiteral("00002"), QStringLiteral("2")}});
    ado::Connection c;
    c.setConnectionString(WorkstationDbConnection(dir, kDefaultDbPassword));
    c.open();
    ado::Query q(c);
    q.setSql(QStringLiteral("SELECT cod FROM kl WHERE nmKKM = ?"));
    // The parameter equals the stored nmKKM of the first row only. If it were spliced into the
    // SQL, its OR would match both rows and the count would be 2.
    q.addParameter(QStringLiteral("0\" OR \"1\"=\"1"));
    q.open();
    QCOMPARE(q.recordCount(), 1);
    ado::Command cmd(c);
    cmd.setText(QStringLiteral("UPDATE kl SET \"Выгружен\" = 1 WHERE nmKKM = ?"));
    cmd.addParameter(QStringLiteral("x'; DELETE FROM kl; --"));
    // No row has this nmKKM, so nothing is updated and the DELETE inside the text never runs; both
    // rows are still there afterwards.
    QCOMPARE(cmd.execute(), 0);
    QCOMPARE(station::sales(dir).size(), 2);
}

void TestAdoDb::closedConnectionRefusesStatements()
{
    ado::Connection c;
    ado::Query q(c);
    q.setSql(QStringLiteral("SELECT 1"));
    // The connection was never opened, so the query must throw rather than run.
    QVERIFY_THROWS_EXCEPTION(ado::DbError, q.open());
}

// A new workstation database with a table "scratch" of one column "v"
// without a type, which keeps each value of the kind it was stored as.
void TestAdoDb::openWithScratchTable(ado::Connection &c)
{
    const QString dir = folder(QStringLiteral("ws"));
    station::createFolder(dir);
    c.setConnectionString(WorkstationDbConnection(dir, kDefaultDbPassword));
    c.open();
    ado::Command cmd(c);
    cmd.setText(QStringLiteral("CREATE TABLE scratch (v)"));
    cmd.execute();
}

void TestAdoDb::commandValuesStoredAsBound_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("type"); // typeof() of the stored value
    QTest::addColumn<QString>("text"); // and its text

    // 1 << 40 = 1099511627776 does not fit in 32 bits, so this row shows that whole numbers are
    // bound at full width.
    QTest::newRow("whole number") << QVariant(qint64(1) << 40) << "integer" << "1099511627776";
    QTest::newRow("int") << QVariant(-7) << "integer" << "-7";
    QTest::newRow("boolean") << QVariant(true) << "integer" << "1";
    QTest::newRow("real") << QVariant(2.5) << "real" << "2.5";
    QTest::newRow("text, Cyrillic") << QVariant(QStringLiteral("Хлеб \"Бородинский\"")) << "text" << "Хлеб \"Бородинский\"";
    // An empty string and a null QString are stored differently: as text "" and as NULL.
    QTest::newRow("empty text") << QVariant(QStringLiteral("")) << "text" << "";
    QTest::newRow("null text") << QVariant(QString()) << "null" << "";
    QTest::newRow("no value") << QVariant() << "null" << "";
    QTest::newRow("date and time, as the driver binds it")
        << QVariant(QDateTime(QDate(2010, 3, 15), QTime(10, 30))) << "text" << "2010-03-15T10:30:00.000";
}

void TestAdoDb::commandValuesStoredAsBound()
{
    QFETCH(QVariant, value);
    QFETCH(QString, type);
    QFETCH(QString, text);
    ado::Connection c;
    openWithScratchTable(c);
    ado::Command cmd(c);
    cmd.setText(QStringLiteral("INSERT INTO scratch (v) VALUES (?)"));
    cmd.addParameter(value);
    QCOMPARE(cmd.execute(), 1);
    ado::Query q(c);
    // coalesce turns a NULL into '' so that the text column can always be compared, while typeof
    // tells a NULL from empty text.
    q.setSql(QStringLiteral("SELECT typeof(v) AS t, coalesce(CAST(v AS TEXT), '') AS v FROM scratch"));
    q.open();
    QCOMPARE(q.field(QStringLiteral("t")).toText(), type);
    QCOMPARE(q.field(QStringLiteral("v")).toText(), text);
}

void TestAdoDb::queryValuesAsTheDriverGivesThem_data()
{
    QTest::addColumn<QString>("stored"); // an SQL expression, stored as it is in a column without a type

    QTest::newRow("whole number") << "1099511627776";
    QTest::newRow("negative") << "-7";
    QTest::newRow("real") << "2.5";
    QTest::newRow("text, Cyrillic") << "'Хлеб \"Бородинский\"'";
    QTest::newRow("empty text") << "''";
    QTest::newRow("null") << "NULL";
    QTest::newRow("blob") << "x'00ff41'";
    // The two CAST rows make text whose bytes are not valid UTF-8 or contain a NUL, to check that
    // decoding matches the driver's.
    QTest::newRow("invalid UTF-8") << "CAST(x'41ff42' AS TEXT)";
    QTest::newRow("text with a NUL") << "CAST(x'410042' AS TEXT)";
}

// Rows read on the C API hold what Qt's SQLite driver would have read: the
// same kinds, a NULL as a null text, text decoded the same way.
void TestAdoDb::queryValuesAsTheDriverGivesThem()
{
    QFETCH(QString, stored);
    ado::Connection c;
    openWithScratchTable(c);
    ado::Command cmd(c);
    // The data row's text is pasted into the statement as an SQL expression, not bound, so that
    // the stored kind is whatever the expression yields.
    cmd.setText(QStringLiteral("INSERT INTO scratch (v) VALUES (%1)").arg(stored));
    cmd.execute();

    // v is selected twice, once under a quoted alias, so the field names must come out as the
    // driver reports them.
    const QString sql = QStringLiteral("SELECT v, \"v\" AS \"quoted\" FROM scratch");
    QSqlQuery driver(c.database());
    QVERIFY(driver.exec(sql));
    QVERIFY(driver.next());
    ado::Query q(c);
    q.setSql(sql);
    q.open();
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.fieldNames(), (QStringList{driver.record().fieldName(0), driver.record().fieldName(1)}));
    const QVariant mine = q.value(QStringLiteral("v"));
    const QVariant theirs = driver.value(0);
    // Kind, nullness and value are compared separately, so a null stored as the wrong kind is
    // caught even where the values compare equal.
    QCOMPARE(mine.metaType(), theirs.metaType());
    QCOMPARE(mine.isNull(), theirs.isNull());
    QCOMPARE(mine, theirs);
}

// A statement kept prepared belongs to the database it was prepared on: after
// the connection is pointed at another one, the same text runs on that one.
void TestAdoDb::commandRunsOnTheDatabaseOpenNow()
{
    const QString first = folder(QStringLiteral("first"));
    const QString second = folder(QStringLiteral("second"));
    for (const QString &dir : {first, second}) {
        station::createFolder(dir);
        station::addSales(dir, {{QDateTime(QDate(2010, 3, 15), QTime(0, 0)), QStringLiteral("00001"), QStringLiteral("1")}});
    }
    ado::Connection c;
    // The command is made and given its text while the connection is still closed.
    ado::Command mark(c);
    mark.setText(QStringLiteral("UPDATE kl SET \"Выгружен\" = 1 WHERE \"Выгружен\" = 0"));
    c.setConnectionString(WorkstationDbConnection(first, kDefaultDbPassword));
    c.open();
    QCOMPARE(mark.execute(), 1);
    c.close();
    c.setConnectionString(WorkstationDbConnection(second, kDefaultDbPassword));
    c.open();
    // After reopening on the second folder, the same command marks that database's own row, and a
    // second run finds nothing left with "Выгружен" = 0.
    QCOMPARE(mark.execute(), 1);
    QCOMPARE(mark.execute(), 0);

    // A failing statement tells the database's reason and leaves the next one working.
    ado::Command wrong(c);
    wrong.setText(QStringLiteral("UPDATE nothere SET x = 1"));
    try {
        wrong.execute();
        QFAIL("no error");
    } catch (const ado::DbError &e) {
        // The message carries the database's own text, here "no such table".
        QVERIFY2(e.message().contains(QStringLiteral("no such table")), e.what());
    }
    QCOMPARE(mark.execute(), 0);
    for (const QString &dir : {first, second})
        QCOMPARE(station::sales(dir).first().vygruzhen, 1);

    // A query kept prepared reads the file renamed over the path, once the
    // connection has reopened on it.
    ado::Query pending(c);
    pending.setSql(QStringLiteral("SELECT cod FROM kl WHERE \"Выгружен\" = 0"));
    // All rows of the second database are already marked, so the query finds none before the file
    // is replaced.
    pending.open();
    QCOMPARE(pending.recordCount(), 0);
    const QString fresh = folder(QStringLiteral("fresh"));
    station::createFolder(fresh);
    station::addSales(fresh, {{QDateTime(QDate(2010, 3, 16), QTime(0, 0)), QStringLiteral("00001"), QStringLiteral("7")}});
    // The database file under the open path is removed and another file is renamed into its place,
    // so the path now names a different file.
    QVERIFY(QFile::remove(second + QStringLiteral("velmo.mdb")));
    QVERIFY(QFile::rename(fresh + QStringLiteral("velmo.mdb"), second + QStringLiteral("velmo.mdb")));
    // reopenIfReplaced reports true because the file at the path changed, and the connection now
    // reads the new file.
    QVERIFY(c.reopenIfReplaced());
    pending.open();
    // The query, run again, sees the fresh database's unmarked row with cod 7.
    QCOMPARE(pending.recordCount(), 1);
    QCOMPARE(pending.field(QStringLiteral("cod")).toText(), QStringLiteral("7"));
}

void TestAdoDb::lockOfAnotherProgram_data()
{
    // With -1 the holder waits on the semaphore "failed", which is released only after the
    // statement has returned.
    QTest::addColumn<int>("holdMs"); // -1: until the statement has failed
    QTest::addColumn<bool>("hurried"); // the tick count 20 times faster
    QTest::addColumn<bool>("goesThrough");

    QTest::newRow("let go within the wait") << 300 << false << true;
    QTest::newRow("let go after the wait on the tick count") << 300 << true << false;
    // With hurried ticks the 2 s wait lasts about 2000 / 20 = 100 ms of real time, so a 300 ms
    // hold outlasts it and the statement fails.
    QTest::newRow("never let go") << -1 << true << false;
}

// Every statement waits 2 s on the tick count for a lock that another
// program holds, in real pauses, so a short commit of the cashier program
// is waited for.
void TestAdoDb::lockOfAnotherProgram()
{
    QFETCH(int, holdMs);
    QFETCH(bool, hurried);
    QFETCH(bool, goesThrough);

    const QString dir = folder(QStringLiteral("station"));
    station::createFolder(dir);
    station::addSales(dir, {{QDateTime(QDate(2010, 3, 15), QTime(0, 0)), QStringLiteral("00001"), QStringLiteral("1")}});
    ado::Connection c;
    c.setConnectionString(WorkstationDbConnection(dir, kDefaultDbPassword));
    c.open();
    ado::Command mark(c);
    mark.setText(QStringLiteral("UPDATE kl SET \"Выгружен\" = 1"));
    if (hurried)
        env->hurryLockWaits();

    // "locked" tells the test that the exclusive transaction has begun; "failed" lets a holder
    // with holdMs -1 end its transaction.
    QSemaphore locked, failed;
    // The lambda captures locals by reference; holder->wait() below joins the thread before they
    // go out of scope.
    std::unique_ptr<QThread> holder(QThread::create([&] {
        {
            // The thread uses a connection of its own, named "holder", because a Qt SQL connection
            // is used only in the thread that created it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            db.setDatabaseName(dir + QStringLiteral("velmo.mdb"));
            db.open();
            // BEGIN EXCLUSIVE holds SQLite's exclusive lock until the ROLLBACK below, which blocks
            // the UPDATE of mark.
            QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
            locked.release();
            if (holdMs < 0)
                failed.acquire();
            else
                QThread::msleep(holdMs);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }));
    holder->start();
    // This returns only after the holder's BEGIN EXCLUSIVE has run, so the statement always meets
    // the lock.
    locked.acquire();

    QElapsedTimer clock;
    clock.start();
    QString failure;
    try {
        mark.execute();
    } catch (const ado::DbError &e) {
        failure = e.message();
    }
    const qint64 waited = clock.elapsed();
    // Released in every row; when the holder sleeps instead, nothing ever acquires it.
    failed.release();
    holder->wait();

    if (goesThrough) {
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The UPDATE could finish only after the holder let go, so it waited at least holdMs, with
        // 50 ms of allowance.
        QVERIFY2(waited >= holdMs - 50, qPrintable(QString::number(waited)));
    } else {
        QVERIFY2(failure.contains(QStringLiteral("занята другой программой")), qPrintable(failure));
        // The failure comes once the hurried wait runs out, about 100 ms, well under one second
        // even when the holder never lets go.
        QVERIFY2(waited < 1000, qPrintable(QString::number(waited)));
    }
    QVERIFY(env->sleeps().isEmpty()); // no pause of the programs' own
}

// Runs with a QCoreApplication, which QSqlDatabase needs for its drivers.
QTEST_GUILESS_MAIN(TestAdoDb)
#include "tst_adodb.moc"
