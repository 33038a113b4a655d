// The lines each date of an upload takes, now that a database's pending lines
// are read once and handed out date by date: the same lines the statement of
// each date finds when it runs, whatever happened to the table in between.
#include "UploadWorld.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <numeric>

namespace {

const QString kTradeDoc = QStringLiteral("Документ.ОтчетККМ");

void seedTrade(onec::Infobase &ib)
{
    for (const char *kind : {"Справочник.Фирмы", "Справочник.Склады", "Справочник.Кассы"})
        ib.addElement(QString::fromUtf8(kind), {{QStringLiteral("Код"), QStringLiteral("00001")}});
    ib.addElement(QStringLiteral("Справочник.Валюты"), {{QStringLiteral("Код"), QStringLiteral("810")}});
    ib.addElement(QStringLiteral("Справочник.Номенклатура"),
                  {{QStringLiteral("Код"), QStringLiteral("123")}, {QStringLiteral("БазоваяЕдиница"), QStringLiteral("шт")}});
}

// A sale line with DataCh stored as the text given, as the cashier's
// program (another connection) writes it.
void addStored(const QString &folder, const QString &dataCh)
{
    const QString name = QStringLiteral("cashier");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder + QStringLiteral("/velmo.mdb"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO kl (DataCh, nmKKM, cod, price, counts) VALUES (?, '00001', '123', 1, 1)"));
        q.addBindValue(dataCh);
        QVERIFY(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

class TestUploadLines : public QObject {
    Q_OBJECT
private slots:
    void eachDateTakesWhatItsStatementFinds_data();
    void eachDateTakesWhatItsStatementFinds();
};

void TestUploadLines::eachDateTakesWhatItsStatementFinds_data()
{
    QTest::addColumn<QStringList>("stored");     // DataCh of the lines before the upload
    QTest::addColumn<QString>("addedMeanwhile"); // by the cashier at the first message-loop call; none when null
    QTest::addColumn<bool>("firstWriteFails");
    QTest::addColumn<QList<int>>("rows");        // of each document written, by date

    const QString midnight = QStringLiteral("2010-03-15 00:00:00");
    const QString bare = QStringLiteral("2010-03-15");
    const QString next = QStringLiteral("2010-03-16 00:00:00");
    // Two stored forms of one day are two dates with one date text: the
    // first takes both lines, the second finds them marked.
    QTest::newRow("one day in two stored forms") << QStringList{midnight, bare} << QString() << false << QList<int>{2};
    QTest::newRow("the day again after its write failed")
        << QStringList{midnight, bare} << QString() << true << QList<int>{2};
    QTest::newRow("a line of a later date added meanwhile")
        << QStringList{midnight, next} << next << false << QList<int>{1, 2};
}

void TestUploadLines::eachDateTakesWhatItsStatementFinds()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, addedMeanwhile);
    QFETCH(bool, firstWriteFails);
    QFETCH(QList<int>, rows);

    UploadWorld w(0);
    seedTrade(w.infobase);
    const QString folder = w.addStation(0);
    for (const QString &dataCh : stored)
        addStored(folder, dataCh);
    if (firstWriteFails)
        onec::failOn(QStringLiteral("Записать"), 1);
    if (!addedMeanwhile.isNull())
        QTimer::singleShot(0, [&] { addStored(folder, addedMeanwhile); });

    w.upload();

    QList<int> written;
    for (const onec::Infobase::Document &doc : w.infobase.documents(kTradeDoc))
        written << int(doc.rows.size());
    QCOMPARE(written, rows);
    const int all = int(stored.size()) + (addedMeanwhile.isNull() ? 0 : 1);
    const int inDocuments = std::accumulate(rows.begin(), rows.end(), 0);
    QCOMPARE(w.marked(0).size(), inDocuments);
    QCOMPARE(inDocuments, all);
}

QTEST_MAIN(TestUploadLines)
#include "tst_upload_lines.moc"
