// The workstation database back end: price look-ups in pricelist, orders
// into RezData and Rezerv, and the connection that follows the terminals'
// folders.

#include "QuentorWorld.h"
#include "Regional.h"
#include "Seams.h"
#include "TForm1.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

// Runs a statement on a connection of its own, as another program would,
// and gives its query to read.
template <typename Read>
void onOwnConnection(const QString &folder, const QString &sql, const QVariantList &params, Read read)
{
    // A fresh UUID name per call keeps this connection apart from the form's and from any other.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder + QStringLiteral("/velmo.mdb"));
        // QVERIFY returns from this helper on failure: the test is marked failed, read is skipped
        // and the caller goes on.
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.prepare(sql));
        // Values bind by position, the first to the first ?.
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params.at(i));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        read(q);
    }
    QSqlDatabase::removeDatabase(name);
}

// Rows the price list type of the stand-in cannot hold (texts and empty
// values where numbers belong), put in by hand.
void execute(const QString &folder, const QString &sql, const QVariantList &params = {})
{
    // The reader does nothing: only whether the statement succeeds is checked.
    onOwnConnection(folder, sql, params, [](QSqlQuery &) {});
}

// The first column of the first row of a statement, with its storage class:
// "text 3132" for the text "12", "real 3132" for the number 12.0.
QString storedAs(const QString &folder, const QString &sql)
{
    QString out;
    // The statement becomes a subquery whose first column must be named v; typeof and hex keep
    // storage class and bytes, so 12 as a number and '12' as text come out different.
    onOwnConnection(folder, QStringLiteral("SELECT typeof(v) || ' ' || hex(v) FROM (%1)").arg(sql), {},
                    [&](QSqlQuery &q) {
                        // Only the first row is read; with no row the result stays empty, which
                        // lineFromStoredValues reads as no line written.
                        if (q.next())
                            out = q.value(0).toString();
                    });
    return out;
}

QStringList lineTexts(const QString &folder)
{
    QStringList out;
    // Each line becomes its code, an x and its count, as 1002x1; a count of 1.5 reads 1.5 and one
    // of 6e13 reads 6e+13.
    for (const QVariantMap &r : station::rows(folder, QStringLiteral("RezData")))
        out << r.value(QStringLiteral("cod")).toString() + QLatin1Char('x') + r.value(QStringLiteral("counts")).toString();
    return out;
}

} // namespace

class TestQuentorDatabase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void getGoods_data();
    void getGoods();
    void followsTheTerminalsFolder();
    void databaseInAnyLetterCase();
    void followsTheFileAtThePath_data();
    void followsTheFileAtThePath();
    void priceIndexNeverStale_data();
    void priceIndexNeverStale();
    void failedFolderTriedAgain();
    void setDoc_data();
    void setDoc();
    void orderRows();
    void noNullTexts();
    void lineFromStoredValues_data();
    void lineFromStoredValues();
    void catalogueWithoutAColumn_data();
    void catalogueWithoutAColumn();
    void noPartOfTheOrderInTheMessageLoop();
    void orderOnAFullDisk();
    void documentCodes();
    void everyCodeOfTheDayTaken();
    void codeTakenBeforeTheFolderIsReached();
    void orderWithoutDatabase();
    void statementsNeverChanged_data();
    void statementsNeverChanged();

private:
    std::unique_ptr<QuentorWorld> w;
    std::unique_ptr<TForm1> form;
    QString st0;
};

void TestQuentorDatabase::initTestCase()
{
    requireIsolatedNetwork();
}

void TestQuentorDatabase::init()
{
    w = std::make_unique<QuentorWorld>();
    // A fixed clock fixes the document codes: 83090507 at 09:05:07 on this day.
    w->env.setNow(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7)));
    // goods takes code, name and price, then optionally bar, department and kind, as orderRows
    // reads them back: bread with bar 4601234567890, department 1, kind 0.
    st0 = w->station(QStringLiteral("st0"),
                     {
                         goods("1001", "Хлеб белый, нарезка", 45.5, "4601234567890", 1, 0),
                         goods("1001", "Хлеб второй", 50),
                         goods("1002", "Молоко", 10, "4600000000017;4600000000024", 2, 1),
                         goods("460123456789", "Двенадцать знаков", 12),
                         goods("2002", "Штучный товар", 99.9999, "ABCDEFGHIJKLMабвгд"),
                         goods("1234567890123", "Длинный код", 3),
                         goods("3003", "Кофе", 1.23456),
                         goods("50%_", "Проценты", 5, "50%_"),
                         goods("abc", "Набор", 7),
                         goods("пр-ё", "Кириллица", 4),
                         // A later row's code that an earlier row's bar holds,
                         // and a later row's bar holding an earlier row's code.
                         goods("4601234567890", "Код как штрихкод", 1),
                         goods("8008", "Поздний штрихкод", 2, "x1234567890123x"),
                     });
    // Three rows goods cannot make: price the text abc, department NULL, name NULL; 5005 and 6006
    // make an order fail, 7007 gives an empty name.
    execute(st0, QStringLiteral("INSERT INTO pricelist (cod, name, price, otdel, tip) VALUES ('5005', 'Без цены', 'abc', 1, 0)"));
    execute(st0, QStringLiteral("INSERT INTO pricelist (cod, name, price, otdel, tip) VALUES ('6006', 'Без отдела', 5, NULL, 0)"));
    execute(st0, QStringLiteral("INSERT INTO pricelist (cod, name, price, otdel, tip) VALUES ('7007', NULL, 8, 1, 0)"));
    w->set(QStringLiteral("1С"), 1);
    w->set(QStringLiteral("Папка0"), st0);
    form = w->started();
}

