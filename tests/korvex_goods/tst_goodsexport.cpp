/*
 * Checks the goods-file export of the catering path (GetKamin) and the pharmacy path (GetAnalit)
 * against the scripted 1C infobase held by UploadWorld. Each test calls start to build a fresh
 * world for one configuration. It then fills catalogues with addCatalog or addDrug, may seed an
 * old goods file, and runs the export. Finally it compares the written file, the logged 1C calls
 * or the thrown exception. The dish and product helpers build the expected lines, so data rows
 * give only code, name, barcode and price text.
 */
#include "GoodsLine.h"
#include "UploadWorld.h"

#include "CodePage.h"
#include "Error.h"

#include <QFile>
#include <QtTest>

using onec::Ref;

namespace {

// Drops one final CRLF before splitting, so a file "a\r\nb\r\n" gives {"a", "b"} with no trailing
// empty entry; lines are compared without their ends, unlike the byte comparison in cateringFile.
QStringList fileLines(const QString &path)
{
    QString text = cp1251::decode(readBytes(path));
    if (text.endsWith("\r\n"))
        text.chop(2);
    return text.split("\r\n");
}

// Expected dish line: empty barcode field, name twice, the price text as the file writes it, and 1
// where product puts 0; 21 semicolons in all, the count tst_goodsline checks.
QString dish(const QString &code, const QString &name, const QString &price)
{
    return code + ";;" + name + ';' + name + ';' + price + ";1.000;0;0;0;0;0;0;0;0;0;0;0;0;1;;;";
}

// Same layout as dish, with the barcode in the second field and 0 in place of the dish flag.
QString product(const QString &code, const QString &bar, const QString &name, const QString &price)
{
    return code + ';' + bar + ';' + name + ';' + name + ';' + price + ";1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;";
}

// A previous export seeded before a run: tests that succeed must replace it, tests that fail must
// leave it byte for byte.
const QString kOldFile = "00002\r\n#\r\nold;;Старый;Старый;1;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;\r\n";

} // namespace

class TestGoodsExport : public QObject {
    Q_OBJECT
private slots:
    // Dropping the world after each test gives the next one a fresh world from start.
    void cleanup() { world.reset(); }

