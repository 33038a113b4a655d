// The trade configuration's upload and the procedure the 1C 7.7 routines
// share: call order, choice of the document, register selection, progress,
// amounts, the write block, tray and scheduler states, failures.
#include "UploadWorld.h"

#include "AdoDb.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <cstdio>
#include <memory>

using onec::Ref;

namespace {

// Document kind the trade configuration writes to. Tests compare it with the first logged
// CreateObject call and use it to read the infobase's documents back. dispatcher_data also pairs
// it with configuration 0.
const QString kTradeDoc = QStringLiteral("Документ.ОтчетККМ");
// Two consecutive sale dates. When a register has lines on both, the expected store holds one
// document per date, each dated at midnight.
const QDate kDay(2010, 3, 15);
const QDate kNextDay(2010, 3, 16);

// Each register's firm and warehouse, and the currency, by the world's codes;
// the default currency 810 exists as well.
struct TradeCatalogues {
    // References returned by seedTrade, so tests can compare header and row attributes by identity
    // rather than by code. Both currency elements exist, so the header's Валюта matching currency
    // rather than rouble shows that the lookup went by the setting's code.
    Ref firm, store, firm2, store2, kassa1, kassa2, currency, rouble, piece, litre, bread, milk;
};

// Adds one catalogue element per entry, keyed only by Код, and returns their references. Bread
// (code 123) has piece as its БазоваяЕдиница and milk (code 7) has litre. The expected rows take
// their Единица from these, for example Единицы:шт for 123 and Единицы:л for 7.
TradeCatalogues seedTrade(onec::Infobase &ib)
{
    TradeCatalogues c;
    const QString code = QStringLiteral("Код");
    c.firm = ib.addElement(QStringLiteral("Справочник.Фирмы"), {{code, UploadWorld::firmCode(0)}});
    c.firm2 = ib.addElement(QStringLiteral("Справочник.Фирмы"), {{code, UploadWorld::firmCode(1)}});
    c.store = ib.addElement(QStringLiteral("Справочник.Склады"), {{code, UploadWorld::warehouseCode(0)}});
    c.store2 = ib.addElement(QStringLiteral("Справочник.Склады"), {{code, UploadWorld::warehouseCode(1)}});
    // The register codes 00001 and 00002 are the ones tests pass to addStation and to a line's
    // register field. A day's document whose Касса is kassa1 is the one register 00001 reuses.
    c.kassa1 = ib.addElement(QStringLiteral("Справочник.Кассы"), {{code, QStringLiteral("00001")}});
    c.kassa2 = ib.addElement(QStringLiteral("Справочник.Кассы"), {{code, QStringLiteral("00002")}});
    c.rouble = ib.addElement(QStringLiteral("Справочник.Валюты"), {{code, QStringLiteral("810")}});
    c.currency = ib.addElement(QStringLiteral("Справочник.Валюты"), {{code, UploadWorld::kCurrency}});
    c.piece = ib.addElement(QStringLiteral("Справочник.Единицы"), {{code, QStringLiteral("шт")}});
    c.litre = ib.addElement(QStringLiteral("Справочник.Единицы"), {{code, QStringLiteral("л")}});
    c.bread = ib.addElement(QStringLiteral("Справочник.Номенклатура"),
                            {{code, QStringLiteral("123")}, {QStringLiteral("БазоваяЕдиница"), QVariant::fromValue(c.piece)}});
    c.milk = ib.addElement(QStringLiteral("Справочник.Номенклатура"),
                           {{code, QStringLiteral("7")}, {QStringLiteral("БазоваяЕдиница"), QVariant::fromValue(c.litre)}});
    return c;
}

// Two workstations with one sale line each, over a seeded trade infobase.
void twoRegisters(UploadWorld &w)
{
    // Each register gets one line of kDay: bread on station 0 and milk on station 1. The upload
    // therefore makes one document and one Записать per register, which the close and failure
    // tests count.
    seedTrade(w.infobase);
    w.addStation(0);
    w.addStation(1);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 1, 1)});
    w.addLines(1, {UploadWorld::line(kDay, QStringLiteral("7"), 1, 1)});
}

// Header of a pre-existing document with nothing but its register. In callOrderAndDocumentChoice
// this is enough for a document to be reused, while a document holding kassa2 leads to Новый.
QVariantMap kassaHeader(const Ref &kassa)
{
    return {{QStringLiteral("Касса"), QVariant::fromValue(kassa)}};
}

// Expected 1C calls once a document is chosen: ДатаДок, then four groups of CreateObject,
// НайтиПоКоду, ТекущийЭлемент and УстановитьАтрибут, then one more УстановитьАтрибут and a final
// CreateObject. These five sets line up with the header's four references (Касса, Фирма, Склад,
// Валюта) and its plain Курс of 1.
QStringList headerCalls()
{
    QStringList calls{QStringLiteral("ДатаДок")};
    for (int k = 0; k < 4; ++k)
        calls << QStringLiteral("CreateObject") << QStringLiteral("НайтиПоКоду") << QStringLiteral("ТекущийЭлемент")
              << QStringLiteral("УстановитьАтрибут");
    calls << QStringLiteral("УстановитьАтрибут") << QStringLiteral("CreateObject");
    return calls;
}

// Expected calls for one sale line. The line's sets come to six, the number of attributes each row
// ends up with. The ПолучитьАтрибут between them lines up with the row's Единица being the
// product's base unit. No CreateObject appears here, so the product lookup works with an object
// made beforehand.
QStringList rowCalls()
{
    return {QStringLiteral("НоваяСтрока"), QStringLiteral("НайтиПоКоду"), QStringLiteral("ТекущийЭлемент"),
            QStringLiteral("УстановитьАтрибут"), QStringLiteral("ПолучитьАтрибут"), QStringLiteral("УстановитьАтрибут"),
            QStringLiteral("УстановитьАтрибут"), QStringLiteral("УстановитьАтрибут"), QStringLiteral("УстановитьАтрибут"),
            QStringLiteral("УстановитьАтрибут")};
}

// Calls the selection makes for each existing document it examines. The expected lists repeat the
// sequence once per examined document, before either СделатьНеПроведенным on the document reused
// or Новый.
const QStringList kReached{QStringLiteral("ПолучитьДокумент"), QStringLiteral("ПолучитьАтрибут"),
                           QStringLiteral("ПолучитьАтрибут"), QStringLiteral("ПометкаУдаления")};

