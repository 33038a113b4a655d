/*
 * Tests the halverdin goods import in three layers: parsing a single goods line, parsing a whole
 * goods file, and mapping a caller's path to a workstation folder and goods file. It also runs
 * LoadStationGoods end to end against a workstation folder and its database. Before each test,
 * init builds a fresh TestEnvironment with a fixed clock, registers a work folder as the import
 * folder, and creates a workstation folder. End-to-end tests write goods.tmp or goods.txt into the
 * work folder and set the clearing flag in the workstation's velmo.ini. They then call load with a
 * path inside the workstation folder and read back the pricelist rows and the import log. The last
 * test runs two SQLite connections on threads beside the load to bound its lock waits.
 */
#include "GoodsImport.h"
#include "MakerLibraries.h"

#include "CodePage.h"
#include "IniFile.h"
#include "RegIni.h"
#include "StationFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sqlite3.h>

using halverdin::GoodsItem;

namespace {

// The fixed fields between the price and the kind. A line built with it has 4 semicolons up to the
// price, 14 here and 3 after the kind: 21 in all, so 22 fields. That is the count the parse cases
// accept, since 21 and 23 are reported. onlyACompleteGoodsFileLoads counts goods lines by dividing
// semicolons by 21.
const QByteArray kTail = ";1.000;0;0;0;0;0;0;0;0;0;0;0;0;";

// A goods line as the exchange server writes it, in Windows-1251.
QByteArray line(const QString &code, const QString &bar, const QString &name, const QString &price, const QString &kind = "0")
{
    // The name is written twice because the fourth field repeats it. Only the text parts are
    // encoded, so kTail and the separators are plain ASCII either way.
    return cp1251::encode(code + ';' + bar + ';' + name + ';' + name + ';' + price) + kTail + cp1251::encode(kind) + ";;;";
}

// Goods lines "code;bar;name;name again;price" in UTF-8, the tail added.
QByteArray utf8File(const QStringList &lines)
{
    QByteArray out;
    // The first two lines are the target and "#" header lines and get no tail. Every later line
    // gets kTail and kind 0, so each goods line again has 21 semicolons, here in UTF-8 rather than
    // Windows-1251.
    for (int i = 0; i < lines.size(); ++i)
        out += lines.at(i).toUtf8() + (i < 2 ? "" : kTail + "0;;;") + "\r\n";
    return out;
}

// Puts CR LF after every line, the last included, which is the complete-file form the load
// accepts. Bytes are taken as given, so the caller chooses the encoding.
QByteArray file(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, calling init before and cleanup after each one, and
// runs a slot once per row of its _data slot.
class TestGoodsImport : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Resets env so the next test's init starts from a new TestEnvironment.
    void cleanup() { env.reset(); }

    void parseLine_data();
    void parseLine();
    void headerLinesAreNotLoaded();
    void planImport_data();
    void planImport();

    void clearingFlagDecidesReplaceOrMerge_data();
    void clearingFlagDecidesReplaceOrMerge();
    void badLinesAreReportedAndTheRestLoaded();
    void fileWithNothingLoadableKeepsCatalogue();
    void missingGoodsFileChangesNothing();
    void panelCallLoadsGoodsTxtFromImportFolder();
    void missingDatabaseIsReportedNotCreated();
    void onlyACompleteGoodsFileLoads_data();
    void onlyACompleteGoodsFileLoads();
    void itemIsCodeWithoutCaseAndKind_data();
    void itemIsCodeWithoutCaseAndKind();
    void codePageIsDecidedByTheWholeFile_data();
    void codePageIsDecidedByTheWholeFile();
    void lockWaitsHaveOneBound_data();
    void lockWaitsHaveOneBound();

private:
    void setImportFolder(const QString &folder);
    // The path goes in Windows-1251 because LoadStationGoods takes a char string. As the
    // planImport cases show, a path ending in goods.tmp names the workstation folder by what
    // precedes the last backslash, while the goods file is read from the import folder. So station
    // + "\\goods.tmp" loads work/goods.tmp into station.
    bool load(const QString &windowsPath) { return LoadStationGoods(cp1251::encode(windowsPath).constData()); }
    // cod=tip=name of every pricelist row, in table order.
    QStringList catalogue() const;
    // The lines of the import log of the last load: the summary first, then one line per skipped
    // goods line.
    QStringList report() const;
    // A catalogue of one item "9" (Старый), clearing before a load set, and
    // goods.tmp in the work folder holding bytes.
    void clearingLoadOver9(const QByteArray &bytes);

    // Owns the temporary folders and settings of one test; it is reset in cleanup.
    std::unique_ptr<TestEnvironment> env;
    QString work;    // the exchange server's work folder
    QString station; // a workstation folder
};

void TestGoodsImport::init()
{
    env = std::make_unique<TestEnvironment>();
    // Fixes the clock so a report's summary line starts with a known timestamp, which
    // badLinesAreReportedAndTheRestLoaded checks.
    env->setNow(QDateTime(QDate(2024, 12, 14), QTime(10, 20, 30)));
    work = env->makeFolder("work");
    station = env->makeFolder("station");
    // Sets up the folder that station::goods and station::addGoods work on.
    // missingDatabaseIsReportedNotCreated skips this step to get a folder without velmo.mdb.
    station::createFolder(station);
    // Registers the work folder, in backslash form, as the import folder that every load reads its
    // goods file from.
    setImportFolder(work + '\\');
}

void TestGoodsImport::setImportFolder(const QString &folder)
{
    // The import folder is read back from key "ИмпортПуть" of section "АРМ" through RegIni.
    RegIni().writeString("АРМ", "ИмпортПуть", folder);
}

void TestGoodsImport::clearingLoadOver9(const QByteArray &bytes)
{
    // Seeds the row that refused loads must leave as "9=0=Старый". With clearing on, a successful
    // load removes it, so its presence shows whether the catalogue was touched.
    station::addGoods(station, {{"9", "", "Старый", 1, 0, 0}});
    IniFile(station + "/velmo.ini").writeBool("Параметры", "ОчисткаПередЗагрузкой", true);
    writeBytes(work + "/goods.tmp", bytes);
}

QStringList TestGoodsImport::report() const
{
    QString text = cp1251::decode(readBytes(station + "/goods-import.log"));
    // The log is Windows-1251 text. Dropping the final CR LF stops split from adding an empty last
    // element, so size() is the count of log lines.
    text.chop(2); // the last CR LF
    return text.split("\r\n");
}

QStringList TestGoodsImport::catalogue() const
{
    QStringList out;
    // cod, tip and name are joined by '=' so a whole catalogue compares as one QStringList, for
    // example "9=0=Старый".
    for (const station::Goods &g : station::goods(station))
        out << QStringList{g.cod, QString::number(g.tip), g.name}.join('=');
    return out;
}

void TestGoodsImport::parseLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason"); // part of the reason

