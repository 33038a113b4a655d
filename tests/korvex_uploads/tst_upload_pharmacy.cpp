// The pharmacy configuration's upload: the department walk, series and
// batch from the balance register, the amounts, and its failures.
#include "UploadWorld.h"

#include <QTest>

using onec::Ref;

namespace {

// Every document the pharmacy upload writes is of this kind.
const QString kPharmacyDoc = QStringLiteral("Документ.ПродажиЗаСмену");
// The balance register whose records the upload reads to pick a row's series and batch.
const QString kStock = QStringLiteral("Регистр.ОстаткиТоваров");
// medicine() puts every line on this date.
const QDate kDay(2010, 3, 15);

// A goods item (500) with two series (s2 the latest) and their batches, one
// unit; another item (501) with its own series, batch and unit; the firms of
// registers 0 and 1; the departments d1 and d2 numbered as registers 0 and 1's
// warehouses, and d3 (3) in the group g (10).
struct Pharmacy {
    // Each field is the reference addElement returned, so rows and headers compare with them
    // directly.
    Ref firm, firm2, kkm1, kkm2, d1, d2, g, d3, goods, s1, s2, b11, b21, b22, unit, other, s3, b31, unit2;
};

// Elements are added in a fixed order, and that order is the order the upload's walks read them.
// Series are owned by their item and batches by their series. The department g is passed true as a
// group, and d3 is given g as its parent.
Pharmacy seedPharmacy(onec::Infobase &ib)
{
    Pharmacy p;
    const QString code = QStringLiteral("Код");
    const QString number = QStringLiteral("Номер");
    p.firm = ib.addElement(QStringLiteral("Справочник.Фирмы"), {{code, UploadWorld::firmCode(0)}});
    p.firm2 = ib.addElement(QStringLiteral("Справочник.Фирмы"), {{code, UploadWorld::firmCode(1)}});
    p.kkm1 = ib.addElement(QStringLiteral("Справочник.КассовыеАппараты"), {{code, QStringLiteral("00001")}});
    p.kkm2 = ib.addElement(QStringLiteral("Справочник.КассовыеАппараты"), {{code, QStringLiteral("00002")}});
    p.d1 = ib.addElement(QStringLiteral("Справочник.Отделы"), {{number, UploadWorld::warehouseCode(0).toInt()}});
    p.d2 = ib.addElement(QStringLiteral("Справочник.Отделы"), {{number, UploadWorld::warehouseCode(1).toInt()}});
    // The department walk reads d1, d2, g, d3 in this order, as the call list in
    // callOrderOfOneDate shows.
    p.g = ib.addElement(QStringLiteral("Справочник.Отделы"), {{number, 10}}, {}, {}, true);
    p.d3 = ib.addElement(QStringLiteral("Справочник.Отделы"), {{number, 3}}, {}, p.g);
    p.goods = ib.addElement(QStringLiteral("Справочник.Товары"), {{code, QStringLiteral("500")}});
    p.s1 = ib.addElement(QStringLiteral("Справочник.Серии"), {{QStringLiteral("Наименование"), QStringLiteral("S1")}}, p.goods);
    // s2 is added after s1. With the reverse order set, the selection reads s2 first, so s2 is the
    // series used when no balance record qualifies.
    p.s2 = ib.addElement(QStringLiteral("Справочник.Серии"), {{QStringLiteral("Наименование"), QStringLiteral("S2")}}, p.goods);
    p.b11 = ib.addElement(QStringLiteral("Справочник.Партии"), {{QStringLiteral("Наименование"), QStringLiteral("B11")}}, p.s1);
    p.b21 = ib.addElement(QStringLiteral("Справочник.Партии"), {{QStringLiteral("Наименование"), QStringLiteral("B21")}}, p.s2);
    p.b22 = ib.addElement(QStringLiteral("Справочник.Партии"), {{QStringLiteral("Наименование"), QStringLiteral("B22")}}, p.s2);
    // Each item owns its unit. A row takes the unit of its own item, as
    // twoRegistersWriteIntoOneDocument shows with уп and фл.
    p.unit = ib.addElement(QStringLiteral("Справочник.Единицы"), {{QStringLiteral("Наименование"), QStringLiteral("уп")}}, p.goods);
    p.other = ib.addElement(QStringLiteral("Справочник.Товары"), {{code, QStringLiteral("501")}});
    p.s3 = ib.addElement(QStringLiteral("Справочник.Серии"), {{QStringLiteral("Наименование"), QStringLiteral("S3")}}, p.other);
    p.b31 = ib.addElement(QStringLiteral("Справочник.Партии"), {{QStringLiteral("Наименование"), QStringLiteral("B31")}}, p.s3);
    p.unit2 = ib.addElement(QStringLiteral("Справочник.Единицы"), {{QStringLiteral("Наименование"), QStringLiteral("фл")}}, p.other);
    return p;
}

// Item 500 at price 10 with a 5 % discount, on kDay. The count varies because it is the threshold
// a balance record must reach.
station::SaleLine medicine(double counts = 2, const QString &nmKKM = QStringLiteral("00001"))
{
    return UploadWorld::line(kDay, QStringLiteral("500"), 10, counts, 5, nmKKM);
}

// Unwraps a Ref stored in a header or row value. It gives a default Ref when the value is absent,
// whose id the department tests compare.
Ref refOf(const QVariant &v)
{
    return v.value<Ref>();
}

// Names of the elements set as a row's series and batch.
QString nameOf(onec::Infobase &ib, const QVariant &v)
{
    // Reads the Наименование of the element a row refers to, to tell series and batches apart by
    // name.
    return ib.element(refOf(v)).value(QStringLiteral("Наименование")).toString();
}

} // namespace