// A trigger that makes the mark of one line fail, as a locked or damaged
// row would; it aborts the statement (ABORT) or the whole transaction
// (ROLLBACK).
void failMarkOf(const QString &folder, qint64 number, const QString &how = QStringLiteral("ABORT"))
{
    const QString name = QStringLiteral("trigger-") + QString::number(number);
    {
        // Inner scope: the QSqlDatabase handle must be destroyed before removeDatabase, or Qt
        // reports the connection as still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder + QStringLiteral("/velmo.mdb"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // RAISE(ABORT) undoes only the failing statement, while RAISE(ROLLBACK) ends the whole
        // transaction. The caller's how selects which one, as the text ABORT or ROLLBACK.
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER failmark BEFORE UPDATE ON kl WHEN NEW.\"№\"=%1 "
                                      "BEGIN SELECT RAISE(%2, 'disk I/O error'); END")
                           .arg(number)
                           .arg(how)));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The trade catalogues in 1C and one workstation with a day's sale of 11
// lines (numbers 1 to 11) still to upload; the workstation's folder.
QString elevenLinesOfADay(UploadWorld &w)
{
    seedTrade(w.infobase);
    const QString folder = w.addStation(0);
    QList<station::SaleLine> sale;
    for (int j = 1; j <= 11; ++j)
        sale << UploadWorld::line(kDay, QStringLiteral("123"), 1, j);
    w.addLines(0, sale);
    return folder;
}

} // namespace

// QTest pairs each slot with the same-named _data slot and runs it once per row of that table.
// Every case builds its own UploadWorld, so no state passes between rows.
class TestUploadTrade : public QObject {
    Q_OBJECT
private slots:
    void callOrderAndDocumentChoice_data();
    void callOrderAndDocumentChoice();
    void storeOfTwoRegisters();
    void registerSelection_data();
    void registerSelection();
    void lineSelection_data();
    void lineSelection();
    void progressTexts_data();
    void progressTexts();
    void rowAmounts_data();
    void rowAmounts();
    void settingChangedDuringTheUpload_data();
    void settingChangedDuringTheUpload();
    void codeMissingFromCatalogueStillMakesRow();
    void failedWriteLeavesLinesAndLogs();
    void failedMarks_data();
    void failedMarks();
    void recordedLineAtTheNextUpload_data();
    void recordedLineAtTheNextUpload();
    void trayOperationsWaitForTheUpload();
    void trayAndMenuThroughTwoRegisters();
    void closeInsideTheUpload_data();
    void closeInsideTheUpload();
    void noRegisters_data();
    void noRegisters();
    void uploadWhileStoppedLeavesSchedulerOn();
    void uncaughtFailureLeavesStateOfThatMoment_data();
    void uncaughtFailureLeavesStateOfThatMoment();
    void dispatcher_data();
    void dispatcher();
    void badDatabase_data();
    void badDatabase();
    void valuesNeverBecomeStatementText_data();
    void valuesNeverBecomeStatementText();
};

void TestUploadTrade::callOrderAndDocumentChoice_data()
{
    QTest::addColumn<QList<int>>("existing");   // registers of the day's documents, 0: marked for deletion
    QTest::addColumn<QStringList>("choice");    // calls between ВыбратьДокументы and ДатаДок
    QTest::addColumn<int>("chosen");            // index of the document that gets the rows, -1: a new one

    // No document of the day exists: the selection goes straight to Новый, and the new document is
    // the last in the store.
    QTest::newRow("no document: new") << QList<int>{} << QStringList{QStringLiteral("Новый")} << -1;
    // The one document is on register 00001, matching the line's register: it is fetched, checked,
    // made unposted and gets the row after its old one.
    QTest::newRow("document of the register: reused")
        << QList<int>{1} << (kReached + QStringList{QStringLiteral("СделатьНеПроведенным")}) << 0;
    // Both documents are on kassa1. The first is marked for deletion (reg 0), so the selection
    // passes to the second and examines it in full, and its index 1 gets the rows.
    QTest::newRow("first marked for deletion, second reused")
        << QList<int>{0, 1} << (kReached + kReached + QStringList{QStringLiteral("СделатьНеПроведенным")}) << 1;
    // A kassa2 document is examined and rejected. A further ПолучитьДокумент follows before Новый,
    // and the store ends with two documents.
    QTest::newRow("documents of other registers only: new")
        << QList<int>{2} << (kReached + QStringList{QStringLiteral("ПолучитьДокумент"), QStringLiteral("Новый")}) << -1;
}

void TestUploadTrade::callOrderAndDocumentChoice()
{
    QFETCH(QList<int>, existing);
    QFETCH(QStringList, choice);
    QFETCH(int, chosen);

    // Configuration 0, which dispatcher_data labels trade.
    UploadWorld w(0);
    const TradeCatalogues c = seedTrade(w.infobase);
    // Each pre-existing document holds one row with Количество 9. A reused document thus ends with
    // two rows and the new row last.
    const QVariantMap oldRow{{QStringLiteral("Количество"), 9}};
    for (int reg : existing)
        w.infobase.addDocument(kTradeDoc, QDateTime(kDay, QTime(0, 0)), kassaHeader(reg == 2 ? c.kassa2 : c.kassa1),
                               {oldRow}, reg == 0, true);
    w.addStation(0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 10, 3)});

    w.upload();

    // Whole call sequence for one line: create the document object, select documents, make the
    // choice, fill the header, add one row, write once.
    const QStringList expected = QStringList{QStringLiteral("CreateObject"), QStringLiteral("ВыбратьДокументы")} + choice
        + headerCalls() + rowCalls() + QStringList{QStringLiteral("Записать")};
    QCOMPARE(onec::callNames(), expected);
    QCOMPARE(onec::callLog().first(), QStringLiteral("CreateObject(\"Документ.ОтчетККМ\")"));

    const auto docs = w.infobase.documents(kTradeDoc);
    // Example: existing {0, 1} with chosen 1 keeps 2 documents, while existing {2} with chosen -1
    // gives 1 + 1 = 2.
    QCOMPARE(docs.size(), existing.size() + (chosen < 0 ? 1 : 0));
    const auto &doc = chosen < 0 ? docs.last() : docs.at(chosen);
    QVERIFY(!doc.posted);
    QCOMPARE(doc.date, QDateTime(kDay, QTime(0, 0)));
    QCOMPARE(doc.rows.size(), chosen < 0 ? 1 : 2); // new rows after the ones it held
    QCOMPARE(doc.rows.last().value(QStringLiteral("Номенклатура")).value<Ref>(), c.bread);
    QCOMPARE(doc.rows.last().value(QStringLiteral("Единица")).value<Ref>(), c.piece);
    QCOMPARE(doc.header.value(QStringLiteral("Касса")).value<Ref>(), c.kassa1);
    QCOMPARE(doc.header.value(QStringLiteral("Фирма")).value<Ref>(), c.firm);
    QCOMPARE(doc.header.value(QStringLiteral("Склад")).value<Ref>(), c.store);
    QCOMPARE(doc.header.value(QStringLiteral("Валюта")).value<Ref>(), c.currency);
    QCOMPARE(doc.header.value(QStringLiteral("Курс")).toDouble(), 1.0);
    // marked returns the № of lines flagged as uploaded; the single line of the station is number
    // 1.
    QCOMPARE(w.marked(0), QList<qint64>{1});
}

