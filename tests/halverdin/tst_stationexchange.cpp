/*
 * Tests RunStationExchange and halverdin::StationName against a throwaway environment. Each case
 * gets a new TestEnvironment from init, with a fixed clock, a work folder stored as the export
 * path under "АРМ"/"ИмпортПуть", and a station folder that stands for the share \\KASSA1\velmo\. A
 * case prepares files in these folders and calls run() with a mode. It then checks what the
 * exchange left behind: the export files in work, the station's own files, the station's
 * exchange.log (read through report()), LastExchangeResult and the message boxes the environment
 * recorded. cleanup drops the environment so that no case sees another's files or settings.
 */
#include "MakerLibraries.h"
#include "StationExchange.h"

#include "CodePage.h"
#include "RegIni.h"
#include "StationFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// A Windows-1251 CR LF text file as its lines.
QStringList textLines(const QString &path)
{
    // The file is decoded from Windows-1251 and one trailing CR LF is dropped before splitting, so
    // "a\r\nb\r\n" gives {"a", "b"} and not a third, empty line.
    QString text = cp1251::decode(readBytes(path));
    if (text.endsWith("\r\n"))
        text.chop(2);
    // An empty text gives no lines rather than one empty line, so an empty export counts as zero
    // lines.
    return text.isEmpty() ? QStringList() : text.split("\r\n");
}

} // namespace

// Every test slot runs between init and cleanup, so each data row starts from a fresh environment
// and the same fixed clock.
class TestStationExchange : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { env.reset(); }

    void stationName_data();
    void stationName();

    void salesUnloadWritesEveryLineAndMarksNone();
    void salesUnloadRewritesTheFile();
    void salesUnloadWithoutDatabaseKeepsTheLastExport();
    void eventLogIsCopied_data();
    void eventLogIsCopied();
    void missingExportFolderIsReported_data();
    void missingExportFolderIsReported();
    void goodsLoadIsThePanelsGoodsImport();
    void otherModesChangeNothing_data();
    void otherModesChangeNothing();
    void everyExchangeTellsItsOutcome_data();
    void everyExchangeTellsItsOutcome();

private:
    // The folder is passed as Windows-1251 bytes because the library takes a narrow string. The
    // returned flag is compared only in everyExchangeTellsItsOutcome; elsewhere the files are
    // checked instead.
    bool run(const QString &folder, int mode) { return RunStationExchange(cp1251::encode(folder).constData(), mode); }
    // The station's exchange.log reduced to one string, for comparing and printing in failure
    // messages.
    QString report() const;

    // Built in init and reset in cleanup; work and share are paths inside it.
    std::unique_ptr<TestEnvironment> env;
    QString work;  // "АРМ" "ИмпортПуть"
    QString share; // \\KASSA1\velmo\ on disk
};

void TestStationExchange::init()
{
    env = std::make_unique<TestEnvironment>();
    // The fixed clock makes the stamps predictable: "Выгружено: 14.12.2024 10:20:30" in the export
    // and the same stamp opening the exchange.log line.
    env->setNow(QDateTime(QDate(2024, 12, 14), QTime(10, 20, 30)));
    work = env->makeFolder("work");
    share = env->makeFolder("unc/KASSA1/velmo");
    // This gives the station folder its files, velmo.mdb among them, which some cases delete to
    // simulate a broken station.
    station::createFolder(share);
    // The export path is the work folder with a trailing backslash; exports are then expected at
    // work + "/KASSA1-sales.txt" and similar names.
    RegIni().writeString("АРМ", "ИмпортПуть", work + '\\');
}

QString TestStationExchange::report() const
{
    const QStringList lines = textLines(share + "/exchange.log");
    // One line is returned as it is. Any other count becomes a marker, e.g. "<2 lines>", so a
    // check fails with the count visible instead of matching a stray line.
    return lines.size() == 1 ? lines.at(0) : QStringLiteral("<%1 lines>").arg(lines.size());
}