class TestUploadPharmacy : public QObject {
    Q_OBJECT
private slots:
    void callOrderOfOneDate();
    void departmentWalk_data();
    void departmentWalk();
    void seriesAndBatch_data();
    void seriesAndBatch();
    void twoRegistersWriteIntoOneDocument();
    void amounts_data();
    void amounts();
    void badInput_data();
    void badInput();
    void failedWriteLogsDefaultRegister();
};

void TestUploadPharmacy::callOrderOfOneDate()
{
    // Every pharmacy test builds its world with 3.
    UploadWorld w(3);
    const Pharmacy p = seedPharmacy(w.infobase);
    // Another item's balance comes first: the filter keeps it out.
    w.infobase.addBalance(kStock, p.other, p.d1, p.b31, 9);
    // Item 500 in d1 with 5 remaining covers the count of 2, so b22 is chosen and its owner s2
    // becomes the series.
    w.infobase.addBalance(kStock, p.goods, p.d1, p.b22, 5);
    w.addStation(0);
    w.addLines(0, {medicine()});

    w.upload();

    // The document is new, since no document of the date exists. The walk reads every department
    // even after d1 matches, then ends with one last ПолучитьЭлемент. In the row, the selection of
    // series and batches runs before the balance records are read.
    QStringList expected{
        QStringLiteral("CreateObject"), QStringLiteral("ВыбратьДокументы"), QStringLiteral("Новый"), QStringLiteral("ДатаДок"),
        QStringLiteral("CreateObject"), QStringLiteral("CreateObject"), QStringLiteral("НайтиПоКоду"),
        QStringLiteral("ТекущийЭлемент"), QStringLiteral("УстановитьАтрибут"),
        // the walk over d1, d2, g, d3: d1 matches
        QStringLiteral("CreateObject"), QStringLiteral("ВыбратьЭлементы"),
        QStringLiteral("ПолучитьЭлемент"), QStringLiteral("Номер"), QStringLiteral("ТекущийЭлемент"), QStringLiteral("УстановитьАтрибут"),
        QStringLiteral("ПолучитьЭлемент"), QStringLiteral("Номер"), QStringLiteral("ПолучитьЭлемент"), QStringLiteral("Номер"),
        QStringLiteral("ПолучитьЭлемент"), QStringLiteral("Номер"), QStringLiteral("ПолучитьЭлемент"),
        QStringLiteral("CreateObject"), QStringLiteral("НайтиПоКоду"), QStringLiteral("ТекущийЭлемент"), QStringLiteral("УстановитьАтрибут"),
        // the row
        QStringLiteral("НоваяСтрока"), QStringLiteral("CreateObject"), QStringLiteral("CreateObject"), QStringLiteral("CreateObject"),
        QStringLiteral("CreateObject"), QStringLiteral("НайтиПоКоду"), QStringLiteral("ТекущийЭлемент"), QStringLiteral("УстановитьАтрибут"),
        QStringLiteral("УстановитьАтрибут"), QStringLiteral("УстановитьАтрибут"), QStringLiteral("Отдел"), QStringLiteral("УстановитьАтрибут"),
        QStringLiteral("ИспользоватьВладельца"), QStringLiteral("ОбратныйПорядок"), QStringLiteral("Выбратьэлементы"),
        QStringLiteral("ПолучитьЭлемент"), QStringLiteral("ИспользоватьВладельца"), QStringLiteral("ВыбратьЭлементы"),
        QStringLiteral("ПолучитьЭлемент"), QStringLiteral("ТекущийЭлемент"), QStringLiteral("УстановитьЗначениеФильтра"),
        // The walk left the department catalogue on no element: the record
        // fails the number and group tests and passes the third.
        QStringLiteral("ВыбратьИтоги"), QStringLiteral("ПолучитьИтог"), QStringLiteral("Отдел"), QStringLiteral("Номер"),
        QStringLiteral("Номер"), QStringLiteral("Отдел"), QStringLiteral("Номер"), QStringLiteral("ПринадлежитГруппе"),
        QStringLiteral("Выбран"), QStringLiteral("ОстатокТовара"), QStringLiteral("Партия"), QStringLiteral("Владелец"),
        QStringLiteral("ПолучитьИтог"), QStringLiteral("ТекущийЭлемент"), QStringLiteral("УстановитьАтрибут"),
        QStringLiteral("ТекущийЭлемент"), QStringLiteral("УстановитьАтрибут"), QStringLiteral("ИспользоватьВладельца"),
        QStringLiteral("ВыбратьЭлементы"), QStringLiteral("ПолучитьЭлемент"), QStringLiteral("ТекущийЭлемент"),
        QStringLiteral("УстановитьАтрибут"), QStringLiteral("УстановитьАтрибут"), QStringLiteral("УстановитьАтрибут"),
        QStringLiteral("Записать")};
    QCOMPARE(onec::callNames(), expected);
    const QStringList log = onec::callLog();
    // Right after the document's calls, the firm catalogue is created and then the balance
    // register, before the department walk.
    QCOMPARE(log.at(4), QStringLiteral("CreateObject(\"Справочник.Фирмы\")"));
    QCOMPARE(log.at(5), QStringLiteral("CreateObject(\"Регистр.ОстаткиТоваров\")"));
    // The exact text the goods catalogue object is created with.
    QVERIFY(log.contains(QStringLiteral("CreateObject(\"Справочник.товары\")")));
    // The reverse order is set with 1 before the series selection, which is what makes the latest
    // series come first.
    QVERIFY(log.contains(QStringLiteral("ОбратныйПорядок(1)")));

    const auto doc = w.infobase.documents(kPharmacyDoc).first();
    QVERIFY(!doc.posted);
    QCOMPARE(refOf(doc.header.value(QStringLiteral("Фирма"))), p.firm);
    // The department the walk matched: d1, numbered as register 0's warehouse code.
    QCOMPARE(refOf(doc.header.value(QStringLiteral("Отдел"))), p.d1);
    QCOMPARE(refOf(doc.header.value(QStringLiteral("ККМ"))), p.kkm1);
    const QVariantMap row = doc.rows.first();
    QCOMPARE(refOf(row.value(QStringLiteral("Товар"))), p.goods);
    // The row's department is read back from the header.
    QCOMPARE(refOf(row.value(QStringLiteral("ОтделСтр"))), p.d1);
    QCOMPARE(refOf(row.value(QStringLiteral("Партия"))), p.b22);
    QCOMPARE(refOf(row.value(QStringLiteral("Серия"))), p.s2);
    QCOMPARE(refOf(row.value(QStringLiteral("Единица"))), p.unit);
    QCOMPARE(row.value(QStringLiteral("Количество")).toDouble(), 2.0);
    // The coefficient is always 1 in these checks.
    QCOMPARE(row.value(QStringLiteral("Коэффициент")).toInt(), 1);
    QCOMPARE(w.marked(0), QList<qint64>{1});
}