void TestQuentorDatabase::cleanup()
{
    form.reset();
    w.reset();
}

void TestQuentorDatabase::getGoods_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");

    // The reply is name, price and 0, each followed by a bar; prices carry a comma and at most
    // four decimals, 1.23456 giving 1,2346, and a whole price none.
    QTest::newRow("by code, the first of two rows") << "1001" << "Хлеб белый, нарезка|45,5|0|";
    QTest::newRow("whole price") << "1002" << "Молоко|10|0|";
    QTest::newRow("four decimals") << "2002" << "Штучный товар|99,9999|0|";
    QTest::newRow("price to the ten-thousandth") << "3003" << "Кофе|1,2346|0|";
    QTest::newRow("empty name") << "7007" << "|8|0|";
    QTest::newRow("nothing found") << "9999" << "";
    // 460000000001 opens the bar 4600000000017 but, at 12 characters, is looked for among codes
    // only.
    QTest::newRow("12 characters: code only") << "460000000001" << "";
    QTest::newRow("12 characters equal to a code") << "460123456789" << "Двенадцать знаков|12|0|";
    // 13 characters are also looked for inside bar, so the second of two bars separated by ;
    // matches.
    QTest::newRow("13 characters inside bar") << "4601234567890" << "Хлеб белый, нарезка|45,5|0|";
    QTest::newRow("13 characters, second barcode of bar") << "4600000000024" << "Молоко|10|0|";
    QTest::newRow("13 characters equal to a code") << "1234567890123" << "Длинный код|3|0|";
    // Sixteen characters are found inside bar as well, without regard to letter case, Latin or
    // Cyrillic.
    QTest::newRow("bar in another letter case") << "abcdefghijklmАБВ" << "Штучный товар|99,9999|0|";
    QTest::newRow("13 characters nowhere") << "4609999999999" << "";
    // Thirteen % or _ match no bar: they are compared as characters, not as LIKE patterns.
    QTest::newRow("\"%\" is no wildcard") << "%%%%%%%%%%%%%" << "";
    QTest::newRow("\"_\" is no wildcard") << "_____________" << "";
    QTest::newRow("\"%\" in a short code") << "50%_" << "Проценты|5|0|";
    // A price stored as the text abc gives no reply at all rather than a line with a wrong price.
    QTest::newRow("price that is no number") << "5005" << "";
    QTest::newRow("quote and SQL") << "1001' OR '1'='1" << "";
    // Jet compares text without regard to letter case.
    QTest::newRow("code in another letter case") << "ABC" << "Набор|7|0|";
    QTest::newRow("Cyrillic code in another letter case") << "ПР-Ё" << "Кириллица|4|0|";
    // The first row as a scan gives them, whether it matched by code or bar.
    QTest::newRow("earlier bar before a later code") << "4601234567890" << "Хлеб белый, нарезка|45,5|0|";
    QTest::newRow("earlier code before a later bar") << "1234567890123" << "Длинный код|3|0|";
}

void TestQuentorDatabase::getGoods()
{
    QFETCH(QString, code);
    QFETCH(QString, result);
    // GetGoodsDb takes the folder and the code and returns the reply text, empty when nothing
    // matches.
    QCOMPARE(form->GetGoodsDb(st0, code), result);
}

void TestQuentorDatabase::followsTheTerminalsFolder()
{
    const QString st1 = w->station(QStringLiteral("st1"), {goods("1001", "Хлеб другой кассы", 47)});
    // A look-up for another folder moves the connection there.
    QCOMPARE(form->GetGoodsDb(st1, "1001"), QStringLiteral("Хлеб другой кассы|47|0|"));
    QCOMPARE(form->DbFolder, st1 + QLatin1Char('\\'));
    QCOMPARE(form->GetGoodsDb(st0 + QLatin1Char('\\'), "1001"), QStringLiteral("Хлеб белый, нарезка|45,5|0|"));
    // Given with or without its backslash, the folder ends up in DbFolder with exactly one.
    QCOMPARE(form->DbFolder, st0 + QLatin1Char('\\'));
}

void TestQuentorDatabase::databaseInAnyLetterCase()
{
    const QString st1 = w->station(QStringLiteral("st1"), {goods("1001", "Хлеб другой кассы", 47)});
    // Only Velmo.mdb exists after the rename.
    QVERIFY(QFile::rename(st1 + QStringLiteral("/velmo.mdb"), st1 + QStringLiteral("/Velmo.mdb")));
    QCOMPARE(form->GetGoodsDb(st1, "1001"), QStringLiteral("Хлеб другой кассы|47|0|"));
    // SetDocDb takes the folder, the value stored as nmKKM, the item list, the terminal name and
    // the user, and returns the document code, here ending in 090507 for 09:05:07.
    QCOMPARE(form->SetDocDb(st1, QStringLiteral("00002"), QStringLiteral("1001-1;"), QStringLiteral("T1"), QString()),
             QStringLiteral("83090507"));
    QCOMPARE(station::rows(st1, QStringLiteral("Rezerv")).size(), 1);
    // The file is used under its own name; no velmo.mdb is created beside it.
    QVERIFY(!QFile::exists(st1 + QStringLiteral("/velmo.mdb")));
}

