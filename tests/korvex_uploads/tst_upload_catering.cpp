// The catering configuration's upload: one document per date for every
// register, products and dishes, the four amounts, no status texts.
#include "UploadWorld.h"

#include <QLabel>
#include <QTest>

using onec::Ref;

namespace {

// Every document the catering upload writes is of this kind. Each test reads the documents back by
// this name.
const QString kCateringDoc = QStringLiteral("Документ.МарочныйОтчет");
// dish() puts every sale line on this one date, so all lines of a test fall into the single
// document kept for that date.
const QDate kDay(2010, 3, 15);

// Holds the references addElement returned, so the tests can compare header and row fields with
// the seeded elements directly.
struct CateringCatalogues {
    Ref kitchen, bar, cook, waiter, flour, soup;
};

// Seeds two subdivisions, two employees, one product and one dish. The product and the dish share
// code "11", so a row's Номенклатура shows which catalogue the upload looked the code up in, not
// just which code.
CateringCatalogues seedCatering(onec::Infobase &ib)
{
    CateringCatalogues c;
    // The subdivisions by the registers' warehouse codes.
    c.kitchen = ib.addElement(QStringLiteral("Справочник.Подразделения"), {{QStringLiteral("Код"), UploadWorld::warehouseCode(0)}});
    c.bar = ib.addElement(QStringLiteral("Справочник.Подразделения"), {{QStringLiteral("Код"), UploadWorld::warehouseCode(1)}});
    // cook has 00001, the nmKKM dish() uses by default, and waiter has 00002, the nmKKM of
    // register 1's lines. The tests expect the header's Сотрудник to be the employee with the
    // lines' register code.
    c.cook = ib.addElement(QStringLiteral("Справочник.Сотрудники"), {{QStringLiteral("Код"), QStringLiteral("00001")}});
    c.waiter = ib.addElement(QStringLiteral("Справочник.Сотрудники"), {{QStringLiteral("Код"), QStringLiteral("00002")}});
    c.flour = ib.addElement(QStringLiteral("Справочник.ПродуктыПитания"), {{QStringLiteral("Код"), QStringLiteral("11")}});
    c.soup = ib.addElement(QStringLiteral("Справочник.Блюда"), {{QStringLiteral("Код"), QStringLiteral("11")}});
    return c;
}

// Price 10, count 3 and discount 5 give the figures the tests expect: 10 × 3 = 30 gross, 5 % of it
// is 1.5, which leaves 28.5.
station::SaleLine dish(const QString &cod, int tip, const QString &nmKKM = QStringLiteral("00001"))
{
    station::SaleLine l = UploadWorld::line(kDay, cod, 10, 3, 5, nmKKM);
    // line() takes no tip, so it is set afterwards. Tip 0 selects products and tips 1 and 2 select
    // dishes, as tipChoosesCatalogue_data lists.
    l.tip = tip;
    return l;
}

} // namespace

class TestUploadCatering : public QObject {
    Q_OBJECT
private slots:
    void callOrderAndDocumentChoice_data();
    void callOrderAndDocumentChoice();
    void twoRegistersWriteIntoOneDocument();
    void tipChoosesCatalogue_data();
    void tipChoosesCatalogue();
    void amounts_data();
    void amounts();
    void noStatusTexts();
    void failedWriteLeavesLinesAndLogs();
};