void TestUploadPharmacy::departmentWalk_data()
{
    // Only these departments exist here, since seedPharmacy is not called. sklad overrides
    // register 0's warehouse setting.
    QTest::addColumn<QVariantList>("numbers"); // Номер of the department elements, in order
    QTest::addColumn<QString>("sklad");
    QTest::addColumn<int>("matched");          // index of the department set, -1: none

    // Number 1 matches "00001", so a numeric Номер is compared as a number.
    QTest::newRow("number 1 equals \"00001\"") << QVariantList{2, 1} << QStringLiteral("00001") << 1;
    // The walk goes on after a match, so the last matching element read wins: index 2, not 0.
    QTest::newRow("two matching: the last read") << QVariantList{1, 3, 1} << QStringLiteral("1") << 2;
    QTest::newRow("none matching: not set") << QVariantList{2, 3} << QStringLiteral("00001") << -1;
    // A text Номер is compared as text, so only an identical text matches.
    QTest::newRow("text number, same text") << QVariantList{QStringLiteral("00001")} << QStringLiteral("00001") << 0;
    // Text "1" against "00001" fails: no numeric comparison is made for a text Номер.
    QTest::newRow("text number, other text") << QVariantList{QStringLiteral("1")} << QStringLiteral("00001") << -1;
}