// Each register's documents carry its own firm, warehouse and register, and
// the currency of the setting, each found by its own code.
void TestUploadTrade::storeOfTwoRegisters()
{
    UploadWorld w(0);
    seedTrade(w.infobase);
    // The second argument gives the station its register code, which the lines below repeat in
    // their own register field.
    w.addStation(0, QStringLiteral("00001"));
    w.addStation(1, QStringLiteral("00002"));
    // 10 × 3 = 30, less 5 % (1.5), gives the expected Сумма 28.5. The milk line, 2.5 × 2 with no
    // discount, gives 5.
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 10, 3, 5)});
    w.addLines(1, {UploadWorld::line(kDay, QStringLiteral("7"), 2.5, 2, 0, QStringLiteral("00002")),
                   UploadWorld::line(kNextDay, QStringLiteral("123"), 4, 1, 0, QStringLiteral("00002"))});

    w.upload();

    const QString reg1 = QStringLiteral("{Валюта=Валюты:978, Касса=Кассы:00001, Курс=1, Склад=Склады:00021, Фирма=Фирмы:00011}");
    const QString reg2 = QStringLiteral("{Валюта=Валюты:978, Касса=Кассы:00002, Курс=1, Склад=Склады:00022, Фирма=Фирмы:00012}");
    // store renders each document as kind, date, header and rows. Register 00002's lines on two
    // dates give two documents, while register 00001's one line gives one.
    QCOMPARE(w.store(),
             (QStringList{
                 "ОтчетККМ 2010-03-15T00:00:00 " + reg1
                     + " [Единица=Единицы:шт, Количество=3, Коэффициент=1, Номенклатура=Номенклатура:123, Сумма=28.5, Цена=10]",
                 "ОтчетККМ 2010-03-15T00:00:00 " + reg2
                     + " [Единица=Единицы:л, Количество=2, Коэффициент=1, Номенклатура=Номенклатура:7, Сумма=5, Цена=2.5]",
                 "ОтчетККМ 2010-03-16T00:00:00 " + reg2
                     + " [Единица=Единицы:шт, Количество=1, Коэффициент=1, Номенклатура=Номенклатура:123, Сумма=4, Цена=4]"}));
}

void TestUploadTrade::registerSelection_data()
{
    QTest::addColumn<QString>("kassa"); // null: "Касса0" not set
    QTest::addColumn<QString>("second"); // nmKKM of the second line; the first is 00001
    QTest::addColumn<QList<qint64>>("taken");
    QTest::addColumn<bool>("reused");   // the day's document of register 00001

    const QString two = QStringLiteral("00002");
    // With no setting, every register's lines are taken, and the document test compares with
    // 00001, so the existing kassa1 document is reused.
    QTest::newRow("missing: all registers, document test with 00001") << QString() << two << QList<qint64>{1, 2} << true;
    // An empty setting still takes every line. The document test, though, compares with the empty
    // text, matches no document and makes a new one.
    QTest::newRow("empty: all registers, document test with the empty text") << QStringLiteral("") << two << QList<qint64>{1, 2} << false;
    QTest::newRow("00001: all registers") << QStringLiteral("00001") << two << QList<qint64>{1, 2} << true;
    // Only the 00002 line is taken. The kassa1 document does not match, so a second document is
    // made.
    QTest::newRow("00002: its own lines") << two << two << QList<qint64>{2} << false;
    // Jet matches text without regard to letter case, Cyrillic included.
    QTest::newRow("its own lines in another case") << QStringLiteral("Касса-B") << QStringLiteral("кАССА-b") << QList<qint64>{2} << false;
}

void TestUploadTrade::registerSelection()
{
    QFETCH(QString, kassa);
    QFETCH(QString, second);
    QFETCH(QList<qint64>, taken);
    QFETCH(bool, reused);

    UploadWorld w(0);
    const TradeCatalogues c = seedTrade(w.infobase);
    // One unmarked document of kassa1 on kDay without rows. When it is reused, its rows are
    // exactly the lines taken.
    w.infobase.addDocument(kTradeDoc, QDateTime(kDay, QTime(0, 0)), kassaHeader(c.kassa1));
    w.addStation(0, kassa);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 1, 1, 0, QStringLiteral("00001")),
                   UploadWorld::line(kDay, QStringLiteral("7"), 2, 1, 0, second)});

    w.upload();

    QCOMPARE(w.marked(0), taken);
    const auto docs = w.infobase.documents(kTradeDoc);
    QCOMPARE(docs.size(), reused ? 1 : 2);
    // The last document holds only this upload's rows, so its size equals the count of lines
    // taken.
    QCOMPARE(docs.last().rows.size(), taken.size());
    QVERIFY(!docs.last().posted);
}

void TestUploadTrade::lineSelection_data()
{
    QTest::addColumn<QDateTime>("dataCh");
    QTest::addColumn<int>("vozvrat");
    QTest::addColumn<int>("vygruzhen");
    QTest::addColumn<bool>("taken");

    const QDateTime midnight(kDay, QTime(0, 0));
    QTest::newRow("sale at midnight") << midnight << 0 << 0 << true;
    QTest::newRow("return") << midnight << 1 << 0 << false;
    QTest::newRow("uploaded already") << midnight << 0 << 1 << false;
    // The line's date-time is compared with the day at midnight. A sale at 10:30 therefore matches
    // no upload date and stays unuploaded.
    QTest::newRow("time of day never matches its date") << QDateTime(kDay, QTime(10, 30)) << 0 << 0 << false;
}