void TestStationExchange::stationName_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    // A UNC path yields its host part, a local folder its last component.
    QTest::newRow("share") << "\\\\KASSA1\\velmo\\" << "KASSA1";
    QTest::newRow("address share") << "\\\\192.168.0.5\\velmo\\" << "192.168.0.5";
    QTest::newRow("cyrillic host with blank") << "\\\\Касса 1\\velmo\\" << "Касса 1";
    QTest::newRow("local folder") << "D:\\kassa1\\" << "kassa1";
    QTest::newRow("native folder") << "/srv/kassa2/" << "kassa2";
    // Characters not allowed in file names become underscores: "a:b*" gives "a_b_".
    QTest::newRow("no file name characters") << "\\\\a:b*\\velmo\\" << "a_b_";
    // An empty folder and one ending in ".." both give an empty name.
    QTest::newRow("nothing") << "" << "";
    QTest::newRow("dot dot") << "D:\\x\\..\\" << "";
}

void TestStationExchange::stationName()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QCOMPARE(halverdin::StationName(folder), name);
}

void TestStationExchange::salesUnloadWritesEveryLineAndMarksNone()
{
    // The second sale comes one minute later, 09:06:00 in the export.
    const QDateTime day(QDate(2024, 12, 13), QTime(9, 5, 0));
    station::addSales(share, {
        {day, "00001", "101", 1, 12.5, 2, 0, 0, 0, 0},
        {day.addSecs(60), "00002", "7;8", 0, 100.25, 1, 5, 1, 0, 0}, // a return, and a code with the separator
        {QDateTime(QDate(2024, 12, 12), QTime(0, 0)), "00001", "9", 0, 3, 0.5, 0, 0, 1, 0}, // uploaded already
    });
    // Kept so the upload marks can be compared after the run.
    const QList<station::SaleLine> before = station::sales(share);
    // This model text ends up in the "Аппарат:" header line.
    RegIni().writeString("Параметры", "Модель", "Аппарат №3 (подключен)");

    run("\\\\KASSA1\\velmo\\", ExchangeSalesUnload);

    const QStringList lines = textLines(work + "/KASSA1-sales.txt");
    // Three header lines and the column line, then one numbered line per sale, the already
    // uploaded one included. Decimals use a comma (12.5 gives "12,5", 0.5 gives "0,5"), and the
    // ";" inside the code "7;8" becomes a blank so the column count holds.
    QCOMPARE(lines, (QStringList{
        "Касса: \\\\KASSA1\\velmo\\",
        "Аппарат: Аппарат №3 (подключен)",
        "Выгружено: 14.12.2024 10:20:30",
        "№;DataCh;nmKKM;cod;tip;price;counts;discount;Возврат;Выгружен",
        "1;13.12.2024 09:05:00;00001;101;1;12,5;2;0;0;0",
        "2;13.12.2024 09:06:00;00002;7 8;0;100,25;1;5;1;0",
        "3;12.12.2024 00:00:00;00001;9;0;3;0,5;0;0;1",
    }));
    // Checks that the UTF-8 bytes of "Аппарат" do not appear, i.e. the export was not written in
    // UTF-8.
    QVERIFY(!readBytes(work + "/KASSA1-sales.txt").contains(QString("Аппарат").toUtf8())); // Windows-1251
    // The 1C upload still finds its lines.
    const QList<station::SaleLine> after = station::sales(share);
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i)
        QCOMPARE(after.at(i).vygruzhen, before.at(i).vygruzhen);
    // The log line starts with the clock stamp and the number of lines unloaded.
    QVERIFY2(report().startsWith("14.12.2024 10:20:30  выгружено продаж: 3, файл "), qPrintable(report()));
}

void TestStationExchange::salesUnloadRewritesTheFile()
{
    station::addSales(share, {{QDateTime(QDate(2024, 12, 13), QTime(9, 0)), "00001", "1", 0, 1, 1, 0, 0, 0, 0}});
    run("\\\\KASSA1\\velmo\\", ExchangeSalesUnload);
    // 5 lines: four header lines plus one sale. With no "Модель" setting the header reports the
    // model as undetermined.
    QCOMPARE(textLines(work + "/KASSA1-sales.txt").size(), 5);
    QCOMPARE(textLines(work + "/KASSA1-sales.txt").at(1), QString("Аппарат: Аппарат не определён"));

    station::addSales(share, {{QDateTime(QDate(2024, 12, 13), QTime(9, 1)), "00001", "2", 0, 1, 1, 0, 0, 0, 0}});
    RegIni().writeString("Параметры", "Модель", "ФР-01 (подключен)");
    run("\\\\KASSA1\\velmo\\", ExchangeSalesUnload);
    const QStringList lines = textLines(work + "/KASSA1-sales.txt");
    // 6 lines, four headers plus two sales: the file is rewritten. Appending would have given 5 +
    // 6 = 11 lines.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(1), QString("Аппарат: ФР-01 (подключен)"));
}