// marks lists the date's existing documents and whether each is marked for deletion. choice is the
// calls expected between ВыбратьДокументы and ДатаДок. chosen is the index of the document reused,
// or -1 when a new one is made.
void TestUploadCatering::callOrderAndDocumentChoice_data()
{
    QTest::addColumn<QList<bool>>("marks"); // the day's documents: marked for deletion?
    QTest::addColumn<QStringList>("choice");
    QTest::addColumn<int>("chosen");

    const QString get = QStringLiteral("ПолучитьДокумент");
    const QString mark = QStringLiteral("ПометкаУдаления");
    // With no document on the date the selection yields nothing, so Новый follows it directly.
    QTest::newRow("no document: new") << QList<bool>{} << QStringList{QStringLiteral("Новый")} << -1;
    // An unmarked document is taken and un-posted, even though another register wrote it.
    QTest::newRow("a document of any register: reused")
        << QList<bool>{false} << QStringList{get, mark, QStringLiteral("СделатьНеПроведенным")} << 0;
    // The scan reads each document's mark and stops at the first unmarked one, so only the second
    // document is un-posted and reused.
    QTest::newRow("first marked, second reused")
        << QList<bool>{true, false} << QStringList{get, mark, get, mark, QStringLiteral("СделатьНеПроведенным")} << 1;
    // After the one marked document a further ПолучитьДокумент finds the selection exhausted, and
    // only then is a new document made.
    QTest::newRow("all marked: new") << QList<bool>{true} << QStringList{get, mark, get, QStringLiteral("Новый")} << -1;
}

void TestUploadCatering::callOrderAndDocumentChoice()
{
    QFETCH(QList<bool>, marks);
    QFETCH(QStringList, choice);
    QFETCH(int, chosen);

    UploadWorld w(1);
    const CateringCatalogues c = seedCatering(w.infobase);
    // Documents written by another register: the register is not tested.
    for (bool marked : marks)
        w.infobase.addDocument(kCateringDoc, QDateTime(kDay, QTime(0, 0)),
                               {{QStringLiteral("Сотрудник"), QVariant::fromValue(c.waiter)}}, {QVariantMap{}}, marked);
    w.addStation(0);
    w.addLines(0, {dish(QStringLiteral("11"), 1)});

    w.upload();

    // After the date come two header attributes, the subdivision and the employee, each found by
    // code. Then comes one row: a catalogue lookup and seven attribute sets, one per field of the
    // row store() shows. Записать ends the sequence, with no posting call.
    QStringList expected{QStringLiteral("CreateObject"), QStringLiteral("ВыбратьДокументы")};
    expected << choice << QStringLiteral("ДатаДок");
    for (int k = 0; k < 2; ++k)
        expected << QStringLiteral("CreateObject") << QStringLiteral("НайтиПоКоду") << QStringLiteral("ТекущийЭлемент")
                 << QStringLiteral("УстановитьАтрибут");
    expected << QStringLiteral("НоваяСтрока") << QStringLiteral("CreateObject") << QStringLiteral("НайтиПоКоду")
             << QStringLiteral("ТекущийЭлемент");
    for (int k = 0; k < 7; ++k)
        expected << QStringLiteral("УстановитьАтрибут");
    expected << QStringLiteral("Записать");
    QCOMPARE(onec::callNames(), expected);

    const auto docs = w.infobase.documents(kCateringDoc);
    // The existing documents stay, and one more is appended only when none could be reused.
    QCOMPARE(docs.size(), marks.size() + (chosen < 0 ? 1 : 0));
    // A newly made document is appended last.
    const auto &doc = chosen < 0 ? docs.last() : docs.at(chosen);
    QVERIFY(!doc.posted);
    // A reused document keeps its existing empty row and gains the uploaded one.
    QCOMPARE(doc.rows.size(), chosen < 0 ? 1 : 2);
    QCOMPARE(doc.header.value(QStringLiteral("Подразделение")).value<Ref>(), c.kitchen);
    // The reused document's employee was waiter. Seeing cook shows the header is set again from
    // this register.
    QCOMPARE(doc.header.value(QStringLiteral("Сотрудник")).value<Ref>(), c.cook);
    // The uploaded line, id 1, is marked on the register's side.
    QCOMPARE(w.marked(0), QList<qint64>{1});
}