void TestUploadTrade::lineSelection()
{
    QFETCH(QDateTime, dataCh);
    QFETCH(int, vozvrat);
    QFETCH(int, vygruzhen);
    QFETCH(bool, taken);

    UploadWorld w(0);
    seedTrade(w.infobase);
    w.addStation(0);
    station::SaleLine l = UploadWorld::line(kDay, QStringLiteral("123"), 1, 1);
    l.dataCh = dataCh;
    l.vozvrat = vozvrat;
    l.vygruzhen = vygruzhen;
    w.addLines(0, {l});

    w.upload();

    QCOMPARE(w.infobase.documents(kTradeDoc).size(), taken ? 1 : 0);
    // A line that was taken is flagged 1. Any other keeps the value it was given: 1 stays 1, 0
    // stays 0.
    QCOMPARE(station::sales(w.stationFolder(0)).first().vygruzhen, taken ? 1 : vygruzhen);
    // With no line to upload, 1C is never touched: no CreateObject is logged.
    QCOMPARE(onec::callNames().contains(QStringLiteral("CreateObject")), taken);
}

void TestUploadTrade::progressTexts_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<QStringList>("texts");

    const QString save = QStringLiteral("Сохранение документа в 1С...");
    // Up to 10 lines no percentage is shown, only the save text.
    QTest::newRow("10 lines: no progress") << 10 << QStringList{save};
    QStringList eleven;
    for (int p : {9, 18, 27, 36, 45, 55, 64, 73, 82, 91, 100})
        eleven << QStringLiteral("Сохранение не проведённых продаж КАССА-1 %1%...").arg(p);
    QTest::newRow("11 lines: 9 ... 100") << 11 << (eleven + QStringList{save});
    // Exact halves round up: 23 of 40 is 57.5 %.
    QStringList forty;
    for (int p : {3,  5,  8,  10, 13, 15, 18, 20, 23, 25, 28, 30, 33, 35, 38, 40, 43, 45, 48, 50,
                  53, 55, 58, 60, 63, 65, 68, 70, 73, 75, 78, 80, 83, 85, 88, 90, 93, 95, 98, 100})
        forty << QStringLiteral("Сохранение не проведённых продаж КАССА-1 %1%...").arg(p);
    QTest::newRow("40 lines: halves up") << 40 << (forty + QStringList{save});
}

void TestUploadTrade::progressTexts()
{
    QFETCH(int, lines);
    QFETCH(QStringList, texts);

    UploadWorld w(0);
    seedTrade(w.infobase);
    w.addStation(0);
    w.set(QStringLiteral("Имя0"), QStringLiteral("КАССА-1"));
    QList<station::SaleLine> sale;
    for (int j = 0; j < lines; ++j)
        sale << UploadWorld::line(kDay, QStringLiteral("123"), 1, 1);
    w.addLines(0, sale);
    // A marker text set before the upload, so the recorder sees a change at the first progress
    // text; it is removed from the list before comparing.
    w.form->Stus->setText(QStringLiteral("-"));

    LoopRecorder loop(*w.form);
    w.upload();

    // Each text is shown once and painted by its own message-loop call.
    QStringList seen = loop.statusChanges();
    seen.removeAll(QStringLiteral("-"));
    QCOMPARE(seen, texts);
    // The status left after the upload is the save text, the last one shown.
    QCOMPARE(w.form->status(), texts.last());
}

void TestUploadTrade::rowAmounts_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("counts");
    QTest::addColumn<double>("discount");
    QTest::addColumn<bool>("skidka");
    QTest::addColumn<double>("summa");

    // 10 × 3 = 30; 5 % of it is 1.5, so Сумма is 28.5.
    QTest::newRow("10 x 3 at 5 %, discount on") << 10.0 << 3.0 << 5.0 << true << 28.5;
    // With Скидка off, the discount column is ignored and Сумма is the plain 30.
    QTest::newRow("10 x 3 at 5 %, discount off") << 10.0 << 3.0 << 5.0 << false << 30.0;
    // The expected Сумма uses the same double arithmetic as the amount. An exact QCOMPARE then
    // shows that the value is not rounded to two places.
    QTest::newRow("0.1 x 3 at 10 %, not rounded") << 0.1 << 3.0 << 10.0 << true << (0.1 * 3.0 - 0.1 * 3.0 * 10.0 / 100);
}

void TestUploadTrade::rowAmounts()
{
    QFETCH(double, price);
    QFETCH(double, counts);
    QFETCH(double, discount);
    QFETCH(bool, skidka);
    QFETCH(double, summa);

    UploadWorld w(0);
    seedTrade(w.infobase);
    w.addStation(0);
    // Скидка is the setting that turns the line discount on (1) or off (0).
    w.set(QStringLiteral("Скидка"), skidka ? 1 : 0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), price, counts, discount)});

    w.upload();

    const QVariantMap row = w.infobase.documents(kTradeDoc).first().rows.first();
    QCOMPARE(row.value(QStringLiteral("Сумма")).toDouble(), summa);
    QCOMPARE(row.value(QStringLiteral("Цена")).toDouble(), price);
    QCOMPARE(row.value(QStringLiteral("Количество")).toDouble(), counts);
    QCOMPARE(row.value(QStringLiteral("Коэффициент")).toInt(), 1);
    // The discount reaches 1C only through Сумма, never as an attribute of its own.
    QVERIFY(!row.contains(QStringLiteral("Скидка")));
}

void TestUploadTrade::settingChangedDuringTheUpload_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("aged");

    // An aged file is one whose values the upload keeps while its stamp stays.
    QTest::newRow("rewritten by rename, aged file") << false << true;
    QTest::newRow("rewritten in place, same size, aged file") << true << true;
    // A fresh file keeps the stamp it was just written with, so the in-place rewrite can land
    // close to it in time.
    QTest::newRow("rewritten in place, same size, fresh file") << true << false;
}