void TestUploadPharmacy::departmentWalk()
{
    QFETCH(QVariantList, numbers);
    QFETCH(QString, sklad);
    QFETCH(int, matched);

    UploadWorld w(3);
    QList<Ref> departments;
    for (const QVariant &n : numbers)
        departments << w.infobase.addElement(QStringLiteral("Справочник.Отделы"), {{QStringLiteral("Номер"), n}});
    w.addStation(0);
    w.set(QStringLiteral("Склад0"), sklad);
    // Two lines, so the row loop below checks more than one row.
    w.addLines(0, {medicine(), medicine()});

    w.upload();

    const auto doc = w.infobase.documents(kPharmacyDoc).first();
    const Ref expected = matched < 0 ? Ref{} : departments.at(matched);
    // When nothing matches, the header gets no Отдел attribute at all, rather than an empty one.
    QCOMPARE(doc.header.contains(QStringLiteral("Отдел")), matched >= 0);
    QCOMPARE(refOf(doc.header.value(QStringLiteral("Отдел"))).id, expected.id);
    // Every row reads the document's department back.
    for (const QVariantMap &row : doc.rows)
        QCOMPARE(refOf(row.value(QStringLiteral("ОтделСтр"))).id, expected.id);
}

void TestUploadPharmacy::seriesAndBatch_data()
{
    // sklad is register 0's department number. The records are balances of item 500, and the row's
    // count is 2.
    QTest::addColumn<QString>("sklad");
    QTest::addColumn<bool>("keepLast"); // the department catalogue stays on its last element
    QTest::addColumn<QStringList>("records"); // department:batch:remaining
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("batch");

    // With no qualifying record the latest series, S2, is used together with its first batch, B21.
    QTest::newRow("no record: latest series, its first batch") << QStringLiteral("21") << true << QStringList{}
                                                               << QStringLiteral("S2") << QStringLiteral("B21");
    // The first qualifying record decides. The later one is still read but not used.
    QTest::newRow("two qualifying: the first") << QStringLiteral("21") << true
                                               << QStringList{QStringLiteral("d1:b11:5"), QStringLiteral("d1:b22:5")}
                                               << QStringLiteral("S1") << QStringLiteral("B11");
    // A balance equal to the count qualifies, so the comparison is "at least".
    QTest::newRow("balance equal to the count") << QStringLiteral("21") << true << QStringList{QStringLiteral("d1:b22:2")}
                                                << QStringLiteral("S2") << QStringLiteral("B22");
    // 1.5 is below 2, so the record is passed over and the default S2/B21 applies.
    QTest::newRow("balance below the count") << QStringLiteral("21") << true << QStringList{QStringLiteral("d1:b11:1.5")}
                                             << QStringLiteral("S2") << QStringLiteral("B21");
    // A record below the count does not end the search: the later one with 9 is taken.
    QTest::newRow("below the count, then a qualifying one")
        << QStringLiteral("21") << true << QStringList{QStringLiteral("d1:b11:1"), QStringLiteral("d1:b22:9")}
        << QStringLiteral("S2") << QStringLiteral("B22");
    // A record of d2 fails against the document's department d1 (21).
    QTest::newRow("other department") << QStringLiteral("21") << true << QStringList{QStringLiteral("d2:b11:5")}
                                      << QStringLiteral("S2") << QStringLiteral("B21");
    // sklad 10 is the group g, and d3 belongs to it, so the group test lets the record through.
    QTest::newRow("department in the document's group") << QStringLiteral("10") << true << QStringList{QStringLiteral("d3:b11:5")}
                                                        << QStringLiteral("S1") << QStringLiteral("B11");
    // When the catalogue holds no element after the walk, the record passes the third test, so a
    // d2 record counts too.
    QTest::newRow("department catalogue holding no element: any department")
        << QStringLiteral("21") << false << QStringList{QStringLiteral("d2:b11:5")} << QStringLiteral("S1") << QStringLiteral("B11");
}