void TestStationExchange::salesUnloadWithoutDatabaseKeepsTheLastExport()
{
    // A previous export stands in for last good data that a failed run must not overwrite.
    writeBytes(work + "/KASSA1-sales.txt", "last good export\r\n");
    QFile::remove(share + "/velmo.mdb");

    run("\\\\KASSA1\\velmo\\", ExchangeSalesUnload);

    // The failed unload leaves the earlier export byte for byte.
    QCOMPARE(readBytes(work + "/KASSA1-sales.txt"), QByteArray("last good export\r\n"));
    // The exchange does not create a missing station database.
    QVERIFY(!QFile::exists(share + "/velmo.mdb"));
    QVERIFY2(report().contains("продажи не выгружены, ошибка базы данных кассы"), qPrintable(report()));
}

void TestStationExchange::eventLogIsCopied_data()
{
    QTest::addColumn<bool>("hasLog");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("reported");

    // The log ends in non-text bytes, so only a byte-for-byte copy can match it.
    QTest::newRow("log copied byte for byte") << true << cp1251::encode("13.12.2024 09:00:00 Смена открыта\r\n\x01\xff") << "протокол событий выгружен, файл ";
    // With no station log the export becomes an empty file that replaces the older one.
    QTest::newRow("no log gives an empty export") << false << QByteArray() << "протокола событий на кассе нет";
}

void TestStationExchange::eventLogIsCopied()
{
    QFETCH(bool, hasLog);
    QFETCH(QByteArray, log);
    QFETCH(QString, reported);
    // Written first so that both rows prove the older export is overwritten.
    writeBytes(work + "/KASSA1-velmo.log", "an older export");
    if (hasLog)
        writeBytes(share + "/velmo.log", log);

    run("\\\\KASSA1\\velmo\\", ExchangeEventLog);

    QVERIFY(QFile::exists(work + "/KASSA1-velmo.log"));
    QCOMPARE(readBytes(work + "/KASSA1-velmo.log"), log);
    // The station's own log is left as it was.
    QCOMPARE(readBytes(share + "/velmo.log"), log);
    QVERIFY2(report().contains(reported), qPrintable(report()));
}

void TestStationExchange::missingExportFolderIsReported_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("sales unload") << int(ExchangeSalesUnload);
    QTest::newRow("event log") << int(ExchangeEventLog);
}

void TestStationExchange::missingExportFolderIsReported()
{
    QFETCH(int, mode);
    // The export path names a folder that does not exist.
    RegIni().writeString("АРМ", "ИмпортПуть", work + "/gone\\");
    // A station log is present so that the event log mode can fail only on the missing folder.
    writeBytes(share + "/velmo.log", "x");

    run("\\\\KASSA1\\velmo\\", mode);

    // The exchange does not create the missing folder and writes nothing into the work folder.
    QVERIFY(!QFile::exists(work + "/gone"));
    QVERIFY(QDir(work).isEmpty());
    QVERIFY2(report().contains("нет папки обмена"), qPrintable(report()));
}

void TestStationExchange::goodsLoadIsThePanelsGoodsImport()
{
    // The goods file as the panel reads it: the station value "00001", the "#" line, then one
    // goods record.
    const QByteArray goods = cp1251::encode("00001\r\n#\r\n5;;Сыр;Сыр;300;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;\r\n");
    writeBytes(work + "/goods.txt", goods);

    run("\\\\KASSA1\\velmo\\", ExchangeGoodsLoad);

    // The station's catalogue now holds the one record.
    const QList<station::Goods> loaded = station::goods(share);
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.at(0).name, QString("Сыр"));
    QVERIFY(QFile::exists(share + "/goods-import.log"));
    QCOMPARE(readBytes(work + "/goods.txt"), goods); // the panel deletes it, not the library
}

void TestStationExchange::otherModesChangeNothing_data()
{
    QTest::addColumn<int>("mode");
    // These modes lie outside the three this file names.
    QTest::newRow("2") << 2;
    QTest::newRow("4") << 4;
    QTest::newRow("-1") << -1;
}