// A change another program makes while a progress text is shown reaches the
// rows after it.
void TestUploadTrade::settingChangedDuringTheUpload()
{
    QFETCH(bool, inPlace);
    QFETCH(bool, aged);

    UploadWorld w(0);
    seedTrade(w.infobase);
    w.addStation(0);
    w.set(QStringLiteral("Скидка"), 1);
    QList<station::SaleLine> sale;
    // 20 lines at price 10, count 1 and 10 % discount: Сумма is 9 with Скидка on and 10 with it
    // off.
    for (int j = 0; j < 20; ++j)
        sale << UploadWorld::line(kDay, QStringLiteral("123"), 10, 1, 10);
    w.addLines(0, sale);
    const QString file = w.settings.fileName();
    if (aged) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Backdating the stamp by 60 s means the rewrite's new modification time differs from the
        // one the upload holds.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }

    bool changed = false;
    QObject::connect(w.form.get(), &TForm1::statusShown, w.form.get(), [&](const QString &text) {
        if (changed || !text.endsWith(QLatin1String(" 50%...")))
            return;
        changed = true;
        if (!inPlace) {
            w.set(QStringLiteral("Скидка"), 0);
            return;
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const QByteArray from = QStringLiteral("Скидка=1").toUtf8();
        QVERIFY(bytes.contains(from));
        bytes.replace(from, QStringLiteral("Скидка=0").toUtf8());
        // Writing from offset 0 without truncating works only because the replacement keeps the
        // byte count.
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
    });

    w.upload();

    QVERIFY(changed);
    const auto rows = w.infobase.documents(kTradeDoc).first().rows;
    QCOMPARE(rows.size(), 20);
    // Row 10 showed 50 %; the rows after it are made under the new value.
    for (int j = 0; j < 20; ++j)
        QCOMPARE(rows.at(j).value(QStringLiteral("Сумма")).toDouble(), j < 10 ? 9.0 : 10.0);
}

void TestUploadTrade::codeMissingFromCatalogueStillMakesRow()
{
    UploadWorld w(0);
    seedTrade(w.infobase);
    w.addStation(0);
    // Code 999 is absent from Номенклатура. The row is still added with a null reference, its
    // Сумма is 5 × 2 = 10, and the line is marked.
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("999"), 5, 2)});

    w.upload();

    const auto rows = w.infobase.documents(kTradeDoc).first().rows;
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().value(QStringLiteral("Номенклатура")).value<Ref>().isNull());
    QCOMPARE(rows.first().value(QStringLiteral("Сумма")).toDouble(), 10.0);
    QCOMPARE(w.marked(0), QList<qint64>{1});
}

void TestUploadTrade::failedWriteLeavesLinesAndLogs()
{
    UploadWorld w(0);
    seedTrade(w.infobase);
    w.addStation(0, QStringLiteral("00002"));
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 1, 1, 0, QStringLiteral("00002")),
                   UploadWorld::line(kNextDay, QStringLiteral("7"), 1, 1, 0, QStringLiteral("00002"))});
    onec::failOn(QStringLiteral("Записать"), 1);

    w.upload();

    // The first date's write failed; the upload went on with the next date.
    QCOMPARE(w.logMessages().filter(QStringLiteral("Ошибка")),
             QStringList{QStringLiteral("Ошибка сохранение продажи в 1С00002")});
    QCOMPARE(w.marked(0), QList<qint64>{2});
    QCOMPARE(w.infobase.documents(kTradeDoc).size(), 1);
    // A write failure that the upload handles leaves the scheduler running.
    QVERIFY(w.form->schedulerOn());

    // The next upload takes the first date again.
    onec::resetBehaviour();
    w.upload();
    QCOMPARE(w.marked(0), (QList<qint64>{1, 2}));
    QCOMPARE(w.infobase.documents(kTradeDoc).size(), 2);
}

void TestUploadTrade::failedMarks_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QList<qint64>>("unmarked"); // after the first upload
    QTest::addColumn<int>("rowsFirst");          // of the day's document after the first upload

    // 11 lines, the 8th one's mark failing: with one statement per line 8 to
    // 11 would come again; the 8th, in 1C already, is never sent again.
    QTest::newRow("trigger aborts the mark") << "abort" << QList<qint64>{8} << 11;
    QTest::newRow("trigger rolls the transaction back") << "rollback" << QList<qint64>{8} << 11;
    // The lock is waited for before the write: nothing goes to 1C.
    QTest::newRow("cashier's lock held past the wait") << "lock held" << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 0;
    // Released during the wait: every mark succeeds, no error is logged, and all 11 rows go to 1C.
    QTest::newRow("cashier's lock let go during the wait") << "lock let go" << QList<qint64>{} << 11;
}

void TestUploadTrade::failedMarks()
{
    QFETCH(QString, fault);
    QFETCH(QList<qint64>, unmarked);
    QFETCH(int, rowsFirst);

    UploadWorld w(0);
    const QString folder = elevenLinesOfADay(w);
    if (fault == QLatin1String("abort") || fault == QLatin1String("rollback"))
        failMarkOf(folder, 8, fault.toUpper());

    std::unique_ptr<DatabaseLock> lock;
    if (fault.startsWith(QLatin1String("lock")))
        lock = std::make_unique<DatabaseLock>(folder, QStringLiteral("BEGIN IMMEDIATE"));
    // The program stays responsive while it waits for the lock: the message
    // loop runs between the pauses, and here it is what lets the lock go.
    MarkWait wait(w.env, lock, fault == QLatin1String("lock let go") ? 3 : 0);
    w.upload();
    // The wait is stopped before the lock is released, so the counts cover only this upload.
    wait.stop();
    lock.reset();

    QList<qint64> expected;
    for (qint64 j = 1; j <= 11; ++j)
        if (!unmarked.contains(j))
            expected << j;
    QCOMPARE(w.marked(0), expected);
    const auto documents = [&] { return w.infobase.documents(kTradeDoc); };
    // A run that wrote nothing has no document, so the row count is taken as 0 instead of reading
    // first().
    QCOMPARE(documents().isEmpty() ? 0 : int(documents().first().rows.size()), rowsFirst);
    // Any unmarked line gives exactly one error line, naming the station's register 00001.
    QCOMPARE(w.logMessages().filter(QStringLiteral("Ошибка")),
             unmarked.isEmpty() ? QStringList{} : QStringList{QStringLiteral("Ошибка сохранение продажи в 1С00001")});
    QVERIFY(w.form->schedulerOn());
    if (fault.startsWith(QLatin1String("lock"))) {
        QVERIFY(wait.loopsWhileWaiting > 0);
        // 20 ms pauses, 30 s in all when the lock stays.
        QCOMPARE(wait.pauses * 20, fault == QLatin1String("lock held") ? 30000 : 60);
    } else {
        QCOMPARE(wait.pauses, 0);
    }

    // Every line in 1C exactly once after the next upload.
    w.upload();
    QCOMPARE(documents().size(), 1);
    QCOMPARE(documents().first().rows.size(), 11);
}

void TestUploadTrade::recordedLineAtTheNextUpload_data()
{
    QTest::addColumn<QString>("change"); // made to the database between the two uploads
    QTest::addColumn<int>("rows");       // of the day's document after the second upload
    QTest::addColumn<QString>("logged"); // the record's log line, empty for none

    // The 8th line went to 1C but its mark failed; the fault is gone.
    QTest::newRow("unchanged: its mark is made") << "none" << 11 << "";
    QTest::newRow("marked meanwhile: dropped") << "marked" << 11 << "";
    QTest::newRow("another value: dropped, sent as a new line") << "price" << 12 << "строка в базе изменилась";
    QTest::newRow("database replaced: dropped") << "replaced" << 13 << "база заменена другим файлом";
}