    void cateringFile_data();
    void cateringFile();
    void cateringCallsPerElement();
    void cateringPriceReadFailingWritesNoFile();
    void pharmacyFile();
    void pharmacyCallsPerElement();
    void pharmacyBarcodeReadFailingSkipsOnlyThatItem();
    void pharmacyPriceReadFailingWritesNoFile();
    void unwritableFileRaises();

private:
    // Must run before the helpers below, which all use world and goodsFile; in these tests
    // configuration 1 drives GetKamin and 3 drives GetAnalit. Clearing batches keeps batches.at(i)
    // counting from this test's first batch.
    void start(int configuration)
    {
        world = std::make_unique<UploadWorld>(configuration);
        batches.clear();
        goodsFile = world->workDir + "goods.tmp";
    }
    // Catalogue specs: "code|name" or "code|name|group".
    void addCatalog(const QString &catalog, const QStringList &specs);
    // A pharmacy item with its series, each a list of batches "price|barcode".
    Ref addDrug(const QString &code, const QString &name, const QList<QStringList> &series, bool group = false);
    void writeOldFile()
    {
        QFile f(goodsFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(cp1251::encode(kOldFile));
    }

    std::unique_ptr<UploadWorld> world;
    QString goodsFile;
    // Every batch addDrug creates, in creation order, so a test can aim a failure at one element.
    QList<Ref> batches;
};

// A spec needs at least two parts for p.at(1); p.value(2) is empty when the third part is absent,
// so only a literal "group" makes a group: "1|Супы|group" is one, "2|Борщ" is an item.
void TestGoodsExport::addCatalog(const QString &catalog, const QStringList &specs)
{
    for (const QString &spec : specs) {
        const QStringList p = spec.split('|');
        world->infobase.addElement(catalog, {{"Код", p.at(0)}, {"Наименование", p.at(1)}}, {}, {},
                                   p.value(2) == "group");
    }
}

Ref TestGoodsExport::addDrug(const QString &code, const QString &name, const QList<QStringList> &series, bool group)
{
    const Ref drug = world->infobase.addElement("Справочник.Товары", {{"Код", code}, {"Наименование", name}}, {}, {}, group);
    int n = 0;
    for (const QStringList &batchSpecs : series) {
        const Ref s = world->infobase.addElement("Справочник.Серии", {{"Наименование", name + " серия " + QString::number(++n)}}, drug);
        for (const QString &b : batchSpecs) {
            const QStringList p = b.split('|');
            batches << world->infobase.addElement("Справочник.Партии",
                                                  {{"ЦенаРозн", p.at(0).toDouble()}, {"ШтрихКодВнут", p.value(1)}}, s);
        }
    }
    return drug;
}

// Prices are matched to elements by name, so their order in the list does not matter: row four
// lists Рис before Плов, yet the file follows catalogue order. Every expected file starts with the
// two header lines "##@@&&" and "#".
void TestGoodsExport::cateringFile_data()
{
    QTest::addColumn<QStringList>("dishes");
    QTest::addColumn<QStringList>("products");
    QTest::addColumn<QStringList>("prices"); // "name=price" of Справочник.ПрайсЛист
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty catalogues") << QStringList() << QStringList() << QStringList() << QStringList{"##@@&&", "#"};
    // Only Уха survives: both groups are skipped, Борщ (0) and Щи (-5) are not positive, and
    // Солянка has no price-list entry.
    QTest::newRow("groups, zero, negative and missing prices left out")
        << QStringList{"1|Супы|group", "2|Борщ", "3|Щи", "4|Уха", "5|Солянка"} << QStringList{"6|Мука|group"}
        << QStringList{"Супы=50", "Борщ=0", "Щи=-5", "Уха=100", "Мука=3"} << QStringList{"##@@&&", "#", dish("4", "Уха", "100")};
    QTest::newRow("whole and fractional prices")
        << QStringList{"10|Чай", "11|Кофе"} << QStringList() << QStringList{"Чай=100", "Кофе=12.5"}
        << QStringList{"##@@&&", "#", dish("10", "Чай", "100"), dish("11", "Кофе", "12,5")};
    QTest::newRow("dishes first, each part in 1C order")
        << QStringList{"22|Плов", "21|Блины"} << QStringList{"32|Рис", "31|Масло"}
        << QStringList{"Рис=60", "Плов=150", "Масло=90,25", "Блины=80"}
        << QStringList{"##@@&&", "#", dish("22", "Плов", "150"), dish("21", "Блины", "80"),
                       product("32", "", "Рис", "60"), product("31", "", "Масло", "90,25")};
}

void TestGoodsExport::cateringFile()
{
    QFETCH(QStringList, dishes);
    QFETCH(QStringList, products);
    QFETCH(QStringList, prices);
    QFETCH(QStringList, lines);
    start(1);
    addCatalog("Справочник.Блюда", dishes);
    addCatalog("Справочник.ПродуктыПитания", products);
    for (const QString &p : prices) {
        const QStringList kv = p.split('=');
        world->infobase.addElement("Справочник.ПрайсЛист",
                                   {{"Наименование", kv.at(0)}, {"ЦенаПродажи", QString(kv.at(1)).replace(',', '.').toDouble()}});
    }
    writeOldFile();

    world->form->GetKamin();

    // Comparing whole bytes checks that the old file was overwritten, not appended to, and that
    // every line ends in CRLF.
    QCOMPARE(readBytes(goodsFile), goodsfile::FileBytes(lines));
    QCOMPARE(world->form->status(), QString("Получение справочника продуктов..."));
}

void TestGoodsExport::cateringCallsPerElement()
{
    // A group is not priced, but its line is built (and dropped).
    start(1);
    addCatalog("Справочник.Блюда", {"1|Супы|group", "2|Уха"});
    world->infobase.addElement("Справочник.ПрайсЛист", {{"Наименование", "Уха"}, {"ЦенаПродажи", 100}});

    world->form->GetKamin();

    // The price list object is created before the dishes loop. For an item the name is read first
    // to find its price, and code and name are read after. The loop ends on the ПолучитьЭлемент
    // after the last element, and only then is the products catalogue opened.
    const QStringList expected{
        "CreateObject(\"Справочник.ПрайсЛист\")", "CreateObject(\"Справочник.Блюда\")", "ВыбратьЭлементы()",
        "ПолучитьЭлемент()", "ЭтоГруппа()", "Код", "Наименование", "Наименование",
        "ПолучитьЭлемент()", "ЭтоГруппа()", "Наименование", "НайтиПоНаименованию(\"Уха\", 0)", "ЦенаПродажи",
        "Код", "Наименование", "Наименование",
        "ПолучитьЭлемент()",
        "CreateObject(\"Справочник.ПродуктыПитания\")", "ВыбратьЭлементы()", "ПолучитьЭлемент()"};
    QCOMPARE(onec::callLog(), expected);
}

void TestGoodsExport::cateringPriceReadFailingWritesNoFile()
{
    start(1);
    addCatalog("Справочник.Блюда", {"1|Уха", "2|Щи"});
    world->infobase.addElement("Справочник.ПрайсЛист", {{"Наименование", "Уха"}, {"ЦенаПродажи", 100}});
    writeOldFile();
    // An OLE failure injected on a ЦенаПродажи read must abort the export with ole::OleError and
    // leave the old file unchanged.
    onec::failOn("ЦенаПродажи", 2);

    QVERIFY_THROWS_EXCEPTION(ole::OleError, world->form->GetKamin());
    QCOMPARE(cp1251::decode(readBytes(goodsFile)), kOldFile);
}

void TestGoodsExport::pharmacyFile()
{
    start(3);
    // Expected: Аспирин is taken from B1, the first batch of its second series, because series are
    // read in reverse order and only one series and one batch are read per item. Лекарства is a
    // group, Йод has price 0 and Бинт has no series, so only Аспирин and Вата remain.
    addDrug("100", "Аспирин", {{"10|A1", "11|A2"}, {"20.5|B1", "30|B2"}});
    addDrug("101", "Лекарства", {{"40|G"}}, true);
    addDrug("102", "Йод", {{"0|Z"}});
    addDrug("103", "Бинт", {});
    addDrug("104", "Вата", {{"7|V"}});
    writeOldFile();

    world->form->GetAnalit();

    QCOMPARE(fileLines(goodsFile),
             (QStringList{"##@@&&", "#", product("100", "B1", "Аспирин", "20,5"), product("104", "V", "Вата", "7")}));
    QCOMPARE(world->form->status(), QString("Получение справочника товаров..."));
}

void TestGoodsExport::pharmacyCallsPerElement()
{
    start(3);
    addDrug("100", "Аспирин", {{"10|A1"}});

    world->form->GetAnalit();

    // The three catalogue objects are created up front. Series are restricted to their item and
    // reversed, and batches are restricted to their series. Just one of each is fetched, then
    // price, code, barcode and name are read.
    const QStringList expected{
        "CreateObject(\"Справочник.Партии\")", "CreateObject(\"Справочник.Серии\")", "CreateObject(\"Справочник.Товары\")",
        "ВыбратьЭлементы()", "ПолучитьЭлемент()", "ЭтоГруппа()",
        "ИспользоватьВладельца(<Справочник.Товары>)", "ОбратныйПорядок(1)", "ВыбратьЭлементы()", "ПолучитьЭлемент()",
        "ИспользоватьВладельца(<Справочник.Серии>)", "ВыбратьЭлементы()", "ПолучитьЭлемент()", "ЦенаРозн",
        "Код", "ШтрихКодВнут", "Наименование", "Наименование", "ПолучитьЭлемент()"};
    QCOMPARE(onec::callLog(), expected);
}

void TestGoodsExport::pharmacyBarcodeReadFailingSkipsOnlyThatItem()
{
    start(3);
    addDrug("100", "Аспирин", {{"10|A1"}});
    addDrug("101", "Йод", {{"20|I1"}});
    addDrug("102", "Вата", {{"7|V"}});
    // batches.at(1) is Йод's only batch, since Аспирин added one batch before it. A failed barcode
    // read drops just that item without an exception, unlike the price failure below.
    onec::failOnElement("ШтрихКодВнут", batches.at(1));

    world->form->GetAnalit();

    QCOMPARE(fileLines(goodsFile),
             (QStringList{"##@@&&", "#", product("100", "A1", "Аспирин", "10"), product("102", "V", "Вата", "7")}));
}

void TestGoodsExport::pharmacyPriceReadFailingWritesNoFile()
{
    start(3);
    addDrug("100", "Аспирин", {{"10|A1"}});
    addDrug("101", "Йод", {{"20|I1"}});
    writeOldFile();
    // Unlike the barcode, a failed ЦенаРозн read aborts the whole export and the old file stays.
    onec::failOn("ЦенаРозн", 2);

    QVERIFY_THROWS_EXCEPTION(ole::OleError, world->form->GetAnalit());
    QCOMPARE(cp1251::decode(readBytes(goodsFile)), kOldFile);
}

void TestGoodsExport::unwritableFileRaises()
{
    // A folder where the file should be: the file cannot be written.
    start(1);
    QVERIFY(QDir().mkpath(goodsFile));
    // The failure surfaces as the project's Error, not ole::OleError.
    QVERIFY_THROWS_EXCEPTION(Error, world->form->GetKamin());
}

QTEST_MAIN(TestGoodsExport)
#include "tst_goodsexport.moc"