void TestQuentorDatabase::followsTheFileAtThePath_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("price");    // the reply after the change
    QTest::addColumn<bool>("orderWritten");
    // A restore, a copy or a compaction lands as another file renamed over
    // the path; the connection kept open still has the old one.
    QTest::newRow("another file renamed over") << "rename" << "Молоко|12|0|" << true;
    QTest::newRow("file removed") << "remove" << "" << false;
    QTest::newRow("same file changed") << "update" << "Молоко|11|0|" << true;
}

void TestQuentorDatabase::followsTheFileAtThePath()
{
    QFETCH(QString, change);
    QFETCH(QString, price);
    QFETCH(bool, orderWritten);
    QCOMPARE(form->GetGoodsDb(st0, "1002"), QStringLiteral("Молоко|10|0|"));
    // generation() tells whether the connection has been opened again since.
    const quint64 opened = form->Connection.generation();
    const QString file = st0 + QStringLiteral("/velmo.mdb");
    if (change == QLatin1String("rename")) {
        const QString copy = w->station(QStringLiteral("restored"), {goods("1002", "Молоко", 12)});
        // QFile::rename refuses to overwrite an existing file, so the copy is first moved beside
        // the target and ::rename then replaces the path in one step.
        QVERIFY(QFile::rename(copy + QStringLiteral("/velmo.mdb"), file + QStringLiteral(".new")));
        QVERIFY(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(), QFile::encodeName(file).constData())
                == 0);
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(file));
    } else {
        execute(st0, QStringLiteral("UPDATE pricelist SET price = 11 WHERE cod = '1002'"));
    }
    QCOMPARE(form->GetGoodsDb(st0, "1002"), price);
    // With the file removed, the order fails and SetDocDb returns empty.
    QCOMPARE(form->SetDocDb(st0, "1", "1002-1;", "T1", "u").isEmpty(), !orderWritten);
    if (orderWritten) {
        QCOMPARE(station::rows(st0, QStringLiteral("Rezerv")).size(), 1);
        QCOMPARE(lineTexts(st0), QStringList{"1002x1"});
    }
    // The same file stays open from one request to the next.
    if (change == QLatin1String("update"))
        QCOMPARE(form->Connection.generation(), opened);

    if (change == QLatin1String("remove")) {
        // The database comes back: the next request reads it.
        station::createFolder(st0);
        station::addGoods(st0, {goods("1002", "Молоко", 13)});
        // A connection failure is not kept: the recreated database answers with its own price, 13.
        QCOMPARE(form->GetGoodsDb(st0, "1002"), QStringLiteral("Молоко|13|0|"));
    }
}

void TestQuentorDatabase::priceIndexNeverStale_data()
{
    QTest::addColumn<QString>("statement"); // run by another program between two look-ups
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("order"); // the line the same item then gets, code x count

    QTest::newRow("new price") << "UPDATE pricelist SET price = 3 WHERE cod = '3003'" << "3003" << "Кофе|3|0|"
                               << "3003x1";
    QTest::newRow("row deleted") << "DELETE FROM pricelist WHERE cod = '3003'" << "3003" << "" << "";
    QTest::newRow("first of two rows deleted") << "DELETE FROM pricelist WHERE name = 'Хлеб белый, нарезка'" << "1001"
                                               << "Хлеб второй|50|0|" << "1001x1";
    QTest::newRow("new row") << "INSERT INTO pricelist (cod, name, price) VALUES ('9009', 'Новинка', 9)" << "9009"
                             << "Новинка|9|0|" << "9009x1";
    QTest::newRow("code given another letter case") << "UPDATE pricelist SET cod = 'ABC' WHERE cod = 'abc'" << "aBc"
                                                    << "Набор|7|0|" << "aBcx1";
    QTest::newRow("code changed") << "UPDATE pricelist SET cod = '3004' WHERE cod = '3003'" << "3003" << "" << "";
    QTest::newRow("barcode added") << "UPDATE pricelist SET bar = '4607777777777' WHERE cod = '3003'"
                                   << "4607777777777" << "Кофе|1,2346|0|" << "";
    QTest::newRow("barcode removed") << "UPDATE pricelist SET bar = NULL WHERE cod = '1002'" << "4600000000024" << ""
                                     << "";
    QTest::newRow("catalogue emptied and loaded again")
        << "DELETE FROM pricelist; INSERT INTO pricelist (cod, name, price) VALUES ('3003', 'Чай', 2)" << "3003"
        << "Чай|2|0|" << "3003x1";
}