    // Accepted prices: a comma or a point separates the fraction, so "12,5" reads as 12.5 and
    // "100.25" as 100.25.
    QTest::newRow("dish, comma price") << line("101", "", "Борщ", "12,5", "1") << true << "101" << "Борщ" << 12.5 << 1 << "";
    QTest::newRow("point price, barcode") << line("7", "4600001", "Аспирин", "100.25") << true << "7" << "Аспирин" << 100.25 << 0 << "";
    QTest::newRow("whole price") << line("8", "", "Хлеб", "100") << true << "8" << "Хлеб" << 100.0 << 0 << "";
    QTest::newRow("zero price loads") << line("9", "", "Вода", "0") << true << "9" << "Вода" << 0.0 << 0 << "";
    // A sign, spaces and a separator with no digits after it are accepted, so " +5, " reads as 5.
    // The next rows show the whole part may be missing, ",25" giving 0.25.
    QTest::newRow("signs and bare separators") << line("9", "", "Вода", " +5, ") << true << "9" << "Вода" << 5.0 << 0 << "";
    // Tabs, spaces and U+00A0 around a field are trimmed from both the code and the name.
    QTest::newRow("blanks and no-break spaces around")
        << line(" 9\t", "", QString(QChar(0xA0)) + " Вода" + QChar(0xA0), "1") << true << "9" << "Вода" << 1.0 << 0 << "";
    QTest::newRow("fraction alone") << line("9", "", "Вода", ",25") << true << "9" << "Вода" << 0.25 << 0 << "";
    QTest::newRow("kind with a sign") << line("9", "", "Вода", "1", "+1") << true << "9" << "Вода" << 1.0 << 1 << "";
    // Letters, two separators, exponent notation and an empty field all report "цена не число".
    QTest::newRow("price is no number") << line("1", "", "Чай", "abc") << false << "" << "" << 0.0 << 0 << "цена не число";
    QTest::newRow("price with two separators") << line("1", "", "Чай", "1,2,3") << false << "" << "" << 0.0 << 0 << "цена не число";
    QTest::newRow("price 1e5") << line("1", "", "Чай", "1e5") << false << "" << "" << 0.0 << 0 << "цена не число";
    QTest::newRow("empty price") << line("1", "", "Чай", "") << false << "" << "" << 0.0 << 0 << "цена не число";
    // A minus sign gets its own reason, apart from the not-a-number case.
    QTest::newRow("negative price") << line("1", "", "Чай", "-5") << false << "" << "" << 0.0 << 0 << "отрицательная";
    QTest::newRow("no code") << line("", "", "Чай", "5") << false << "" << "" << 0.0 << 0 << "нет кода";
    QTest::newRow("kind no number") << line("1", "", "Чай", "5", "x") << false << "" << "" << 0.0 << 0 << "вид товара";
    // The reason names the field count found: 8 here, and 21, 23 and 24 below. A ';' inside the
    // name is doubled by line(), so it adds two fields.
    QTest::newRow("short line") << cp1251::encode("1;;Чай;Чай;5;1.000;0;0") << false << "" << "" << 0.0 << 0 << "полей 8";
    QTest::newRow("one field missing") << line("1", "", "Чай", "5").chopped(1) << false << "" << "" << 0.0 << 0 << "полей 21";
    QTest::newRow("one field too many") << line("1", "", "Чай", "5") + ";" << false << "" << "" << 0.0 << 0 << "полей 23";
    QTest::newRow("semicolon in name") << line("1", "", "Чай; чёрный", "5") << false << "" << "" << 0.0 << 0 << "полей 24";
    // A name of 256 characters fails. The next row makes the line exceed 4096 bytes through a
    // 5000-character barcode, so the line limit is checked apart from the name limit.
    QTest::newRow("name over 255") << line("1", "", QString(256, 'x'), "5") << false << "" << "" << 0.0 << 0 << "длиннее 255";
    QTest::newRow("line over 4096 bytes") << line("1", QString(5000, '1'), "Чай", "5") << false << "" << "" << 0.0 << 0 << "длиннее 4096";
    // A NUL inside the name is reported as control bytes.
    QTest::newRow("nul byte") << line("1", "", QString("Ч") + QChar(0) + "й", "5") << false << "" << "" << 0.0 << 0 << "управляющие";
    // Pure ASCII is the same bytes in UTF-8 and Windows-1251, so this line decides nothing about
    // the code page.
    QTest::newRow("ascii only utf-8 is fine") << line("5", "", "Tea", "5") << true << "5" << "Tea" << 5.0 << 0 << "";
}