void TestUploadTrade::recordedLineAtTheNextUpload()
{
    QFETCH(QString, change);
    QFETCH(int, rows);
    QFETCH(QString, logged);

    UploadWorld w(0);
    const QString folder = elevenLinesOfADay(w);
    failMarkOf(folder, 8);
    w.upload();
    QVERIFY(QFile::exists(w.form->UnmarkedFile));

    // Runs one statement on the station's database through its own connection, with the same
    // scoping as failMarkOf.
    const auto exec = [&](const QString &sql) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("change"));
            db.setDatabaseName(folder + QStringLiteral("/velmo.mdb"));
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(sql));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("change"));
    };
    exec(QStringLiteral("DROP TRIGGER failmark"));
    if (change == QLatin1String("marked"))
        exec(QStringLiteral("UPDATE kl SET \"Выгружен\"=1 WHERE \"№\"=8"));
    if (change == QLatin1String("price"))
        exec(QStringLiteral("UPDATE kl SET price=2 WHERE \"№\"=8"));
    if (change == QLatin1String("replaced")) {
        // Another database renamed over it, its line 8 unlike the one sent.
        const QString other = w.env.makeFolder(QStringLiteral("other"));
        station::createFolder(other);
        QList<station::SaleLine> two;
        for (int j = 1; j <= 8; ++j)
            two << UploadWorld::line(kDay, QStringLiteral("123"), 1, j, 0, QStringLiteral("00001"));
        station::addSales(other, two);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mark"));
        {
            db.setDatabaseName(other + QStringLiteral("/velmo.mdb"));
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE kl SET \"Выгружен\"=1 WHERE \"№\"<=6")));
            db.close();
        }
        // Here the handle lives outside the inner scope, so it is reset before removeDatabase to
        // drop the last reference.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("mark"));
        // The other database is renamed onto the station's path, so the upload finds a different
        // file under the same name.
        QVERIFY(::rename(QFile::encodeName(other + QStringLiteral("/velmo.mdb")).constData(),
                         QFile::encodeName(folder + QStringLiteral("/velmo.mdb")).constData())
                == 0);
    }
    w.upload();

    QCOMPARE(w.infobase.documents(kTradeDoc).first().rows.size(), rows);
    const QStringList lines = w.logMessages().filter(QStringLiteral("исключена из списка"));
    QCOMPARE(lines.size(), logged.isEmpty() ? 0 : 1);
    if (!logged.isEmpty())
        QVERIFY2(lines.first().contains(QStringLiteral("№ 8")) && lines.first().endsWith(logged + QLatin1Char('.')),
                 qPrintable(lines.first()));
    QVERIFY(!QFile::exists(w.form->UnmarkedFile));
    QVERIFY(w.marked(0).contains(8));
}

void TestUploadTrade::trayOperationsWaitForTheUpload()
{
    UploadWorld w(0);
    seedTrade(w.infobase);
    w.addStation(0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 1, 1)});
    w.form->Timer1->start();
    w.set(QStringLiteral("Приоритет"), 2);

    // Inside the upload's first message-loop call: "Обновить", "Удалить",
    // "Остановить" and a scheduler tick due for an upload.
    bool ran = false;
    // A zero-interval single shot runs inside the upload's first message-loop call. busy must
    // already be true there, and each action and the tick land while the upload is running.
    QTimer::singleShot(0, w.form.get(), [&] {
        ran = true;
        QVERIFY(w.form->busy());
        w.form->UpdSprKKM->trigger();
        w.form->N6->trigger();
        w.form->N3->trigger();
        // Ticks set as due for an upload. After the upload they are still 4, so the tick neither
        // started an upload nor counted.
        w.form->UploadTicks = 4;
        w.form->Timer1Timer();
    });
    w.upload();

    QVERIFY(ran);
    QCOMPARE(onec::callNames().count(QStringLiteral("Записать")), 1);
    // None of the triggered actions opened a message box during the upload.
    QVERIFY(w.env.messageBoxes().isEmpty());
    QCOMPARE(w.form->stopItemCaption(), QStringLiteral("Остановить"));
    QCOMPARE(w.form->UploadTicks, 4); // the tick neither uploaded nor counted
    QCOMPARE(w.marked(0), QList<qint64>{1});
    QVERIFY(!w.form->busy());
}

void TestUploadTrade::closeInsideTheUpload_data()
{
    QTest::addColumn<int>("closeAt"); // the message-loop call the close comes in
    QTest::addColumn<int>("writes");
    QTest::addColumn<QList<qint64>>("marked0");

    // The first message-loop call comes before any write: nothing is written or marked.
    QTest::newRow("before the first document") << 1 << 0 << QList<qint64>{};
    // Call 3 comes after register 0's document and marks, as trayAndMenuThroughTwoRegisters counts
    // the calls, and before register 1's.
    QTest::newRow("after the first register") << 3 << 1 << QList<qint64>{1};
}

void TestUploadTrade::closeInsideTheUpload()
{
    // Nothing is written after the close; a document written before it keeps
    // its marks, and the scheduler stays off.
    QFETCH(int, closeAt);
    QFETCH(int, writes);
    QFETCH(QList<qint64>, marked0);
    UploadWorld w(0);
    twoRegisters(w);
    w.form->Timer1->start();

    int calls = 0;
    // A zero-interval timer fires on each pass of the event loop, so calls counts the message-loop
    // calls the upload makes.
    QTimer loop;
    loop.setInterval(0);
    connect(&loop, &QTimer::timeout, w.form.get(), [&] {
        if (++calls == closeAt)
            w.form->close();
    });
    loop.start();
    w.upload();

    QVERIFY(w.form->FormClosed);
    QCOMPARE(onec::callNames().count(QStringLiteral("Записать")), writes);
    QCOMPARE(w.marked(0), marked0);
    QCOMPARE(w.marked(1), QList<qint64>{});
    // After a close the scheduler stays off, even though it was running before the upload.
    QVERIFY(!w.form->schedulerOn());
    QVERIFY(w.env.messageBoxes().isEmpty());
}

