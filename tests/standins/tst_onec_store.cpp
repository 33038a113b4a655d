// The 1C stand-in's infobase store under failure and concurrency: a write
// that fails on a full disk leaves the infobase and the object as they were,
// processes adding at once never share an id, and texts read back from the
// file as they were written.

#include "Automation.h"
#include "OneCStandin.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <memory>
#include <sys/mount.h>

using ole::Variant;

namespace {

// Document kind used by every test here, passed both to the store's own calls and to the
// automation object's CreateObject.
const QString kDoc = QStringLiteral("Документ.ОтчетККМ");

} // namespace

class TestOneCStore : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, ahead of every ole::CreateObject call in this file.
    void initTestCase() { onec::registerServers(); }
    void failedWriteLeavesNoTrace_data();
    void failedWriteLeavesNoTrace();
    void idsUniqueAcrossProcesses();
    void recordTextsReadBack_data();
    void recordTextsReadBack();
};

// Two rows: a document that is new to the infobase, and one already stored with a single row of
// Количество 1 that gains a second row.
void TestOneCStore::failedWriteLeavesNoTrace_data()
{
    QTest::addColumn<bool>("existing"); // the document was written before
    QTest::newRow("new document") << false;
    QTest::newRow("document extended") << true;
}

void TestOneCStore::failedWriteLeavesNoTrace()
{
    QFETCH(bool, existing);
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/disk");
    QDir().mkpath(folder);
    QVERIFY2(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m") == 0, "mount (needs root)");
    // Declared after env, so the guard runs first and detaches the tmpfs before TestEnvironment
    // removes its temporary folder; it also runs when a QVERIFY returns early.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });

    onec::Infobase ib = onec::Infobase::create(folder, onec::Configuration::Trade);
    const QDateTime day(QDate(2010, 3, 15), QTime(0, 0));
    int id = 0;
    // The existing document is stored directly through the store; its id is kept to check that the
    // later successful write updates this document rather than adding a new one.
    if (existing)
        id = ib.addDocument(kDoc, day, {}, {{{QStringLiteral("Количество"), 1}}}, false, false);

    Variant v1c = ole::CreateObject(QStringLiteral("V77.Application"));
    QVERIFY(v1c.call(QStringLiteral("Initialize"), {v1c.get(QStringLiteral("RMTrade")), "/D" + folder + " /Nx /Py", "NO_SPLASH_SHOW"})
                .toBool());
    // Both cases end with one added row of Количество 2, so a stored result reads {2} for a new
    // document and {1, 2} for an extended one.
    Variant doc = v1c.call(QStringLiteral("CreateObject"), {kDoc});
    if (existing) {
        doc.call(QStringLiteral("ВыбратьДокументы"), {Variant::date(day), Variant::date(day)});
        // The selection for that day must yield the stored document before a row is added to it.
        QCOMPARE(doc.call(QStringLiteral("ПолучитьДокумент")).toInt(), 1);
    } else {
        doc.call(QStringLiteral("Новый"));
        doc.set(QStringLiteral("ДатаДок"), Variant::date(day));
    }
    doc.call(QStringLiteral("НоваяСтрока"));
    doc.call(QStringLiteral("УстановитьАтрибут"), {QStringLiteral("Количество"), 2});

    {
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Writes 4096-byte blocks until a write or flush comes up short, which leaves the 1 MB
        // tmpfs with no room; the block closes the file before the write attempt.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    QVERIFY_THROWS_EXCEPTION(std::exception, doc.call(QStringLiteral("Записать")));

    // As before the call, in this process and in a fresh look at the file.
    const auto rows = [&](const QList<onec::Infobase::Document> &docs) {
        QList<int> counts;
        for (const auto &d : docs)
            for (const auto &r : d.rows)
                counts << r.value(QStringLiteral("Количество")).toInt();
        return counts;
    };
    const QList<int> before = existing ? QList<int>{1} : QList<int>{};
    QCOMPARE(rows(ib.documents(kDoc)), before);
    // A second automation object counts that day's documents again, so the automation side sees no
    // partly written document either.
    Variant other = v1c.call(QStringLiteral("CreateObject"), {kDoc});
    QCOMPARE(other.call(QStringLiteral("ВыбратьДокументы"), {Variant::date(day), Variant::date(day)}).toInt(),
             existing ? 1 : 0);

    // With room again the same object's write stores it once.
    QFile::remove(folder + QStringLiteral("/filler"));
    // Not wrapped in a throw check, so with space freed this same object's write must succeed.
    doc.call(QStringLiteral("Записать"));
    const auto documents = ib.documents(kDoc);
    // Exactly one document shows the retry did not add a copy next to anything the failed attempt
    // left.
    QCOMPARE(documents.size(), 1);
    QCOMPARE(rows(documents), existing ? (QList<int>{1, 2}) : QList<int>{2});
    if (existing)
        QCOMPARE(documents.first().id, id);
}

void TestOneCStore::idsUniqueAcrossProcesses()
{
    // Each process loads the infobase and adds one element; another
    // connection holds the write lock meanwhile, so all of them have loaded
    // before the first can write. An id taken from what a process loaded
    // would be taken by every one of them.
    TestEnvironment env;
    const QString folder = env.makeFolder(QStringLiteral("base"));
    onec::Infobase ib = onec::Infobase::create(folder, onec::Configuration::Trade);
    // The helper tool is expected beside the test binary; each run adds one element and exits with
    // 0 on success.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/velmo-onec");
    QVERIFY(QFile::exists(tool));
    // Held in a unique_ptr so the QSqlDatabase object is destroyed before removeDatabase, which Qt
    // expects when a connection name is removed.
    auto holder = std::make_unique<QSqlDatabase>(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder")));
    holder->setDatabaseName(folder + QStringLiteral("/infobase.db"));
    QVERIFY(holder->open());
    // BEGIN IMMEDIATE takes SQLite's reserved lock: other connections can still read, but none can
    // start writing until the ROLLBACK below.
    QVERIFY(QSqlQuery(*holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
    constexpr int kProcesses = 12;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < kProcesses; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(tool, {QStringLiteral("add"), folder, QStringLiteral("Справочник.Единицы"),
                                       QStringLiteral("Код=") + QString::number(i)});
    }
    // Gives all twelve processes time to start and load the infobase before the lock goes away.
    QTest::qWait(1500);
    // Rolling back releases the lock without changing the file.
    QVERIFY(QSqlQuery(*holder).exec(QStringLiteral("ROLLBACK")));
    holder->close();
    holder.reset();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    for (auto &p : processes) {
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitCode(), 0);
    }
    // Ids come from a freshly opened infobase, so they reflect the file rather than ib's earlier
    // state.
    const QList<onec::Ref> refs = onec::Infobase::open(folder).elements(QStringLiteral("Справочник.Единицы"));
    QSet<int> ids;
    QSet<QString> codes;
    for (const onec::Ref &ref : refs) {
        ids << ref.id;
        codes << ib.element(ref).value(QStringLiteral("Код")).toString();
    }
    // Twelve elements, twelve distinct ids and twelve distinct codes from 0 to 11: every process's
    // element was stored exactly once.
    QCOMPARE(refs.size(), kProcesses);
    QCOMPARE(ids.size(), kProcesses);
    QCOMPARE(codes.size(), kProcesses);
}

QTEST_GUILESS_MAIN(TestOneCStore)

void TestOneCStore::recordTextsReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Cyrillic") << QStringLiteral("шт");
    // A null QString compares equal to an empty one, so this row passes whether the store reads it
    // back as null or empty.
    QTest::newRow("empty") << QString();
    QTest::newRow("quotes") << QStringLiteral("ООО \"Ромашка\"");
    QTest::newRow("backslashes") << QStringLiteral("C:\\1C\\");
    // Tab, newline and U+0001 in one value.
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc") + QChar(1);
    // A character outside the basic plane, which QString holds as a surrogate pair, followed by
    // Cyrillic text.
    QTest::newRow("beyond the basic plane") << QString::fromUtf8("\xF0\x9F\x8D\x8E яблоко");
}

void TestOneCStore::recordTextsReadBack()
{
    QFETCH(QString, text);
    TestEnvironment env;
    const QString folder = env.makeFolder(QStringLiteral("ib"));
    onec::Infobase ib = onec::Infobase::create(folder, onec::Configuration::Trade);
    const QDateTime day(QDate(2010, 3, 15), QTime(0, 0));
    // The second row, "кг", shows that the first row's text neither swallows nor shifts into the
    // row after it.
    ib.addDocument(kDoc, day, {}, {{{QStringLiteral("Единица"), text}}, {{QStringLiteral("Единица"), QStringLiteral("кг")}}});

    // Another connection's commit makes the store read the whole file again.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(folder + QStringLiteral("/infobase.db"));
        QVERIFY(db.open());
        // A row written and committed by a connection the store did not make, so the store cannot
        // rely on what it loaded earlier.
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("INSERT INTO info(key, value) VALUES('other', '')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // Lets 50 ms of events run before reading back.
    QTest::qWait(50);

    const auto documents = ib.documents(kDoc);
    QCOMPARE(documents.size(), 1);
    QCOMPARE(documents.first().rows.size(), 2);
    QCOMPARE(documents.first().rows.at(0).value(QStringLiteral("Единица")).toString(), text);
    QCOMPARE(documents.first().rows.at(1).value(QStringLiteral("Единица")).toString(), QStringLiteral("кг"));
}

#include "tst_onec_store.moc"