void TestGoodsImport::parseLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    GoodsItem item;
    QString got;
    // got is read only on failure. On success the item must hold the trimmed code and name, the
    // price as a double, and the kind.
    QCOMPARE(halverdin::ParseGoodsLine(bytes, &item, &got), ok);
    if (ok) {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(double, price);
        QFETCH(int, kind);
        QCOMPARE(item.code, code);
        QCOMPARE(item.name, name);
        QCOMPARE(item.price, price);
        QCOMPARE(item.kind, kind);
    } else {
        QFETCH(QString, reason);
        // The reason is matched as a substring, so a row gives only its fixed part.
        QVERIFY2(got.contains(reason), qPrintable(got));
    }
}

void TestGoodsImport::headerLinesAreNotLoaded()
{
    // The target line is never a goods line, however it looks; "#" and
    // empty lines are markers. Line numbers count every line.
    const QByteArray target(10000, 'A');
    // Lines: 1 is the 10000-byte target, 2 "#", 3 tea ending in a bare LF, 4 empty, 5 coffee
    // priced "x", 6 "#". The one skipped line is therefore number 5, which shows a bare LF still
    // ends a line for ParseGoodsFile.
    const QByteArray bytes = target + "\r\n#\r\n" + line("1", "", "Чай", "5") + "\n\r\n" + line("2", "", "Кофе", "x") + "\r\n#\r\n";
    const halverdin::GoodsFile parsed = halverdin::ParseGoodsFile(bytes);
    // The target is kept whole, although a goods line over 4096 bytes is refused.
    QCOMPARE(parsed.target.size(), 10000);
    QCOMPARE(parsed.items.size(), 1);
    QCOMPARE(parsed.items.at(0).code, QString("1"));
    QCOMPARE(parsed.skipped.size(), 1);
    QCOMPARE(parsed.skipped.at(0).number, 5);

    // A goods line where the target belongs is not loaded, but said.
    const halverdin::GoodsFile goodsLikeTarget = halverdin::ParseGoodsFile(file({line("1", "", "Чай", "5"), "#"}));
    QVERIFY(goodsLikeTarget.items.isEmpty());
    QCOMPARE(goodsLikeTarget.skipped.size(), 1);
    QCOMPARE(goodsLikeTarget.skipped.at(0).number, 1);
    QVERIFY(goodsLikeTarget.skipped.at(0).reason.contains("вместо строки адресата"));
}

void TestGoodsImport::planImport_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("stationFolder");
    QTest::addColumn<QString>("goodsFile");

    // A path ending in a file name gives the workstation folder up to and including the last
    // backslash, and the goods file is goods.tmp in the import folder.
    QTest::newRow("exchange server") << "D:\\kassa1\\goods.tmp" << true << "D:\\kassa1\\" << "W:\\import\\goods.tmp";
    // A path ending in a backslash, the panel's share, is the workstation folder as it stands, and
    // goods.txt is read instead.
    QTest::newRow("panel share") << "\\\\KASSA1\\velmo\\" << true << "\\\\KASSA1\\velmo\\" << "W:\\import\\goods.txt";
    // No folder part, an empty path, or a ".." component is refused.
    QTest::newRow("file name only") << "goods.tmp" << false << "" << "";
    QTest::newRow("empty") << "" << false << "" << "";
    QTest::newRow("dot dot") << "D:\\kassa1\\.." << false << "" << "";
}