void TestUploadCatering::twoRegistersWriteIntoOneDocument()
{
    UploadWorld w(1);
    const CateringCatalogues c = seedCatering(w.infobase);
    // Each register gets its own code, so the two headers differ and the last one written shows in
    // the document.
    w.addStation(0, QStringLiteral("00001"));
    w.addStation(1, QStringLiteral("00002"));
    // Register 0's line has tip 0 and becomes a product row. Register 1's two lines have tip 1 and
    // become dish rows.
    w.addLines(0, {dish(QStringLiteral("11"), 0)});
    w.addLines(1, {dish(QStringLiteral("11"), 1, QStringLiteral("00002")), dish(QStringLiteral("11"), 1, QStringLiteral("00002"))});

    w.upload();

    // The second register found the first one's document, un-posted it and
    // appended its rows under its own header.
    const auto docs = w.infobase.documents(kCateringDoc);
    // Both registers share the date, so one document holds all three rows rather than one document
    // per register.
    QCOMPARE(docs.size(), 1);
    QCOMPARE(docs.first().rows.size(), 3);
    QCOMPARE(docs.first().rows.at(0).value(QStringLiteral("Номенклатура")).value<Ref>(), c.flour);
    QCOMPARE(docs.first().rows.at(2).value(QStringLiteral("Номенклатура")).value<Ref>(), c.soup);
    // Подразделение and Сотрудник are bar and waiter because register 1 was handled last.
    QCOMPARE(docs.first().header.value(QStringLiteral("Подразделение")).value<Ref>(), c.bar);
    QCOMPARE(docs.first().header.value(QStringLiteral("Сотрудник")).value<Ref>(), c.waiter);
    QVERIFY(!docs.first().posted);
    QCOMPARE(w.marked(0), QList<qint64>{1});
    // Each register marks its own line ids, numbered from 1 within its own table.
    QCOMPARE(w.marked(1), (QList<qint64>{1, 2}));
    // One row per line: 10 × 3 = 30 gross, 5 % discount gives 1.5, and 30 − 1.5 = 28.5 net.
    const QString row = QStringLiteral(" [ВаловыйДоход=30, КоличествоРеализации=3, Номенклатура=%1, ПроцентСкидки=5, СуммаСкидки=1.5, СуммаСоСкидкой=28.5, ЦенаРеализ=10]");
    // Подразделения:00022 is bar, the element coded warehouseCode(1).
    QCOMPARE(w.store(),
             QStringList{QStringLiteral("МарочныйОтчет 2010-03-15T00:00:00 {Подразделение=Подразделения:00022, "
                                        "Сотрудник=Сотрудники:00002}")
                         + row.arg("ПродуктыПитания:11") + row.arg("Блюда:11") + row.arg("Блюда:11")});
}

void TestUploadCatering::tipChoosesCatalogue_data()
{
    QTest::addColumn<int>("tip");
    QTest::addColumn<QString>("catalogue");

    QTest::newRow("tip 0: product") << 0 << QStringLiteral("Справочник.ПродуктыПитания");
    QTest::newRow("tip 1: dish") << 1 << QStringLiteral("Справочник.Блюда");
    QTest::newRow("tip 2: dish") << 2 << QStringLiteral("Справочник.Блюда");
}

void TestUploadCatering::tipChoosesCatalogue()
{
    QFETCH(int, tip);
    QFETCH(QString, catalogue);

    UploadWorld w(1);
    seedCatering(w.infobase);
    w.addStation(0);
    // Two lines with the same code and tip, to count the catalogue objects made for them.
    w.addLines(0, {dish(QStringLiteral("11"), tip), dish(QStringLiteral("11"), tip)});

    w.upload();

    // A new catalogue object for every line.
    const QString create = QStringLiteral("CreateObject(\"%1\")").arg(catalogue);
    // Two CreateObject calls for the catalogue show the object is made anew for each line, not
    // reused between rows.
    QCOMPARE(onec::callLog().filter(create).size(), 2);
    const auto rows = w.infobase.documents(kCateringDoc).first().rows;
    // The reference's catalog field names the catalogue the code was found in.
    QCOMPARE(rows.first().value(QStringLiteral("Номенклатура")).value<Ref>().catalog, catalogue);
}