void TestQuentorDatabase::priceIndexNeverStale()
{
    QFETCH(QString, statement);
    QFETCH(QString, code);
    QFETCH(QString, result);
    QFETCH(QString, order);
    // The index is read before the change, by a look-up of every kind.
    QCOMPARE(form->GetGoodsDb(st0, "3003"), QStringLiteral("Кофе|1,2346|0|"));
    QCOMPARE(form->GetGoodsDb(st0, "4600000000024"), QStringLiteral("Молоко|10|0|"));
    // Each part before "; " runs as a statement of its own.
    for (const QString &sql : statement.split(QStringLiteral("; ")))
        execute(st0, sql);
    QCOMPARE(form->GetGoodsDb(st0, code), result);
    // Only codes under 13 characters are ordered; the line, if any, follows the changed catalogue,
    // and holds the code as asked, as aBcx1 shows.
    if (code.size() < 13) {
        QVERIFY(!form->SetDocDb(st0, "1", code + QStringLiteral("-1;"), "T1", "u").isEmpty());
        QCOMPARE(lineTexts(st0), order.isEmpty() ? QStringList() : QStringList{order});
    }
}

void TestQuentorDatabase::failedFolderTriedAgain()
{
    const QString later = w->env.makeFolder(QStringLiteral("later"));
    // The folder exists but holds no database yet: look-up and order both come back empty.
    QCOMPARE(form->GetGoodsDb(later, "1002"), QString());
    QCOMPARE(form->SetDocDb(later, "00001", "1002-1;", "T1", "u"), QString());
    // The workstation's database appears: the next request for the folder
    // connects.
    station::createFolder(later);
    station::addGoods(later, {goods("1002", "Ряженка", 12)});
    // The failed folder is not remembered: the next request connects.
    QCOMPARE(form->GetGoodsDb(later, "1002"), QStringLiteral("Ряженка|12|0|"));
}

void TestQuentorDatabase::setDoc_data()
{
    QTest::addColumn<QString>("items");
    QTest::addColumn<QChar>("separator"); // the system's decimal separator
    QTest::addColumn<bool>("written");    // the document code comes back
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("total");

    // 2 × 45.5 + 1 × 10 = 101.
    QTest::newRow("two of 45.50 and one of 10") << "1001-2;1002-1;" << QChar(',') << true
                                                << QStringList{"1001x2", "1002x1"} << "101";
    // A count is read with comma or point whatever the system's separator: 1.5 × 45.5 = 68.25.
    QTest::newRow("count with a comma") << "1001-1,5;" << QChar(',') << true << QStringList{"1001x1.5"} << "68.25";
    QTest::newRow("count with a point") << "1001-1.5;" << QChar(',') << true << QStringList{"1001x1.5"} << "68.25";
    QTest::newRow("comma under a point system") << "1001-1,5;" << QChar('.') << true << QStringList{"1001x1.5"}
                                                << "68.25";
    // 3 × 1.23456 = 3.70368, kept as 3.7038 to four decimals and written with a point.
    QTest::newRow("fractional total written with a point") << "3003-3;" << QChar(',') << true
                                                           << QStringList{"3003x3"} << "3.7038";
    QTest::newRow("text after the last ; is no item") << "1001-1;1002-1" << QChar(',') << true
                                                      << QStringList{"1001x1"} << "45.5";
    QTest::newRow("empty list") << "" << QChar(',') << true << QStringList{} << "0";
    QTest::newRow("item not in the catalogue") << "9999-1;1002-3;" << QChar(',') << true << QStringList{"1002x3"}
                                               << "30";
    // A count that is no number fails the order, yet the other items' lines still go in and count
    // toward the total.
    QTest::newRow("count no number") << "1001-x;1002-1;" << QChar(',') << false << QStringList{"1002x1"} << "10";
    // An item not in the catalogue is skipped without its count failing the order.
    QTest::newRow("count no number, item not in the catalogue")
        << "9999-x;1002-1;" << QChar(',') << true << QStringList{"1002x1"} << "10";
    QTest::newRow("empty count") << "1002-;" << QChar(',') << false << QStringList{} << "0";
    QTest::newRow("price no number") << "5005-1;1002-1;" << QChar(',') << false << QStringList{"1002x1"} << "10";
    QTest::newRow("empty department") << "6006-1;" << QChar(',') << false << QStringList{} << "0";
    QTest::newRow("item without a dash") << "1002;" << QChar(',') << true << QStringList{} << "0";
    // The line gets code 1002 and count 2.
    QTest::newRow("code again inside the count") << "1002-1002-2;" << QChar(',') << true << QStringList{"1002x2"}
                                                 << "20";
    QTest::newRow("code in another letter case") << "ABC-2;" << QChar(',') << true << QStringList{"ABCx2"} << "14";
    // Totals are currency values: 922,337,203,685,477.5807 at most, either way.
    QTest::newRow("line total infinite") << "1002-1e308;1001-1;" << QChar(',') << false << QStringList{"1001x1"}
                                         << "45.5";
    QTest::newRow("line total past the range") << "1002-9223372036854775808;" << QChar(',') << false
                                               << QStringList{} << "0";
    QTest::newRow("negative line total past the range") << "1002--92233720368548;" << QChar(',') << false
                                                        << QStringList{} << "0";
    // 92233720368547 × 10 = 922,337,203,685,470 lies within the range; one more, as in the row
    // above, gives 922,337,203,685,480, past it.
    QTest::newRow("line total at the edge of the range")
        << "1002-92233720368547;" << QChar(',') << true << QStringList{"1002x92233720368547"} << "922337203685470";
    // Each 6e13 line totals 6e14; the second would bring the order to 1.2e15, past the range, so
    // it is left out and the order fails, and 1001 adds 45.5 to make 600000000000045.5.
    QTest::newRow("order total past the range") << "1002-60000000000000;1002-60000000000000;1001-1;" << QChar(',')
                                                << false << QStringList{"1002x6e+13", "1001x1"} << "600000000000045.5";
}