void TestGoodsImport::planImport()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    halverdin::ImportPlan plan;
    QString reason;
    // The import folder has no trailing backslash here; one is added when it is joined with the
    // file name.
    QCOMPARE(halverdin::PlanImport(path, "W:\\import", &plan, &reason), ok);
    if (ok) {
        QFETCH(QString, stationFolder);
        QFETCH(QString, goodsFile);
        QCOMPARE(plan.stationFolder, stationFolder);
        QCOMPARE(plan.goodsFile, goodsFile);
    }
}

void TestGoodsImport::clearingFlagDecidesReplaceOrMerge_data()
{
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<QStringList>("expected"); // code=name=price=tip, in table order

    // With clearing, the old rows go and only the file's items remain. Merging keeps item 1 and
    // updates item 2 in place, so the table order is 1, 2, 3.
    QTest::newRow("clear first") << true << QStringList{"2=Кофе новый=7,5=0", "3=Борщ=12=1"};
    QTest::newRow("merge by code") << false << QStringList{"1=Чай=5=0", "2=Кофе новый=7,5=0", "3=Борщ=12=1"};
}

void TestGoodsImport::clearingFlagDecidesReplaceOrMerge()
{
    QFETCH(bool, clearFirst);
    QFETCH(QStringList, expected);

    // Item 2 starts with barcode 111, price 6 and a 3 in the field the merge check reads as otdel.
    station::addGoods(station, {{"1", "", "Чай", 5, 0, 0}, {"2", "111", "Кофе", 6, 3, 0}});
    IniFile(station + "/velmo.ini").writeBool("Параметры", "ОчисткаПередЗагрузкой", clearFirst);
    // After the two header lines, the goods lines change item 2 and add item 3 with kind 1.
    writeBytes(work + "/goods.tmp", file({"##@@&&", "#", line("2", "", "Кофе новый", "7,5"), line("3", "", "Борщ", "12", "1")}));

    load(station + "\\goods.tmp");

    QStringList got;
    for (const station::Goods &g : station::goods(station))
        got << QStringList{g.cod, g.name, QString::number(g.price).replace('.', ','), QString::number(g.tip)}.join('=');
    QCOMPARE(got, expected);
    if (!clearFirst) {
        // An updated row keeps what the file does not carry.
        QCOMPARE(station::goods(station).at(1).otdel, 3);
        // The barcode is carried by the file: its empty barcode replaces 111.
        QCOMPARE(station::goods(station).at(1).bar, QString());
    }
    // Nothing was skipped, so the log is the summary line alone.
    QCOMPARE(report().size(), 1);
    QVERIFY2(report().at(0).contains("загружено 2, пропущено 0"), qPrintable(report().at(0)));
}

void TestGoodsImport::badLinesAreReportedAndTheRestLoaded()
{
    IniFile(station + "/velmo.ini").writeBool("Параметры", "ОчисткаПередЗагрузкой", true);
    const QByteArray bytes = file({"##@@&&", "#", line("1", "", "Чай", "5"), "1;;short", line("2", "", "Кофе", "дорого"),
                                   line("3", "", QString("Сок") + QChar(7), "4"), line("4", "", "Вода", "1,25")});
    writeBytes(work + "/goods.tmp", bytes);
    // The snapshot is taken after the goods file is written, so the comparison shows the load
    // neither removed nor added anything in the work folder.
    const auto outside = folderSnapshot(env->root() + "/work");

    load(station + "\\goods.tmp");

    const QList<station::Goods> goods = station::goods(station);
    QCOMPARE(goods.size(), 2);
    QCOMPARE(goods.at(0).cod, QString("1"));
    QCOMPARE(goods.at(1).cod, QString("4"));
    QCOMPARE(goods.at(1).price, 1.25);

    const QStringList r = report();
    QCOMPARE(r.size(), 4);
    // The summary starts with the fixed clock's timestamp and two spaces; the skipped lines follow
    // in file order.
    QVERIFY(r.at(0).startsWith("14.12.2024 10:20:30  "));
    QVERIFY(r.at(0).contains("загружено 2, пропущено 3, справочник очищен"));
    QVERIFY(r.at(1).startsWith("строка 4: полей 3"));
    QVERIFY(r.at(2).startsWith("строка 5: цена не число"));
    QVERIFY(r.at(3).startsWith("строка 6: текст не в кодировке файла (управляющие байты)"));
    // The goods file is read only; the import folder is left as it was.
    QCOMPARE(folderSnapshot(env->root() + "/work"), outside);
}

