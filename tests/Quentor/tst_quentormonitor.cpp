// The monitor log: its lines as a memo holds them, its file and the file's name.

#include "CodePage.h"
#include "MonitorMemo.h"
#include "TForm1.h"

#include <QTemporaryDir>
#include <QTest>

// Each private slot is a QTest test function, and each `*_data` slot supplies the rows that the
// slot of the same name runs once per row.
class TestQuentorMonitor : public QObject {
    Q_OBJECT
private slots:
    void insertTop_data();
    void insertTop();
    void setText_data();
    void setText();
    void keepFirst_data();
    void keepFirst();
    void fileRoundTrip();
    void logFileFor_data();
    void logFileFor();
};

void TestQuentorMonitor::insertTop_data()
{
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QStringList>("lines"); // newest first

    // Each `insertTop` puts its text above the earlier lines, so inserting a, b and c reads back
    // as c, b, a.
    QTest::newRow("newest at the top") << QStringList{"a", "b", "c"} << QStringList{"c", "b", "a"};
    // One insert that holds CR LF and LF breaks becomes three lines, kept in their own order (x
    // above y above z), and all three go above the earlier "old".
    QTest::newRow("a line break starts a line below") << QStringList{"old", "x\r\ny\nz"}
                                                       << QStringList{"x", "y", "z", "old"};
    // Text after a NUL character is dropped, so "ab", NUL, "cd" adds only "ab".
    QTest::newRow("a zero ends the text") << QStringList{QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")}
                                          << QStringList{"ab"};
    QTest::newRow("Cyrillic kept") << QStringList{"№ заказа"} << QStringList{"№ заказа"};
    // An empty text still adds one empty line rather than none.
    QTest::newRow("an empty line") << QStringList{""} << QStringList{""};
}

// The model is checked three ways: its line list, its row count, and the display role of row 0,
// which must be the newest line.
void TestQuentorMonitor::insertTop()
{
    QFETCH(QStringList, inserted);
    QFETCH(QStringList, lines);
    MonitorLines model;
    for (const QString &t : inserted)
        model.insertTop(t);
    QCOMPARE(model.lines(), lines);
    QCOMPARE(model.rowCount(), lines.size());
    // `lines.first()` needs at least one expected line, and every row above gives one.
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), lines.first());
}

void TestQuentorMonitor::setText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");

    // `setText` takes raw bytes; CR LF ends a line, and a final break adds no empty line after it.
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("no final break") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    // A lone LF and a lone CR each end a line too.
    QTest::newRow("LF and CR") << QByteArray("a\nb\rc") << QStringList{"a", "b", "c"};
    // Two breaks in a row give an empty line between them, and it is kept.
    QTest::newRow("empty lines kept") << QByteArray("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"};
    // The explicit length keeps the embedded NUL and the bytes after it in the array; `setText`
    // stops at the NUL, so "c" and "d" never become lines.
    QTest::newRow("a zero ends the text") << QByteArray("a\r\nb\0c\r\nd", 10) << QStringList{"a", "b"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    // The bytes are read as Windows-1251, so text encoded by `cp1251::encode` comes back as the
    // same Cyrillic line.
    QTest::newRow("Windows-1251") << cp1251::encode(QStringLiteral("Хлеб\r\n")) << QStringList{"Хлеб"};
}

void TestQuentorMonitor::setText()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    MonitorLines model;
    // A line inserted before `setText` must be gone afterwards, because `setText` replaces the
    // lines rather than adding to them; the "empty" row shows it can leave none.
    model.insertTop(QStringLiteral("replaced"));
    model.setText(text);
    QCOMPARE(model.lines(), lines);
}

void TestQuentorMonitor::keepFirst_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QStringList>("lines");
    // `keepFirst` keeps the newest lines at the top: inserting 0 to 4 gives 4,3,2,1,0, and keeping
    // 3 leaves 4,3,2.
    QTest::newRow("more: the oldest go") << 5 << 3 << QStringList{"4", "3", "2"};
    QTest::newRow("exactly as many") << 3 << 3 << QStringList{"2", "1", "0"};
    // With fewer lines than the limit nothing is removed.
    QTest::newRow("fewer") << 2 << 3 << QStringList{"1", "0"};
}

void TestQuentorMonitor::keepFirst()
{
    QFETCH(int, count);
    QFETCH(int, keep);
    QFETCH(QStringList, lines);
    MonitorLines model;
    for (int i = 0; i < count; ++i)
        model.insertTop(QString::number(i));
    model.keepFirst(keep);
    QCOMPARE(model.lines(), lines);
}

void TestQuentorMonitor::fileRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quentor.log"));
    MonitorMemo memo;
    // Lines inserted through `memo.lines()` reach `saveToFile`, so the memo hands out its own
    // model here.
    memo.lines().insertTop(QStringLiteral("15.03.2024 09:05:07 start"));
    memo.lines().insertTop(QStringLiteral("15.03.2024 09:05:08 output: 127.0.0.1:Хлеб. белый|12.5|0|"));
    memo.saveToFile(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is Windows-1251, newest line first, and every line ends with CR LF, the last one
    // included.
    QCOMPARE(f.readAll(), cp1251::encode(QStringLiteral("15.03.2024 09:05:08 output: 127.0.0.1:Хлеб. белый|12.5|0|\r\n"
                                                        "15.03.2024 09:05:07 start\r\n")));
    MonitorMemo again;
    // Loading what was saved must give back the same lines in the same order.
    again.loadFromFile(path);
    QCOMPARE(again.lines().lines(), memo.lines().lines());

    // A file that cannot be read or a folder that does not exist raises `Error` from the load and
    // the save alike.
    QVERIFY_THROWS_EXCEPTION(Error, again.loadFromFile(dir.filePath(QStringLiteral("missing.log"))));
    QVERIFY_THROWS_EXCEPTION(Error, again.saveToFile(dir.filePath(QStringLiteral("no/such/folder.log"))));
}

void TestQuentorMonitor::logFileFor_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("log");
    // `LogFileFor` gives the program's path with its extension replaced by ".log", or with ".log"
    // added when there is none; the extension may be in any letter case, and dots in folder names
    // are left alone.
    QTest::newRow("no extension") << "/opt/velmo/Quentor" << "/opt/velmo/Quentor.log";
    QTest::newRow("extension replaced") << "/opt/velmo/Quentor.exe" << "/opt/velmo/Quentor.log";
    QTest::newRow("extension in capitals") << "/opt/velmo/Quentor.EXE" << "/opt/velmo/Quentor.log";
    QTest::newRow("exe in a folder name") << "/opt/exe.files/Quentor" << "/opt/exe.files/Quentor.log";
    QTest::newRow("exe in a folder and the name") << "/srv/Quentor.exe.d/Quentor.exe"
                                                   << "/srv/Quentor.exe.d/Quentor.log";
    // Only the text after the file name's last dot is replaced: "Quentor.1.exe" becomes
    // "Quentor.1.log".
    QTest::newRow("only the last extension") << "/opt/Quentor.1.exe" << "/opt/Quentor.1.log";
}

void TestQuentorMonitor::logFileFor()
{
    QFETCH(QString, program);
    QFETCH(QString, log);
    QCOMPARE(TForm1::LogFileFor(program), log);
}

QTEST_MAIN(TestQuentorMonitor)
#include "tst_quentormonitor.moc"