void TestQuentorDatabase::setDoc()
{
    QFETCH(QString, items);
    QFETCH(QChar, separator);
    QFETCH(bool, written);
    QFETCH(QStringList, lines);
    QFETCH(QString, total);
    // Russian settings with only the decimal separator changed.
    RegionalSettings regional = RegionalSettings::russian();
    regional.decimalSeparator = separator;
    regional::set(regional);

    const QString code = form->SetDocDb(st0, QStringLiteral("00002"), items, QStringLiteral("T1"), QStringLiteral("Иванов"));
    QCOMPARE(code, written ? QStringLiteral("83090507") : QString());
    QCOMPARE(lineTexts(st0), lines);
    const auto orders = station::rows(st0, QStringLiteral("Rezerv"));
    QCOMPARE(orders.size(), 1); // the header goes in whatever failed before
    QCOMPARE(orders.first().value(QStringLiteral("kod")).toString(), QStringLiteral("83090507"));
    // Summa is checked as text; the data writes each total with a point.
    QCOMPARE(orders.first().value(QStringLiteral("Summa")).toString(), total);
}

void TestQuentorDatabase::orderRows()
{
    // 2 × 45.5 + 0.5 × 10 = 96, the order's total.
    QCOMPARE(form->SetDocDb(st0, QStringLiteral("00002"), QStringLiteral("1001-2;1002-0.5;"), QStringLiteral("Склад-3"),
                            QStringLiteral("Иванов")),
             QStringLiteral("83090507"));
    const auto lines = station::rows(st0, QStringLiteral("RezData"));
    QCOMPARE(lines.size(), 2);
    const QVariantMap bread{{"kod", "83090507"}, {"cod", "1001"}, {"name", "Хлеб белый, нарезка"}, {"price", 45.5},
                            {"counts", 2.0}, {"bar", "4601234567890"}, {"otdel", 1}, {"nmKKM", "00002"},
                            {"tip", 0}, {"dop", "Иванов"}};
    const QVariantMap milk{{"kod", "83090507"}, {"cod", "1002"}, {"name", "Молоко"}, {"price", 10.0},
                           {"counts", 0.5}, {"bar", "4600000000017;4600000000024"}, {"otdel", 2},
                           {"nmKKM", "00002"}, {"tip", 1}, {"dop", "Иванов"}};
    // Fields are compared as text, so 45.5 and "45.5" agree; lines pair with bread and milk by the
    // order station::rows returns them.
    for (auto [row, expected] : {std::pair{lines.at(0), bread}, std::pair{lines.at(1), milk}})
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(row.value(it.key()).toString(), it.value().toString());
    const auto orders = station::rows(st0, QStringLiteral("Rezerv"));
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders.first().value("kod").toString(), QStringLiteral("83090507"));
    // The operator is the fixed prefix and the terminal name, its dash kept.
    QCOMPARE(orders.first().value("operator").toString(), QStringLiteral("Velmo Terminal №Склад-3"));
    QCOMPARE(orders.first().value("Summa").toString(), QStringLiteral("96"));
    // No card is given, so karta gets empty text.
    QCOMPARE(orders.first().value("karta").toString(), QString());
}

void TestQuentorDatabase::noNullTexts()
{
    // A price list row without name and bar, a terminal without register
    // and user: every text column still gets text.
    QCOMPARE(form->SetDocDb(st0, QString(), "7007-1;", "T1", QString()), QStringLiteral("83090507"));
    const auto lines = station::rows(st0, QStringLiteral("RezData"));
    QCOMPARE(lines.size(), 1);
    for (const char *column : {"kod", "cod", "name", "bar", "nmKKM", "dop"})
        QVERIFY2(!lines.first().value(QLatin1String(column)).isNull(), column);
    const auto orders = station::rows(st0, QStringLiteral("Rezerv"));
    QCOMPARE(orders.size(), 1);
    for (const char *column : {"kod", "operator", "Summa", "karta"})
        QVERIFY2(!orders.first().value(QLatin1String(column)).isNull(), column);
}