void TestGoodsImport::fileWithNothingLoadableKeepsCatalogue()
{
    station::addGoods(station, {{"1", "", "Чай", 5, 0, 0}});
    IniFile(station + "/velmo.ini").writeBool("Параметры", "ОчисткаПередЗагрузкой", true);
    // Every byte value except CR and LF, so this forms exactly one file line that cannot be a
    // goods line.
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        if (i != '\n' && i != '\r')
            binary += char(i);
    writeBytes(work + "/goods.tmp", "##@@&&\r\n#\r\n" + binary + "\r\n");

    load(station + "\\goods.tmp");

    // Clearing is set, but with no goods line loaded and one skipped, the catalogue keeps its row.
    QCOMPARE(station::goods(station).size(), 1);
    QVERIFY2(report().at(0).contains("не загружено, ни одна строка товаров не загружена"), qPrintable(report().at(0)));
    QVERIFY(report().at(1).startsWith("строка 3: "));

    // A file of the header alone is an empty catalogue, and clearing makes it so.
    writeBytes(work + "/goods.tmp", file({"##@@&&", "#"}));
    load(station + "\\goods.tmp");
    QCOMPARE(station::goods(station).size(), 0);
}

void TestGoodsImport::missingGoodsFileChangesNothing()
{
    station::addGoods(station, {{"1", "", "Чай", 5, 0, 0}});
    IniFile(station + "/velmo.ini").writeBool("Параметры", "ОчисткаПередЗагрузкой", true);

    // No goods.tmp was written to the work folder.
    load(station + "\\goods.tmp");

    QCOMPARE(station::goods(station).size(), 1);
    QVERIFY2(report().at(0).contains("не загружено, нет файла"), qPrintable(report().at(0)));
}

void TestGoodsImport::panelCallLoadsGoodsTxtFromImportFolder()
{
    // The panel passes the workstation's share; the goods file is goods.txt of
    // the folder that "ИмпортПуть" names, and a goods.tmp there is not used.
    const QString share = env->makeFolder("unc/KASSA1/velmo");
    station::createFolder(share);
    // This goods.txt has a different target line from the one other tests use, and it still loads.
    writeBytes(work + "/goods.txt", file({"00002", "#", line("5", "", "Сыр", "300")}));
    writeBytes(work + "/goods.tmp", file({"##@@&&", "#", line("6", "", "Масло", "90")}));

    load("\\\\KASSA1\\velmo\\");

    const QList<station::Goods> goods = station::goods(share);
    QCOMPARE(goods.size(), 1);
    QCOMPARE(goods.at(0).cod, QString("5"));
    QVERIFY(QFile::exists(share + "/goods-import.log"));
    // Init's workstation folder receives nothing.
    QVERIFY(station::goods(station).isEmpty());
}

void TestGoodsImport::missingDatabaseIsReportedNotCreated()
{
    // Made without station::createFolder, so it has no velmo.mdb.
    const QString empty = env->makeFolder("nodb");
    writeBytes(work + "/goods.tmp", file({"##@@&&", "#", line("1", "", "Чай", "5")}));

    load(empty + "\\goods.tmp");

    // The load must not create the database file, yet it still writes its log in the folder.
    QVERIFY(!QFile::exists(empty + "/velmo.mdb"));
    const QString text = cp1251::decode(readBytes(empty + "/goods-import.log"));
    QVERIFY2(text.contains("не загружено, ошибка базы данных кассы"), qPrintable(text));
}