// skidka is the upload's discount setting. net, percent and discount are the row values expected
// with the line's 5 % under that setting.
void TestUploadCatering::amounts_data()
{
    QTest::addColumn<bool>("skidka");
    QTest::addColumn<double>("gross");
    QTest::addColumn<double>("net");
    QTest::addColumn<double>("percent");
    QTest::addColumn<double>("discount");

    QTest::newRow("10 x 3 at 5 %, discount on") << true << 30.0 << 28.5 << 5.0 << 1.5;
    // With the setting off, the line's 5 % is ignored: net equals the 30 gross and both discount
    // fields are 0.
    QTest::newRow("10 x 3 at 5 %, discount off") << false << 30.0 << 30.0 << 0.0 << 0.0;
}

void TestUploadCatering::amounts()
{
    QFETCH(bool, skidka);
    QFETCH(double, gross);
    QFETCH(double, net);
    QFETCH(double, percent);
    QFETCH(double, discount);

    UploadWorld w(1);
    seedCatering(w.infobase);
    w.addStation(0);
    // The setting is stored as 1 or 0 before the upload reads it.
    w.set(QStringLiteral("Скидка"), skidka ? 1 : 0);
    w.addLines(0, {dish(QStringLiteral("11"), 1)});

    w.upload();

    const QVariantMap row = w.infobase.documents(kCateringDoc).first().rows.first();
    QCOMPARE(row.value(QStringLiteral("КоличествоРеализации")).toDouble(), 3.0);
    QCOMPARE(row.value(QStringLiteral("ЦенаРеализ")).toDouble(), 10.0);
    QCOMPARE(row.value(QStringLiteral("ВаловыйДоход")).toDouble(), gross);
    QCOMPARE(row.value(QStringLiteral("СуммаСоСкидкой")).toDouble(), net);
    QCOMPARE(row.value(QStringLiteral("ПроцентСкидки")).toDouble(), percent);
    QCOMPARE(row.value(QStringLiteral("СуммаСкидки")).toDouble(), discount);
}

void TestUploadCatering::noStatusTexts()
{
    UploadWorld w(1);
    seedCatering(w.infobase);
    w.addStation(0);
    QList<station::SaleLine> many;
    // Twenty-five lines, so any per-line status update would show up as extra message-loop calls.
    for (int j = 0; j < 25; ++j)
        many << dish(QStringLiteral("11"), 1);
    w.addLines(0, many);
    // The status starts as "-", so any text the upload wrote would change it.
    w.form->Stus->setText(QStringLiteral("-"));

    // Records a snapshot of the form at each message-loop call made during the upload.
    LoopRecorder loop(*w.form);
    w.upload();

    // Only the icon changes call the message loop: ZICON1, then ZICON.
    QCOMPARE(loop.snapshots.size(), 2);
    QCOMPARE(w.form->status(), QStringLiteral("-"));
    // Every line is still uploaded and marked, though no progress is shown.
    QCOMPARE(w.marked(0).size(), 25);
}

void TestUploadCatering::failedWriteLeavesLinesAndLogs()
{
    UploadWorld w(1);
    seedCatering(w.infobase);
    // An empty register code. The expected log message names 00001, the default register.
    w.addStation(0, QString());
    w.addLines(0, {dish(QStringLiteral("11"), 1)});
    // Makes the document's write fail.
    onec::failOn(QStringLiteral("Записать"));

    w.upload();

    // The failure is logged once, as the only error message.
    QCOMPARE(w.logMessages().filter(QStringLiteral("Ошибка")), QStringList{QStringLiteral("Ошибка сохранение продажи в 1С00001")});
    // No line is marked, so the lines stay pending for a later upload.
    QCOMPARE(w.marked(0), QList<qint64>{});
    // A failed write leaves the scheduler running, unlike the OleError in the pharmacy badInput
    // test.
    QVERIFY(w.form->schedulerOn());
}

QTEST_MAIN(TestUploadCatering)
#include "tst_upload_catering.moc"