void TestStationExchange::otherModesChangeNothing()
{
    QFETCH(int, mode);
    writeBytes(work + "/goods.txt", cp1251::encode("00001\r\n#\r\n5;;Сыр;Сыр;300;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;\r\n"));
    writeBytes(share + "/velmo.log", "x");
    // Snapshots of every station folder and of work, taken before the runs.
    const auto before = folderSnapshot(env->root() + "/unc");
    const auto workBefore = folderSnapshot(work);

    run("\\\\KASSA1\\velmo\\", mode);
    // A null folder with a valid mode must change nothing either.
    RunStationExchange(nullptr, ExchangeSalesUnload);

    QCOMPARE(folderSnapshot(env->root() + "/unc"), before);
    QCOMPARE(folderSnapshot(work), workBefore);
}

void TestStationExchange::everyExchangeTellsItsOutcome_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("box");    // the box's text begins so; empty: no box
    QTest::addColumn<QString>("result"); // LastExchangeResult contains it

    QTest::newRow("sales unload names its file")
        << int(ExchangeSalesUnload) << "" << true << "Выгружено продаж: 0, файл <work>/KASSA1-sales.txt." << "выгружено продаж: 0";
    QTest::newRow("sales unload without database")
        << int(ExchangeSalesUnload) << "no database" << false << "Продажи не выгружены, ошибка базы данных кассы" << "продажи не выгружены";
    QTest::newRow("event log names its file")
        << int(ExchangeEventLog) << "" << true << "Протокола событий на кассе нет, выгружен пустой файл <work>/KASSA1-velmo.log." << "выгружен пустой файл";
    QTest::newRow("goods load without goods.txt: the caller tells")
        << int(ExchangeGoodsLoad) << "" << false << "" << "товары не загружены: нет файла <work>/goods.txt";
    QTest::newRow("goods load done: no box")
        << int(ExchangeGoodsLoad) << "goods" << true << "" << "загружено 1, пропущено 0";
    // Mode 2 is unknown: the call fails, a warning box names it, and no log line is added.
    QTest::newRow("unknown mode") << 2 << "" << false << "Неизвестный режим обмена 2." << "неизвестный режим";
}

void TestStationExchange::everyExchangeTellsItsOutcome()
{
    QFETCH(int, mode);
    QFETCH(QString, fixture);
    QFETCH(bool, done);
    QFETCH(QString, box);
    QFETCH(QString, result);
    // The work path is known only after init, so the rows carry a placeholder.
    box.replace("<work>", work);
    result.replace("<work>", work);
    if (fixture == "no database")
        QFile::remove(share + "/velmo.mdb");
    if (fixture == "goods")
        writeBytes(work + "/goods.txt", cp1251::encode("00001\r\n#\r\n5;;Сыр;Сыр;300;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;\r\n"));
    // An earlier log line, to check that the exchange adds to the log and does not replace it.
    writeBytes(share + "/exchange.log", "13.12.2024 09:00:00  an earlier exchange\r\n");

    QCOMPARE(run("\\\\KASSA1\\velmo\\", mode), done);

    // LastExchangeResult returns Windows-1251 bytes, so they are decoded before the search.
    QVERIFY2(cp1251::decode(LastExchangeResult()).contains(result), LastExchangeResult());
    const QList<seams::MessageBoxCall> &boxes = env->messageBoxes();
    QCOMPARE(boxes.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        QVERIFY2(boxes.at(0).text.startsWith(box), qPrintable(boxes.at(0).text));
        QCOMPARE(boxes.at(0).caption, QString("Обмен с кассой"));
        // An information icon for a finished exchange, a warning icon for a failed one.
        QCOMPARE(boxes.at(0).flags, done ? mb::ICONINFORMATION : mb::ICONWARNING);
    }
    // The earlier exchange's line stays; a known mode adds its own.
    const QStringList log = textLines(share + "/exchange.log");
    // A known mode adds one line even when it fails, as in the "no database" and "without
    // goods.txt" rows; only the unknown mode 2 adds none.
    QCOMPARE(log.size(), mode == 2 ? 1 : 2);
    QCOMPARE(log.at(0), QString("13.12.2024 09:00:00  an earlier exchange"));
}

QTEST_GUILESS_MAIN(TestStationExchange)
#include "tst_stationexchange.moc"