void TestUploadTrade::trayAndMenuThroughTwoRegisters()
{
    UploadWorld w(0);
    twoRegisters(w);
    // Ticks set before the upload; at its end they are 0.
    w.form->UploadTicks = 9;
    w.form->Timer1->start();

    LoopRecorder loop(*w.form);
    w.upload();

    const QString icon1 = QStringLiteral("ZICON1") + w.form->IconSuffix;
    const QString icon = QStringLiteral("ZICON") + w.form->IconSuffix;
    // Message-loop calls: ZICON1, save text, ZICON for each register.
    QCOMPARE(loop.snapshots.size(), 6);
    const LoopSnapshot first = loop.snapshots.at(0);
    QVERIFY(!first.scheduler);
    QVERIFY(!first.stopEnabled);
    QCOMPARE(first.tip, TForm1::kExchangeTip);
    QCOMPARE(first.icon, icon1);
    // Snapshot 2 is register 0's closing call, with the idle icon back.
    QCOMPARE(loop.snapshots.at(2).icon, icon);
    // From the second register on, "Остановить" is enabled and the tip idle.
    const LoopSnapshot second = loop.snapshots.at(3);
    QVERIFY(!second.scheduler);
    QVERIFY(second.stopEnabled);
    QCOMPARE(second.tip, TForm1::kIdleTip);
    QCOMPARE(second.icon, icon1);

    const LoopSnapshot end = snapshotOf(*w.form);
    QVERIFY(end.scheduler);
    QVERIFY(end.stopEnabled);
    QCOMPARE(end.tip, TForm1::kIdleTip);
    QCOMPARE(end.icon, icon);
    // A completed upload resets the ticks from 9 to 0 and restarts the scheduler.
    QCOMPARE(w.form->UploadTicks, 0);
    QVERIFY(!w.form->busy());
}

void TestUploadTrade::noRegisters_data()
{
    QTest::addColumn<int>("configuration");
    QTest::addColumn<QString>("kkmCount"); // null: not set

    // Every routine of the dispatcher: trade, catering, pharmacy, 1C 8.
    for (const int configuration : {0, 1, 3, 4}) {
        const QByteArray c = QByteArray::number(configuration);
        QTest::newRow("configuration " + c + ", missing") << configuration << QString();
        QTest::newRow("configuration " + c + ", 0") << configuration << QStringLiteral("0");
        QTest::newRow("configuration " + c + ", -1") << configuration << QStringLiteral("-1");
    }
}

void TestUploadTrade::noRegisters()
{
    QFETCH(int, configuration);
    QFETCH(QString, kkmCount);

    UploadWorld w(configuration);
    w.addStation(0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 1, 1)});
    if (kkmCount.isNull())
        w.unset(QStringLiteral("KKMcount"));
    else
        w.set(QStringLiteral("KKMcount"), kkmCount);
    w.form->UploadTicks = 7;
    w.form->SetTrayTip(TForm1::kExchangeTip);
    // The log is removed first, so an empty logMessages shows this upload logged nothing.
    QFile::remove(w.workDir + QStringLiteral("dravenso.log"));

    w.upload();

    // Without a positive register count, no 1C call, log line or mark is made. The scheduler, stop
    // item, tip and ticks still end as after a finished upload.
    QCOMPARE(onec::callNames(), QStringList{});
    QCOMPARE(w.logMessages(), QStringList{});
    QCOMPARE(w.marked(0), QList<qint64>{});
    QVERIFY(w.form->schedulerOn());
    QVERIFY(w.form->stopItemEnabled());
    QCOMPARE(w.form->TrayData.tip(), TForm1::kIdleTip);
    QCOMPARE(w.form->UploadTicks, 0);
}

void TestUploadTrade::uploadWhileStoppedLeavesSchedulerOn()
{
    UploadWorld w(0);
    seedTrade(w.infobase);
    w.addStation(0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 1, 1)});
    w.form->Timer1->start();
    // Stopping is done before the upload; the caption becomes Запустить and the scheduler goes
    // off.
    w.form->N3Click(); // "Остановить"
    QCOMPARE(w.form->stopItemCaption(), QStringLiteral("Запустить"));
    QVERIFY(!w.form->schedulerOn());

    w.upload();

    // The upload restarts the scheduler but leaves the stop item's caption as it was.
    QVERIFY(w.form->schedulerOn());
    QCOMPARE(w.form->stopItemCaption(), QStringLiteral("Запустить"));
    QCOMPARE(w.marked(0), QList<qint64>{1});
}

void TestUploadTrade::uncaughtFailureLeavesStateOfThatMoment_data()
{
    QTest::addColumn<int>("failingRegister");
    QTest::addColumn<bool>("stopEnabled");
    QTest::addColumn<QString>("tip");

    // Failing in register 0: the stop item is still disabled and the tip still says exchange.
    QTest::newRow("in the first register") << 0 << false << TForm1::kExchangeTip;
    // Failing in register 1: register 0 has finished, so the stop item is enabled, the tip is
    // idle, and register 0's document and mark remain.
    QTest::newRow("in the second register") << 1 << true << TForm1::kIdleTip;
}

void TestUploadTrade::uncaughtFailureLeavesStateOfThatMoment()
{
    QFETCH(int, failingRegister);
    QFETCH(bool, stopEnabled);
    QFETCH(QString, tip);

    UploadWorld w(0);
    twoRegisters(w);
    w.form->Timer1->start();
    // Each register has one line, so the nth НоваяСтрока is register n−1's row. Failing number 2
    // hits register 1.
    onec::failOn(QStringLiteral("НоваяСтрока"), failingRegister + 1);

    bool raised = false;
    // The OleError is not handled inside the upload and reaches the test.
    try {
        w.upload();
    } catch (const ole::OleError &) {
        raised = true;
    }

    QVERIFY(raised);
    // The state left is the one at the moment of failure: scheduler off and the ZICON1 icon, with
    // busy cleared.
    QVERIFY(!w.form->schedulerOn());
    QCOMPARE(w.form->stopItemEnabled(), stopEnabled);
    QCOMPARE(w.form->TrayData.tip(), tip);
    QCOMPARE(w.form->TrayData.hIcon, QStringLiteral("ZICON1") + w.form->IconSuffix);
    QVERIFY(!w.form->busy());
    QCOMPARE(w.marked(failingRegister), QList<qint64>{});
    QCOMPARE(w.infobase.documents(kTradeDoc).size(), failingRegister);
    if (failingRegister == 1)
        QCOMPARE(w.marked(0), QList<qint64>{1});
}