void TestGoodsImport::onlyACompleteGoodsFileLoads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("reason"); // part of the report's first line

    const QByteArray tea = line("1", "", "Чай", "5");
    const QByteArray coffee = line("2", "", "Кофе", "7");
    QTest::newRow("0 bytes") << QByteArray() << false << "файл пуст";
    // Without goods lines, the target alone and the header followed by an empty line are both
    // refused. The two header lines alone, at the end of the table, load as an empty catalogue.
    QTest::newRow("the target line alone") << QByteArray("##@@&&\r\n") << false << "нет строк товаров";
    QTest::newRow("header and an empty line") << QByteArray("##@@&&\r\n#\r\n\r\n") << false << "нет строк товаров";
    // Bare CR or bare LF line ends are refused: bare CR as incomplete, bare LF with its own
    // reason, even when the last LF-ended line is whole.
    QTest::newRow("CR-only line ends") << "##@@&&\r#\r" + tea + "\r" + coffee + "\r" << false << "файл не полон";
    QTest::newRow("LF-only line ends") << "##@@&&\n#\n" + tea + "\n" + coffee + "\n" << false << "LF без CR";
    QTest::newRow("LF-only, last line whole") << "##@@&&\n#\n" + tea + "\n" + coffee << false << "LF без CR";
    // A last line without CR LF fails when it is cut short, by length or by its final ';', and
    // loads only when it is a whole goods line.
    QTest::newRow("cut inside the last line") << "##@@&&\r\n#\r\n" + tea + "\r\n" + coffee.left(20) << false << "файл не полон";
    QTest::newRow("cut in the last field") << "##@@&&\r\n#\r\n" + tea + "\r\n" + coffee.chopped(1) << false << "файл не полон";
    QTest::newRow("a target line alone without CR LF") << QByteArray("##@@&&") << false << "файл не полон";
    QTest::newRow("last line whole, no CR LF, as an editor saves")
        << "##@@&&\r\n#\r\n" + tea + "\r\n" + coffee << true << "загружено 2";
    // FF FE is the UTF-16LE byte-order mark; the file is refused with a reason naming it.
    QTest::newRow("UTF-16LE with its mark")
        << QByteArray("\xFF\xFE#\0\r\0\n\0", 8) << false << "UTF-16LE (так говорит метка BOM";
    // A final CR without its LF also counts as a cut file.
    QTest::newRow("cut between CR and LF") << "##@@&&\r\n#\r\n" + tea + "\r" << false << "файл не полон";
    QTest::newRow("complete") << "##@@&&\r\n#\r\n" + tea + "\r\n" + coffee + "\r\n" << true << "загружено 2";
    QTest::newRow("the two header lines: an empty catalogue") << QByteArray("##@@&&\r\n#\r\n") << true << "загружено 0";
}

void TestGoodsImport::onlyACompleteGoodsFileLoads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loaded);
    QFETCH(QString, reason);
    clearingLoadOver9(bytes);

    // The return value of LoadStationGoods tells whether the catalogue was loaded.
    QCOMPARE(load(station + "\\goods.tmp"), loaded);

    QVERIFY2(report().at(0).contains(reason), qPrintable(report().at(0)));
    // LastExchangeResult carries the same reason as the log's first line, also in Windows-1251.
    QVERIFY2(cp1251::decode(LastExchangeResult()).contains(reason), LastExchangeResult());
    // Each goods line has 21 semicolons and the header lines none, so count(';') / 21 counts goods
    // lines. That gives 42 / 21 = 2 for "complete" and 0 for the header alone. With clearing, the
    // table holds exactly those rows.
    if (loaded)
        QCOMPARE(station::goods(station).size(), bytes.count(';') / 21); // cleared first
    else
        QCOMPARE(catalogue(), QStringList{"9=0=Старый"});
}

void TestGoodsImport::itemIsCodeWithoutCaseAndKind_data()
{
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<QList<QByteArray>>("goods");   // the goods lines of the file
    QTest::addColumn<QStringList>("expected");      // after a load and a reload of the same file
    QTest::addColumn<QString>("reported");          // part of the report, empty: nothing skipped

    // Code 201 with kinds 1 and 0 makes two items, so both rows stay.
    const QList<QByteArray> dishAndProduct{line("201", "", "Борщ", "120", "1"), line("201", "", "Свёкла", "30", "0")};
    // Each case runs both with and without clearing, named by a prefix.
    for (bool clear : {false, true}) {
        const char *mode = clear ? "clear first: " : "merge: ";
        QTest::newRow(QByteArray(mode + QByteArray("dish and product of one code")).constData())
            << clear << dishAndProduct << QStringList{"201=1=Борщ", "201=0=Свёкла"} << "";
        QTest::newRow(QByteArray(mode + QByteArray("the same item twice: the later line")).constData())
            << clear << QList<QByteArray>{line("5", "", "Сыр", "300"), line("6", "", "Масло", "90"), line("5", "", "Сыр новый", "310")}
            << QStringList{"5=0=Сыр новый", "6=0=Масло"} << "строка 3: тот же товар ещё раз в строке 5";
        // Codes equal apart from letter case are one item, and the later line's code is kept as
        // written.
        QTest::newRow(QByteArray(mode + QByteArray("codes differing in case only")).constData())
            << clear << QList<QByteArray>{line("мёд-a", "", "Мёд", "300"), line("МЁД-A", "", "Мёд липовый", "310")}
            << QStringList{"МЁД-A=0=Мёд липовый"} << "строка 3: тот же товар";
    }
}