void TestUploadPharmacy::seriesAndBatch()
{
    QFETCH(QString, sklad);
    QFETCH(bool, keepLast);
    QFETCH(QStringList, records);
    QFETCH(QString, series);
    QFETCH(QString, batch);

    UploadWorld w(3);
    const Pharmacy p = seedPharmacy(w.infobase);
    // Sets whether ending a selection leaves the department catalogue on its last element.
    onec::setSelectionEndKeepsLast(keepLast);
    // Maps the names used in the record strings to the seeded references.
    const QHash<QString, Ref> refs{{QStringLiteral("d1"), p.d1}, {QStringLiteral("d2"), p.d2}, {QStringLiteral("d3"), p.d3},
                                   {QStringLiteral("b11"), p.b11}, {QStringLiteral("b21"), p.b21}, {QStringLiteral("b22"), p.b22}};
    for (const QString &r : records) {
        const QStringList f = r.split(QLatin1Char(':'));
        w.infobase.addBalance(kStock, p.goods, refs.value(f.at(0)), refs.value(f.at(1)), f.at(2).toDouble());
    }
    // The walk ends on the document's own department, so the record tests
    // compare with it.
    if (keepLast)
        w.infobase.addElement(QStringLiteral("Справочник.Отделы"), {{QStringLiteral("Номер"), sklad.toInt()}});
    w.addStation(0);
    w.set(QStringLiteral("Склад0"), sklad);
    // Count 2 is the threshold every record in the data is compared with.
    w.addLines(0, {medicine(2)});

    w.upload();

    const QVariantMap row = w.infobase.documents(kPharmacyDoc).first().rows.first();
    QCOMPARE(nameOf(w.infobase, row.value(QStringLiteral("Серия"))), series);
    QCOMPARE(nameOf(w.infobase, row.value(QStringLiteral("Партия"))), batch);
    // The records are always read to their end.
    QCOMPARE(onec::callNames().count(QStringLiteral("ПолучитьИтог")), records.size() + 1);
}