void TestUploadTrade::dispatcher_data()
{
    QTest::addColumn<int>("configuration");
    QTest::addColumn<QString>("documentKind"); // empty: no upload at all

    // Configurations with an upload name the document kind their first CreateObject must make.
    QTest::newRow("0 trade") << 0 << kTradeDoc;
    QTest::newRow("1 catering") << 1 << QStringLiteral("Документ.МарочныйОтчет");
    // Configurations 2 and 7 start no upload.
    QTest::newRow("2 no upload") << 2 << QString();
    QTest::newRow("3 pharmacy") << 3 << QStringLiteral("Документ.ПродажиЗаСмену");
    QTest::newRow("7 no upload") << 7 << QString();
}

void TestUploadTrade::dispatcher()
{
    QFETCH(int, configuration);
    QFETCH(QString, documentKind);

    UploadWorld w(configuration);
    w.addStation(0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 1, 1)});
    w.form->UploadTicks = 5;
    w.form->SetTrayTip(TForm1::kExchangeTip);

    w.upload();

    if (documentKind.isEmpty()) {
        // With no upload, the ticks, the scheduler and the tip are all left as they were before.
        QCOMPARE(onec::callNames(), QStringList{});
        QCOMPARE(w.form->UploadTicks, 5);
        QVERIFY(!w.form->schedulerOn());
        QCOMPARE(w.form->TrayData.tip(), TForm1::kExchangeTip);
    } else {
        QCOMPARE(onec::callLog().first(), QStringLiteral("CreateObject(\"%1\")").arg(documentKind));
        QCOMPARE(w.form->UploadTicks, 0);
        QCOMPARE(w.marked(0), QList<qint64>{1});
    }
}

void TestUploadTrade::badDatabase_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("raises"); // else the register is passed over

    // Without velmo.mdb, register 0 is skipped without an error, and register 1 is uploaded.
    QTest::newRow("no velmo.mdb: passed over") << QStringLiteral("missing") << false;
    QTest::newRow("folder missing: passed over") << QStringLiteral("no folder") << false;
    // These faults raise Error and end the upload: nothing goes to 1C, and register 1 is not
    // marked.
    QTest::newRow("velmo.mdb is no database: error box") << QStringLiteral("garbage") << true;
    QTest::newRow("price holds a text: error box") << QStringLiteral("text price") << true;
    QTest::newRow("locked by the workstation: error box") << QStringLiteral("locked") << true;
}

void TestUploadTrade::badDatabase()
{
    QFETCH(QString, fault);
    QFETCH(bool, raises);

    UploadWorld w(0);
    seedTrade(w.infobase);
    const QString bad = w.addStation(0);
    w.addStation(1);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 1, 1)});
    w.addLines(1, {UploadWorld::line(kDay, QStringLiteral("7"), 1, 1)});
    if (fault == QLatin1String("missing")) {
        QFile::remove(bad + QStringLiteral("/velmo.mdb"));
    } else if (fault == QLatin1String("no folder")) {
        QDir(bad).removeRecursively();
    } else if (fault == QLatin1String("garbage")) {
        QFile f(bad + QStringLiteral("/velmo.mdb"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Fixed filler bytes that SQLite cannot open as a database.
        f.write(QByteArray(4096, '\x5a'));
    } else if (fault == QLatin1String("text price")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fault"));
        db.setDatabaseName(bad + QStringLiteral("/velmo.mdb"));
        QVERIFY(db.open());
        // Every line's price becomes a text, and register 0's lines are left unmarked.
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE kl SET price='десять'")));
        db.close();
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("fault"));
    }

    // The workstation program holding its database for itself.
    std::unique_ptr<DatabaseLock> lock;
    if (fault == QLatin1String("locked")) {
        // SQLite's exclusive transaction keeps other connections from reading or writing the file
        // until the lock is released.
        lock = std::make_unique<DatabaseLock>(bad, QStringLiteral("BEGIN EXCLUSIVE"));
        w.env.hurryLockWaits(); // never let go: the wait only runs out
    }

    bool raised = false;
    try {
        w.upload();
    } catch (const Error &) {
        raised = true;
    }
    // The lock is released only after the upload has ended.
    lock.reset();

    QCOMPARE(raised, raises);
    if (raises) {
        // Nothing of that register went into 1C, nothing was marked, and the
        // upload ended there.
        QCOMPARE(w.infobase.documents(kTradeDoc).size(), 0);
        QCOMPARE(w.marked(1), QList<qint64>{});
        QVERIFY(!w.form->schedulerOn());
        if (fault == QLatin1String("text price"))
            QCOMPARE(w.marked(0), QList<qint64>{});
    } else {
        QCOMPARE(w.marked(1), QList<qint64>{1});
        QCOMPARE(w.infobase.documents(kTradeDoc).size(), 1);
        QVERIFY(w.form->schedulerOn());
        // A skipped register logs no error, and the scheduler keeps running.
        QVERIFY(w.logMessages().filter(QStringLiteral("Ошибка")).isEmpty());
    }
}

void TestUploadTrade::valuesNeverBecomeStatementText_data()
{
    QTest::addColumn<QString>("kassa");
    QTest::addColumn<QString>("cod");

    // Register codes and product codes with both kinds of quote.
    QTest::newRow("quotes") << QStringLiteral("00\"0'2") << QStringLiteral("1\"2'3");
    // Values shaped as statement fragments.
    QTest::newRow("statement") << QStringLiteral("x\") OR (\"1\"=\"1") << QStringLiteral("1'; DELETE FROM kl; --");
}

void TestUploadTrade::valuesNeverBecomeStatementText()
{
    QFETCH(QString, kassa);
    QFETCH(QString, cod);

    UploadWorld w(0);
    seedTrade(w.infobase);
    w.addStation(0, kassa);
    w.addLines(0, {UploadWorld::line(kDay, cod, 1, 1, 0, kassa), UploadWorld::line(kDay, QStringLiteral("7"), 1, 1, 0, QStringLiteral("00002")),
                   UploadWorld::line(kDay, QStringLiteral("7"), 1, 1, 0, QStringLiteral("00001"))});

    w.upload();

    // Only the register's own line, its code passed to 1C as it stands.
    QCOMPARE(w.marked(0), QList<qint64>{1});
    // All three lines are still in kl, so no part of a value ran as a statement.
    QCOMPARE(station::sales(w.stationFolder(0)).size(), 3);
    // The code reaches НайтиПоКоду as the same text, with 0 as the second argument.
    QVERIFY(onec::callLog().contains(QStringLiteral("НайтиПоКоду(%1, 0)").arg(ole::Variant(cod).debugText())));
}

// QTEST_MAIN creates the application object and runs every private slot of TestUploadTrade.
QTEST_MAIN(TestUploadTrade)
#include "tst_upload_trade.moc"