void TestGoodsImport::itemIsCodeWithoutCaseAndKind()
{
    QFETCH(bool, clearFirst);
    QFETCH(QList<QByteArray>, goods);
    QFETCH(QStringList, expected);
    QFETCH(QString, reported);
    IniFile(station + "/velmo.ini").writeBool("Параметры", "ОчисткаПередЗагрузкой", clearFirst);
    writeBytes(work + "/goods.tmp", file(QList<QByteArray>{"##@@&&", "#"} + goods));

    // Loading the same file twice must give the same catalogue and report, so a merge over the
    // first result neither doubles nor alters rows. A single log line on the second pass shows the
    // log holds only the latest load.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(load(station + "\\goods.tmp"));
        QCOMPARE(catalogue(), expected);
        QVERIFY2(reported.isEmpty() ? report().size() == 1 : report().join('|').contains(reported),
                 qPrintable(report().join('|')));
    }

    // A row the cashier's table holds in another letter case is the same
    // item: it is updated, not doubled, and keeps its code as written.
    if (!clearFirst) {
        station::createFolder(station);
        station::addGoods(station, {{"MЁД-A", "", "Старый", 1, 0, 0}});
        writeBytes(work + "/goods.tmp", file({"##@@&&", "#", line("mёд-a", "", "Новый", "2")}));
        QVERIFY(load(station + "\\goods.tmp"));
        QCOMPARE(catalogue(), QStringList{"MЁД-A=0=Новый"});
    }
}

void TestGoodsImport::codePageIsDecidedByTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("reported"); // part of the report

    // "МЁД№1" in Windows-1251 is CC A8 C4 B9 31: valid UTF-8, but not Cyrillic.
    QTest::newRow("a Windows-1251 name that is valid UTF-8")
        << file({"##@@&&", "#", line("1", "", "МЁД№1", "5")}) << QStringList{"1=0=МЁД№1"} << "загружено 1, пропущено 0";
    // The same name among other Cyrillic names is still read as Windows-1251.
    QTest::newRow("beside other Russian names")
        << file({"##@@&&", "#", line("1", "", "МЁД№1", "5"), line("2", "", "Хлеб", "3")})
        << QStringList{"1=0=МЁД№1", "2=0=Хлеб"} << "загружено 2, пропущено 0";
    // "Т–34" in Windows-1251 is D2 96, a valid UTF-8 pair too.
    QTest::newRow("a Windows-1251 name with an en dash")
        << file({"##@@&&", "#", line("1", "", "Т–34 1:35", "5")}) << QStringList{"1=0=Т–34 1:35"} << "загружено 1, пропущено 0";
    const QString pepsi = "Pepsi «Max» №1 — 0,5";
    // A UTF-8 file using «», №, — and Cyrillic. Its second goods line has "x" as the fourth field,
    // and the stored name is still the third field.
    const QByteArray utf8 = utf8File({"##@@&&", "#", "1;;" + pepsi + ";" + pepsi + ";5", "2;;Чай «Ёлка»;x;6"});
    QTest::newRow("a file in UTF-8 is read exactly")
        << utf8 << QStringList{"1=0=" + pepsi, "2=0=Чай «Ёлка»"} << "загружено 2, пропущено 0";
    // A UTF-8 mark before UTF-8 text changes nothing.
    QTest::newRow("a file in UTF-8 with its mark")
        << "\xEF\xBB\xBF" + utf8 << QStringList{"1=0=" + pepsi, "2=0=Чай «Ёлка»"} << "загружено 2, пропущено 0";
    // A UTF-8 mark before Windows-1251 bytes refuses the whole file, so the seeded row stays.
    QTest::newRow("a UTF-8 mark over Windows-1251 text")
        << "\xEF\xBB\xBF" + file({"##@@&&", "#", line("2", "", "Хлеб", "3")}) << QStringList{"9=0=Старый"}
        << "не загружено, файл начинается меткой BOM кодировки UTF-8, но в нём не UTF-8";
    // FE FF is the UTF-16BE mark, refused like the little-endian one.
    QTest::newRow("UTF-16BE with its mark")
        << QByteArray("\xFE\xFF\0#\0\r\0\n", 8) << QStringList{"9=0=Старый"} << "UTF-16BE (так говорит метка BOM";
    // Never line by line: a line that would read as UTF-8 in a Windows-1251
    // file is read as the file is.
    QTest::newRow("one UTF-8 line in a Windows-1251 file")
        << file({"##@@&&", "#", line("2", "", "Хлеб", "3"), QString("3;;Сок;Сок;4").toUtf8() + kTail + "0;;;"})
        << QStringList{"2=0=Хлеб", "3=0=" + cp1251::decode(QString("Сок").toUtf8())} << "загружено 2, пропущено 0";
    // A goods line in the target's place is skipped and reported, but the other lines still load
    // over the cleared catalogue.
    QTest::newRow("a goods line for the target")
        << file({line("1", "", "Чай", "5"), "#", line("2", "", "Хлеб", "3")}) << QStringList{"2=0=Хлеб"}
        << "строка 1: строка товара вместо строки адресата";
}