void TestQuentorDatabase::lineFromStoredValues_data()
{
    QTest::addColumn<QString>("column"); // of pricelist, and of the line checked
    QTest::addColumn<QString>("stored"); // its value, as SQL
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("line"); // the line's value, as SQL; none when no line
    QTest::addColumn<QString>("code"); // the item's

    // The name gets the number's text: 123 becomes '123', 1e20 becomes '1e+20'.
    QTest::newRow("name, a whole number") << "name" << "123" << true << "'123'" << "9100";
    QTest::newRow("name, a fraction") << "name" << "1.5" << true << "'1.5'" << "9100";
    QTest::newRow("name, a large number") << "name" << "1e20" << true << "'1e+20'" << "9100";
    QTest::newRow("name as bytes") << "name" << "x'D0A5D0BB'" << true << "'Хл'" << "9100";
    QTest::newRow("name, no UTF-8") << "name" << "CAST(x'C0AF41' AS TEXT)" << true << "CAST(x'EFBFBD41' AS TEXT)" << "9100";
    QTest::newRow("name, a byte order mark first") << "name" << "char(65279) || 'x'" << true << "'x'" << "9100";
    QTest::newRow("name holding a noncharacter") << "name" << "'a' || char(65535)" << true << "'a' || char(65533)" << "9100";
    QTest::newRow("no name") << "name" << "NULL" << true << "''" << "9100";
    QTest::newRow("bar, a number") << "bar" << "4601234567890" << true << "'4601234567890'" << "9100";
    QTest::newRow("bar as bytes") << "bar" << "x'34363031'" << true << "'4601'" << "9100";
    // A comma in price text reads as the decimal point, giving the real 12.5; empty text fails the
    // order.
    QTest::newRow("price as text with a comma") << "price" << "'12,5'" << true << "12.5" << "9100";
    QTest::newRow("price as text with spaces") << "price" << "' 7 '" << true << "7.0" << "9100";
    QTest::newRow("price as bytes") << "price" << "x'3132'" << true << "12.0" << "9100";
    QTest::newRow("price, a whole number") << "price" << "12" << true << "12.0" << "9100";
    QTest::newRow("price, empty text") << "price" << "''" << false << "" << "9100";
    QTest::newRow("department as text") << "otdel" << "'3'" << true << "3" << "9100";
    // '2,5' gives 2 and 3.5 gives 4: halves go to the even neighbour.
    QTest::newRow("department as text with a comma") << "otdel" << "'2,5'" << true << "2" << "9100";
    QTest::newRow("department, a fraction") << "otdel" << "3.5" << true << "4" << "9100";
    QTest::newRow("department, no number") << "otdel" << "'x'" << false << "" << "9100";
    QTest::newRow("kind as text with spaces") << "tip" << "' 1 '" << true << "1" << "9100";
    QTest::newRow("kind, empty text") << "tip" << "''" << false << "" << "9100";
    QTest::newRow("kind, none") << "tip" << "NULL" << false << "" << "9100";
    QTest::newRow("code stored as a number") << "cod" << "9100" << true << "'9100'" << "9100";
    // Only what the database reads as the code's text matches it.
    QTest::newRow("code holding a noncharacter") << "cod" << "'9100' || char(65535)" << true << "" << QString::fromUtf16(u"9100\uFFFF");
    QTest::newRow("code, no UTF-8") << "cod" << "CAST(x'39C0AF' AS TEXT)" << true << "" << QString::fromUtf16(u"9\uFFFD\uFFFD");
}

void TestQuentorDatabase::lineFromStoredValues()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(bool, written);
    QFETCH(QString, line);
    QFETCH(QString, code);
    // A catalogue of another make, whose columns keep values of any kind.
    execute(st0, QStringLiteral("DROP TABLE pricelist"));
    // Columns without declared types keep each value's own storage class, so text, numbers, bytes
    // and NULL reach the order as stored.
    execute(st0, QStringLiteral("CREATE TABLE pricelist (cod, bar, name, price, otdel, tip)"));
    execute(st0, QStringLiteral("INSERT INTO pricelist VALUES ('9100', '', 'Товар', 10, 1, 0)"));
    // One column of the single row is overwritten with the row's SQL expression.
    execute(st0, QStringLiteral("UPDATE pricelist SET %1 = %2").arg(column, stored));
    // Two of the item are ordered; written tells whether a code comes back.
    QCOMPARE(form->SetDocDb(st0, "1", code + QStringLiteral("-2;"), "T1", "u").isEmpty(), !written);
    // Both sides pass through storedAs, so the line's column must match the expected expression in
    // storage class and bytes; an empty expectation means no RezData row.
    QCOMPARE(storedAs(st0, QStringLiteral("SELECT %1 AS v FROM RezData").arg(column)),
             line.isEmpty() ? QString() : storedAs(st0, QStringLiteral("SELECT %1 AS v").arg(line)));
}

void TestQuentorDatabase::catalogueWithoutAColumn_data()
{
    QTest::addColumn<QString>("columns"); // of pricelist
    QTest::addColumn<QString>("items");
    QTest::addColumn<bool>("written"); // the order, whole

    QTest::newRow("no kind") << "cod, bar, name, price, otdel" << "9100-1;" << false;
    QTest::newRow("no department") << "cod, bar, name, price, tip" << "9100-1;" << false;
    QTest::newRow("no name") << "cod, bar, price, otdel, tip" << "9100-1;" << false;
    QTest::newRow("no kind, the item not in it") << "cod, bar, name, price, otdel" << "9999-1;" << true;
}

void TestQuentorDatabase::catalogueWithoutAColumn()
{
    QFETCH(QString, columns);
    QFETCH(QString, items);
    QFETCH(bool, written);
    // A line needs every column it copies: without one, its lines would go
    // in without their header, so the order is lost whole.
    execute(st0, QStringLiteral("DROP TABLE pricelist"));
    execute(st0, QStringLiteral("CREATE TABLE pricelist (%1)").arg(columns));
    const QVariantMap values{{"cod", "9100"}, {"bar", ""}, {"name", "Товар"}, {"price", 10}, {"otdel", 1}, {"tip", 0}};
    QVariantList row;
    // Values are taken in the column order of the table, so each lands in its own column.
    for (const QString &column : columns.split(QStringLiteral(", ")))
        row << values.value(column);
    // One ? per column: five columns give "?, ?, ?, ?, ?".
    execute(st0, QStringLiteral("INSERT INTO pricelist VALUES (?%1)").arg(QStringLiteral(", ?").repeated(row.size() - 1)),
            row);
    QCOMPARE(form->SetDocDb(st0, "1", items, "T1", "u").isEmpty(), !written);
    QCOMPARE(station::rows(st0, QStringLiteral("Rezerv")).size(), written ? 1 : 0);
    // No line goes in either way: the whole order fails, or its only item is missing.
    QCOMPARE(station::rows(st0, QStringLiteral("RezData")).size(), 0);
}