void TestUploadPharmacy::twoRegistersWriteIntoOneDocument()
{
    UploadWorld w(3);
    const Pharmacy p = seedPharmacy(w.infobase);
    w.addStation(0, QStringLiteral("00001"));
    w.addStation(1, QStringLiteral("00002"));
    // Balances of both items, in both departments, over several batches.
    w.infobase.addBalance(kStock, p.other, p.d1, p.b31, 4);
    w.infobase.addBalance(kStock, p.goods, p.d2, p.b11, 7);
    w.infobase.addBalance(kStock, p.goods, p.d1, p.b21, 1);
    w.infobase.addBalance(kStock, p.goods, p.d1, p.b22, 6);
    w.infobase.addBalance(kStock, p.other, p.d2, p.b31, 8);
    // Item 501's line at 7 × 3 = 21 is given no discount, and its row shows Скидка 0.
    w.addLines(0, {medicine(), UploadWorld::line(kDay, QStringLiteral("501"), 7, 3)});
    // Register 1's lines, with counts of 1, run under register 1's code.
    w.addLines(1, {medicine(1, QStringLiteral("00002")), UploadWorld::line(kDay, QStringLiteral("501"), 7, 1, 0, QStringLiteral("00002"))});

    w.upload();

    const auto docs = w.infobase.documents(kPharmacyDoc);
    QCOMPARE(docs.size(), 1);
    QCOMPARE(docs.first().rows.size(), 4);
    // The header's cash register is kkm2, from register 1, which was handled last.
    QCOMPARE(refOf(docs.first().header.value(QStringLiteral("ККМ"))), p.kkm2);
    QCOMPARE(w.marked(0), (QList<qint64>{1, 2}));
    QCOMPARE(w.marked(1), (QList<qint64>{1, 2}));
    // The header of the register handled last; each row its own item's
    // unit and a batch of that item.
    QCOMPARE(w.store(),
             QStringList{QStringLiteral("ПродажиЗаСмену 2010-03-15T00:00:00 {ККМ=КассовыеАппараты:00002, Отдел=Отделы:22, "
                                        "Фирма=Фирмы:00012}")
                         + " [Единица=Единицы:уп, Количество=2, Коэффициент=1, ОтделСтр=Отделы:21, Партия=Партии:B11, "
                           "Серия=Серии:S1, Скидка=1, Сумма=19, Товар=Товары:500]"
                         + " [Единица=Единицы:фл, Количество=3, Коэффициент=1, ОтделСтр=Отделы:21, Партия=Партии:B31, "
                           "Серия=Серии:S3, Скидка=0, Сумма=21, Товар=Товары:501]"
                         + " [Единица=Единицы:уп, Количество=1, Коэффициент=1, ОтделСтр=Отделы:22, Партия=Партии:B11, "
                           "Серия=Серии:S1, Скидка=0.5, Сумма=9.5, Товар=Товары:500]"
                         + " [Единица=Единицы:фл, Количество=1, Коэффициент=1, ОтделСтр=Отделы:22, Партия=Партии:B31, "
                           "Серия=Серии:S3, Скидка=0, Сумма=7, Товар=Товары:501]"});
}