void TestGoodsImport::codePageIsDecidedByTheWholeFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(QString, reported);
    // Every row starts from the seeded item "9" with clearing on, so an expected "9=0=Старый"
    // means the file was refused.
    clearingLoadOver9(bytes);

    load(station + "\\goods.tmp");

    QCOMPARE(catalogue(), expected);
    // The log lines are joined with '|' so the expected text can be found in any of them.
    QVERIFY2(report().join('|').contains(reported), qPrintable(report().join('|')));
}

void TestGoodsImport::lockWaitsHaveOneBound_data()
{
    QTest::addColumn<bool>("writer"); // the other program writes; otherwise it reads
    QTest::addColumn<int>("items");

    // Each kind of holder runs with a small and a large goods file.
    for (int items : {2000, 60000}) {
        QTest::addRow("a writer, %d items", items) << true << items;
        QTest::addRow("a long reader, %d items", items) << false << items;
    }
}

void TestGoodsImport::lockWaitsHaveOneBound()
{
    QFETCH(bool, writer);
    QFETCH(int, items);
    QList<QByteArray> lines{"##@@&&", "#"};
    for (int i = 0; i < items; ++i)
        lines << line(QString::number(i), "4600000000000", "Товар с длинным наименованием " + QString::number(i), "5");
    clearingLoadOver9(file(lines));
    const QString db = station + "/velmo.mdb";

    // The other program holds its lock for twice the bound; a reader of the
    // cashier's keeps reading meanwhile, each read allowed to wait longer
    // than the bound, and records its longest wait.
    std::atomic<bool> held{false}, done{false}, holding{false};
    std::atomic<qint64> longestRead{0};
    std::atomic<int> failedReads{0};
    // The holder takes an exclusive lock, or opens a read transaction whose SELECT keeps its lock
    // until ROLLBACK. It keeps either lock for twice kLockWaitMs.
    std::thread holder([&] {
        sqlite3 *h = nullptr;
        sqlite3_open(QFile::encodeName(db).constData(), &h);
        sqlite3_busy_timeout(h, 5000);
        holding = sqlite3_exec(h, writer ? "BEGIN EXCLUSIVE" : "BEGIN; SELECT count(*) FROM pricelist;", nullptr, nullptr,
                               nullptr)
            == SQLITE_OK;
        // held is set even if BEGIN failed, so the main thread stops waiting and the holding check
        // reports the failure.
        held = true;
        QThread::msleep(2 * halverdin::kLockWaitMs);
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    });
    while (!held)
        QThread::msleep(5);
    QVERIFY(holding);
    // The cashier's busy timeout of three times the bound outlasts the holder's two, so none of
    // its reads should fail. The longest single read is recorded.
    std::thread cashier([&] {
        sqlite3 *h = nullptr;
        sqlite3_open(QFile::encodeName(db).constData(), &h);
        sqlite3_busy_timeout(h, 3 * halverdin::kLockWaitMs);
        while (!done) {
            QElapsedTimer clock;
            clock.start();
            if (sqlite3_exec(h, "SELECT count(*) FROM pricelist", nullptr, nullptr, nullptr) != SQLITE_OK)
                ++failedReads;
            longestRead = std::max<qint64>(longestRead, clock.elapsed());
            QThread::msleep(20);
        }
        sqlite3_close(h);
    });

    // Timed from the call: with the holder in place, the load must give up within one kLockWaitMs
    // plus a one-second margin, however many steps it would wait on.
    QElapsedTimer clock;
    clock.start();
    const bool loaded = load(station + "\\goods.tmp");
    const qint64 waited = clock.elapsed();
    // The holder is joined first so its lock is released before the cashier loop is stopped.
    holder.join();
    QThread::msleep(100);
    done = true;
    cashier.join();

    // Both holders must make the load fail; the seeded row checked below shows nothing was
    // written.
    QVERIFY(!loaded);
    QVERIFY2(waited < halverdin::kLockWaitMs + 1000, qPrintable(QString::number(waited)));
    const QString result = cp1251::decode(LastExchangeResult());
    QVERIFY2(result.contains("база данных кассы занята другой программой"), qPrintable(result));
    QVERIFY2(report().at(0).contains("не загружено, база данных кассы занята"), qPrintable(report().at(0)));
    QCOMPARE(catalogue(), QStringList{"9=0=Старый"});
    QCOMPARE(failedReads.load(), 0);
    // Against a reader holder, the cashier's reads must stay under the bound plus 500 ms, so the
    // import does not block them for longer. A writer's own lock can block them for twice the
    // bound, so the check is skipped then.
    if (!writer) // a writer shuts readers out by itself
        QVERIFY2(longestRead < halverdin::kLockWaitMs + 500, qPrintable(QString::number(longestRead)));
}

QTEST_GUILESS_MAIN(TestGoodsImport)
#include "tst_goodsimport.moc"