void TestQuentorDatabase::noPartOfTheOrderInTheMessageLoop()
{
    // What another connection sees in the order's message-loop call: no
    // part of the order yet, and no transaction open; afterwards, all of it.
    int lines = -1;
    // Start values the callback must overwrite; if it never ran, these checks fail.
    int headers = -1;
    bool inTransaction = true;
    // A zero-delay timer fires only when the event loop turns, which here happens inside SetDocDb.
    QTimer::singleShot(0, form.get(), [&] {
        lines = int(station::rows(st0, QStringLiteral("RezData")).size());
        headers = int(station::rows(st0, QStringLiteral("Rezerv")).size());
        inTransaction = form->Connection.inTransaction();
    });
    QCOMPARE(form->SetDocDb(st0, "1", "1001-1;1002-1;3003-2;", "T1", "u"), QStringLiteral("83090507"));
    QCOMPARE(lines, 0);
    QCOMPARE(headers, 0);
    QVERIFY(!inTransaction);
    QCOMPARE(station::rows(st0, QStringLiteral("RezData")).size(), 3);
    QCOMPARE(station::rows(st0, QStringLiteral("Rezerv")).size(), 1);
}

void TestQuentorDatabase::orderOnAFullDisk()
{
    // The disk fills up in the middle of a big order: the order is lost
    // whole, no lines without their header; with room again it goes in whole.
    const QString folder = w->env.makeFolder(QStringLiteral("small disk"));
    // Mounting needs system privileges; a 1 MiB tmpfs gives a disk that fills up quickly.
    QVERIFY(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m") == 0);
    const auto unmount = qScopeGuard([&] {
        form.reset(); // the connection lets the file go first
        ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    });
    station::createFolder(folder);
    station::addGoods(folder, {goods("1002", "Молоко", 10)});
    // Leave room for the first lines only.
    struct statvfs disk = {};
    QVERIFY(::statvfs(QFile::encodeName(folder).constData(), &disk) == 0);
    const qint64 room = 24 * 1024;
    // The filler takes all free space but 24 KiB.
    writeBytes(folder + QStringLiteral("/filler"), QByteArray(qint64(disk.f_bavail) * disk.f_frsize - room, 'x'));
    // 1000 lines of 1002: far more than fits in the room left.
    const QString items = QStringLiteral("1002-1;").repeated(1000);
    QCOMPARE(form->SetDocDb(folder, "1", items, "T1", "u"), QString());
    QCOMPARE(station::rows(folder, QStringLiteral("RezData")).size(), 0);
    QCOMPARE(station::rows(folder, QStringLiteral("Rezerv")).size(), 0);

    QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
    // One second later, the code follows the clock: 83090508.
    w->env.setNow(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 8)));
    QCOMPARE(form->SetDocDb(folder, "1", items, "T1", "u"), QStringLiteral("83090508"));
    QCOMPARE(station::rows(folder, QStringLiteral("RezData")).size(), 1000);
    QCOMPARE(station::rows(folder, QStringLiteral("Rezerv")).size(), 1);
}

void TestQuentorDatabase::documentCodes()
{
    // An order of an earlier day at the same time of day is still stored.
    execute(st0, QStringLiteral("INSERT INTO Rezerv (kod, operator, Summa, karta) VALUES ('83090507', 'x', '1', '')"));
    // Lines whose header never went in hold a code as well.
    execute(st0, QStringLiteral("INSERT INTO RezData (kod, cod) VALUES ('83090508', '1002')"));
    // 09:05:07 is taken in Rezerv and 09:05:08 in RezData, so the first free code is 09:05:09.
    QCOMPARE(form->SetDocDb(st0, "1", "1002-1;", "T1", "u"), QStringLiteral("83090509"));
    // Two orders in one second: the second takes the next free second.
    QCOMPARE(form->SetDocDb(st0, "1", "1002-2;", "T2", "u"), QStringLiteral("83090510"));
    // Each order's lines stay its own.
    QStringList kods;
    for (const QVariantMap &r : station::rows(st0, QStringLiteral("RezData")))
        kods << r.value(QStringLiteral("kod")).toString() + QLatin1Char(':') + r.value(QStringLiteral("counts")).toString();
    // The line put in by hand has no count, so it reads empty.
    QCOMPARE(kods, (QStringList{"83090508:", "83090509:1", "83090510:2"}));

    // Another workstation's database has its own codes.
    const QString st1 = w->station(QStringLiteral("st1"), {goods("1002", "Кефир", 11)});
    // Codes are looked up per database: st1 holds none, so 09:05:07 is free.
    QCOMPARE(form->SetDocDb(st1, "1", "1002-1;", "T1", "u"), QStringLiteral("83090507"));

    // The time digits follow the system's long time format.
    w->env.setNow(QDateTime(QDate(2024, 3, 16), QTime(23, 59, 1)));
    // 23:59:01 gives the digits 235901.
    QCOMPARE(form->SetDocDb(st1, "1", "1002-1;", "T1", "u"), QStringLiteral("83235901"));
}