// discount is the line's percent. summa and skidkaAmount are the row's amount and discount for 10
// × 3 under the setting.
void TestUploadPharmacy::amounts_data()
{
    QTest::addColumn<bool>("skidka");
    QTest::addColumn<double>("discount");
    QTest::addColumn<double>("summa");
    QTest::addColumn<double>("skidkaAmount");

    // 30 × 5 % = 1.5, which leaves 28.5.
    QTest::newRow("10 x 3 at 5 %, on") << true << 5.0 << 28.5 << 1.5;
    // With the setting off, the 5 % is ignored: 30 and a discount of 0.
    QTest::newRow("10 x 3 at 5 %, off") << false << 5.0 << 30.0 << 0.0;
    // A 0 % line with the setting on gives a discount of 0 and the full 30.
    QTest::newRow("10 x 3 at 0 %, on") << true << 0.0 << 30.0 << 0.0;
}

void TestUploadPharmacy::amounts()
{
    QFETCH(bool, skidka);
    QFETCH(double, discount);
    QFETCH(double, summa);
    QFETCH(double, skidkaAmount);

    UploadWorld w(3);
    seedPharmacy(w.infobase);
    w.addStation(0);
    w.set(QStringLiteral("Скидка"), skidka ? 1 : 0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("500"), 10, 3, discount)});

    w.upload();

    const QVariantMap row = w.infobase.documents(kPharmacyDoc).first().rows.first();
    QCOMPARE(row.value(QStringLiteral("Сумма")).toDouble(), summa);
    QCOMPARE(row.value(QStringLiteral("Скидка")).toDouble(), skidkaAmount);
}

void TestUploadPharmacy::badInput_data()
{
    // Either a department setting that is not a number, or a balance record whose department
    // number is not a number. Either one makes the upload throw.
    QTest::addColumn<QString>("sklad");
    QTest::addColumn<QVariant>("recordDepartment"); // Номер of the balance record's department

    QTest::newRow("department setting is no number") << QStringLiteral("первый") << QVariant(1);
    QTest::newRow("balance record's department is no number") << QStringLiteral("1") << QVariant(QStringLiteral("x1"));
}

void TestUploadPharmacy::badInput()
{
    QFETCH(QString, sklad);
    QFETCH(QVariant, recordDepartment);

    UploadWorld w(3);
    const Pharmacy p = seedPharmacy(w.infobase);
    // A department with the given Номер, plus a balance record for it, so the record tests reach
    // that number.
    const Ref odd = w.infobase.addElement(QStringLiteral("Справочник.Отделы"), {{QStringLiteral("Номер"), recordDepartment}});
    w.infobase.addBalance(kStock, p.goods, odd, p.b11, 5);
    w.addStation(0);
    w.set(QStringLiteral("Склад0"), sklad);
    w.addLines(0, {medicine()});

    // The upload lets the OleError escape, and the test catches it here.
    bool raised = false;
    try {
        w.upload();
    } catch (const ole::OleError &) {
        raised = true;
    }

    QVERIFY(raised);
    // No document is written, because the error comes before Записать.
    QCOMPARE(w.infobase.documents(kPharmacyDoc).size(), 0);
    QCOMPARE(w.marked(0), QList<qint64>{});
    // Unlike a failed write, the error leaves the scheduler off and the stop item disabled.
    QVERIFY(!w.form->schedulerOn());
    QVERIFY(!w.form->stopItemEnabled());
}

void TestUploadPharmacy::failedWriteLogsDefaultRegister()
{
    UploadWorld w(3);
    seedPharmacy(w.infobase);
    // An empty register code. The log message names 00001, the default register.
    w.addStation(0, QString());
    w.addLines(0, {medicine()});
    onec::failOn(QStringLiteral("Записать"));

    w.upload();

    QCOMPARE(w.logMessages().filter(QStringLiteral("Ошибка")), QStringList{QStringLiteral("Ошибка сохранение продажи в 1С00001")});
    // The failed write marks no line, so the line stays pending.
    QCOMPARE(w.marked(0), QList<qint64>{});
}

QTEST_MAIN(TestUploadPharmacy)
#include "tst_upload_pharmacy.moc"