void TestQuentorDatabase::everyCodeOfTheDayTaken()
{
    // The search wraps past midnight; with every second's code stored there
    // is none left, and the order is not written rather than merged.
    execute(st0, QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < 86399) "
                                "INSERT INTO Rezerv (kod, operator, Summa, karta) "
                                "SELECT '83' || printf('%02d%02d%02d', n / 3600, n / 60 % 60, n % 60), 'x', '1', '' "
                                "FROM s WHERE n <> 3 AND n <> 32707"));
    w->env.setNow(QDateTime(QDate(2024, 3, 15), QTime(23, 59, 59)));
    // At 23:59:59 that second is taken; the search wraps past midnight to the first free second,
    // 00:00:03.
    QCOMPARE(form->SetDocDb(st0, "1", "1002-1;", "T1", "u"), QStringLiteral("83000003"));
    // From the clock's 23:59:59 again, the only free second left is 09:05:07.
    QCOMPARE(form->SetDocDb(st0, "1", "1002-2;", "T1", "u"), QStringLiteral("83090507"));
    QCOMPARE(form->SetDocDb(st0, "1", "1002-3;", "T1", "u"), QString());
    QCOMPARE(lineTexts(st0), (QStringList{"1002x1", "1002x2"}));
    // 86398 headers by hand plus the two orders; the failed third wrote none.
    QCOMPARE(station::rows(st0, QStringLiteral("Rezerv")).size(), 86400);
}

void TestQuentorDatabase::codeTakenBeforeTheFolderIsReached()
{
    // Reaching another workstation's share may take seconds: the code is the
    // moment the order was begun, not the moment its folder answered.
    const QString st1 = w->station(QStringLiteral("st1"), {goods("1002", "Кефир", 11)});
    const QString target = st1 + QLatin1Char('\\');
    TForm1 *f = form.get();
    // The clock reads 09:05:12 once the form's DbFolder is st1's, and 09:05:07 before; a code
    // ending in 090507 shows the time was read before the move.
    seams::setClock([f, target] {
        return QDateTime(QDate(2024, 3, 15), f->DbFolder == target ? QTime(9, 5, 12) : QTime(9, 5, 7));
    });
    QCOMPARE(form->SetDocDb(st1, "1", "1002-1;", "T1", "u"), QStringLiteral("83090507"));
    // Header and lines carry the same code.
    QCOMPARE(station::rows(st1, QStringLiteral("Rezerv")).first().value(QStringLiteral("kod")).toString(),
             QStringLiteral("83090507"));
    QCOMPARE(station::rows(st1, QStringLiteral("RezData")).first().value(QStringLiteral("kod")).toString(),
             QStringLiteral("83090507"));
}

void TestQuentorDatabase::orderWithoutDatabase()
{
    const QString nowhere = w->env.root() + QStringLiteral("/nowhere");
    // No database at that path: the order comes back empty.
    QCOMPARE(form->SetDocDb(nowhere, "1", "1002-1;", "T1", "u"), QString());
    // DbFolder still follows the folder asked for, with its backslash, though no connection was
    // made.
    QCOMPARE(form->DbFolder, nowhere + QLatin1Char('\\'));
    QVERIFY(!form->Connection.connected());
}

void TestQuentorDatabase::statementsNeverChanged_data()
{
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("user");
    QTest::newRow("quote in a code") << "1002'-1;" << "T1" << "u";
    QTest::newRow("statement in a code") << "1002'); DELETE FROM pricelist; --1-1;" << "T1" << "u";
    QTest::newRow("quote in a count") << "1002-1' OR '1'='1;" << "T1" << "u";
    QTest::newRow("wildcards in a code") << "%-1;_-1;" << "T1" << "u";
    QTest::newRow("statement in the name") << "1002-1;" << "x', '0', ''); DROP TABLE Rezerv; --" << "u";
    QTest::newRow("statement in the user") << "1002-1;" << "T1" << "'); DROP TABLE RezData; --";
}

void TestQuentorDatabase::statementsNeverChanged()
{
    QFETCH(QString, items);
    QFETCH(QString, name);
    QFETCH(QString, user);
    // Catalogue size before the order: no text in the arguments may remove or add a row.
    const int catalogue = int(station::goods(st0).size());
    // The returned code is not checked; only what the tables hold afterwards counts.
    form->SetDocDb(st0, "1", items, name, user);
    QCOMPARE(station::goods(st0).size(), catalogue);
    const auto orders = station::rows(st0, QStringLiteral("Rezerv"));
    QCOMPARE(orders.size(), 1);
    // The terminal name, quotes and statement included, is stored whole after the fixed prefix.
    QCOMPARE(orders.first().value("operator").toString(), QStringLiteral("Velmo Terminal №") + name);
    for (const QVariantMap &line : station::rows(st0, QStringLiteral("RezData"))) {
        // Any line that went in is for 1002 and holds the user text exactly as given.
        QCOMPARE(line.value("cod").toString(), QStringLiteral("1002"));
        QCOMPARE(line.value("dop").toString(), user);
    }
}

QTEST_MAIN(TestQuentorDatabase)
#include "tst_quentordatabase.moc"
