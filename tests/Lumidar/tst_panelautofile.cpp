// The automatic distribution of goods.txt against files that are still being
// written, replaced, saved by an editor or unreadable: what every
// workstation gets, what is deleted, and what the panel says.

#include "PanelWorld.h"

#include "CodePage.h"
#include "ErrorBox.h"
#include "LinkLabel.h"
#include "RegIni.h"
#include "StationFolder.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <thread>

namespace {

const QStringList kStations{"KASSA1", "KASSA2", "KASSA3"};

// Builds one pricelist line in code page 1251. The code is used both as the line's own field and
// inside both name fields, and the price is the fifth field, so goodsLine(3, 5) gives an item
// named "Товар 3" priced 5.
QByteArray goodsLine(int code, int price)
{
    return cp1251::encode(QStringLiteral("%1;;Товар %1;Товар %1;%2;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;").arg(code).arg(price));
}

// Two fixed header lines, then one line per item, each ending in CR LF. goodsFile(3, 5).chopped(2)
// therefore drops only the final line end, while chopped(12) cuts into the last item line itself.
QByteArray goodsFile(int items, int price)
{
    QByteArray out = "##@@&&\r\n#\r\n";
    for (int i = 0; i < items; ++i)
        out += goodsLine(i, price) + "\r\n";
    return out;
}

// code=price of every row of the workstation's pricelist.
QSet<int> prices(const QString &share)
{
    // A set, so a pricelist whose rows all carry one price yields one element, e.g. {5}. Rows
    // mixed from two versions of the file would give {5, 9}.
    QSet<int> out;
    for (const station::Goods &g : station::goods(share))
        out << int(g.price);
    return out;
}

} // namespace

class TestPanelAutoFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { requireIsolatedNetwork(); }
    void init();
    void cleanup();

    void writerInPiecesIsTakenWhenDone();
    void replacedDuringThePassIsDeliveredAgainToAll();
    void refusedFileIsSaidOnceAndKept_data();
    void refusedFileIsSaidOnceAndKept();
    void editorSavedFileWithoutFinalLineEndIsTaken();
    void failureBoxSaysWhatBecameOfTheFile_data();
    void failureBoxSaysWhatBecameOfTheFile();

private:
    void makeTree(const QStringList &names);
    // The tests call the auto-file timer handler directly, so each tick is one pass they control.
    // It runs under errorbox::guard, whose boxes they read back through errorbox::shown().
    void tick() { errorbox::guard([this] { panel->TimerAvtoFileTimer(); }); }
    QString goodsPath() const { return work + "/goods.txt"; }

    std::unique_ptr<PanelWorld> world;
    std::unique_ptr<TWork> panel;
    QString work;
};

void TestPanelAutoFile::init()
{
    world = std::make_unique<PanelWorld>();
    work = world->env().makeFolder("work");
    // The import folder is stored with a trailing slash before the panel is made; goods.txt and
    // the helper files all live in it.
    RegIni().writeString("АРМ", "ИмпортПуть", work + '/');
    panel = world->makePanel();
    world->openChannel(panel.get());
    // UpdatAuty is stopped so that only the auto-file handler runs while goods are distributed.
    panel->UpdatAuty->stop();
    for (const QString &host : kStations)
        world->addStation(host, host);
    makeTree(kStations);
    panel->Link1->setText(QStringLiteral("заблокирован"));
    panel->RadioButton1->setChecked(true); // each load replaces the catalogue
    // Whatever the setup recorded, and any box it showed, is dropped, so each test sees only its
    // own.
    world->env().clearRecords();
    errorbox::clearShown();
}

void TestPanelAutoFile::cleanup()
{
    // The panel is released before the world that made it and opened its channel.
    panel.reset();
    world.reset();
}

void TestPanelAutoFile::makeTree(const QStringList &names)
{
    // Every station must be a child of the single root item, since each test expects all three to
    // receive the goods.
    panel->avtoSkan->setChecked(true);
    panel->TreeView1->clear();
    auto *root = new QTreeWidgetItem(panel->TreeView1, QStringList{TWork::kRootText});
    panel->SetPicture(root, 2);
    for (const QString &name : names)
        panel->SetPicture(new QTreeWidgetItem(root, QStringList{name}), 1);
}

void TestPanelAutoFile::writerInPiecesIsTakenWhenDone()
{
    // A writer that keeps the file open writes 400 items in 8 pieces, each
    // ending at a line end, and pauses for several ticks half-way through.
    panel->TimerAvtoFile->setInterval(100);
    panel->N22->setChecked(true);
    panel->TimerAvtoFile->start();
    const QByteArray whole = goodsFile(400, 7);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        QFile out(goodsPath());
        out.open(QIODevice::WriteOnly);
        const QList<QByteArray> lines = whole.split('\n');
        for (int piece = 0; piece < 8; ++piece) {
            QByteArray bytes;
            // The file splits into 403 parts: two header lines, 400 items, and an empty part after
            // the final '\n'. The eight pieces write parts 0 to 399, each re-ending with '\n', so
            // every piece stops at a line end.
            for (int i = piece * 50; i < std::min<int>((piece + 1) * 50, int(lines.size()) - 1); ++i)
                bytes += lines.at(i) + '\n';
            out.write(bytes);
            out.flush();
            // The long pause follows piece 3, the fourth of eight, which is half-way through the
            // file.
            QThread::msleep(piece == 3 ? 1000 : 150);
        }
        // Parts 400 to 402 rejoined give the last two item lines with their CR LF, because the
        // empty last part adds nothing after the final '\n'.
        out.write(lines.mid(400).join('\n'));
        out.close();
        written = true;
    });
    QElapsedTimer clock;
    clock.start();
    // qWait keeps the main thread's event loop running, so the timer ticks while the writer works.
    // The wait ends once the writer is done and the panel has removed the file, or after 15 s.
    while ((!written || QFile::exists(goodsPath())) && clock.elapsed() < 15000)
        QTest::qWait(20);
    writer.join();

    QVERIFY(!QFile::exists(goodsPath()));
    for (const QString &host : kStations) {
        QCOMPARE(station::goods(world->shareFolder(host)).size(), 400);
        // Loaded once, whole: a load of part of the file would have been
        // reported too, and each load rewrites the report.
        QVERIFY(cp1251::decode(readBytes(world->shareFolder(host) + "goods-import.log")).contains("загружено 400"));
        // One UpdateDB per station. A load taken before the writer finished would have sent a
        // second one.
        QCOMPARE(world->station(host)->words(host).count("UpdateDB"), 1);
    }
    QVERIFY(errorbox::shown().isEmpty());
}

void TestPanelAutoFile::replacedDuringThePassIsDeliveredAgainToAll()
{
    writeBytes(goodsPath(), goodsFile(2000, 5));
    // A new version replaces goods.txt as soon as KASSA1 has its goods.
    bool replaced = false;
    // Runs as KASSA1 receives its UpdateDB, i.e. while the other stations are still to be served;
    // the replaced flag keeps it to once. QFile::rename does not overwrite an existing file, hence
    // the remove-and-rename fallback.
    connect(world->station("KASSA1"), &station::CommandListener::received, this, [&](const station::Command &c) {
        if (c.word != QLatin1String("UpdateDB") || replaced)
            return;
        replaced = true;
        writeBytes(work + "/new.txt", goodsFile(2000, 9));
        QVERIFY(QFile::rename(work + "/new.txt", goodsPath()) || (QFile::remove(goodsPath()) && QFile::rename(work + "/new.txt", goodsPath())));
    });

    // This tick sees the file, and the next one delivers it.
    tick();
    tick(); // the first pass
    QTRY_VERIFY(replaced);
    // Although the file was replaced mid-pass, every station still holds the first version only.
    for (const QString &host : kStations)
        QCOMPARE(prices(world->shareFolder(host)), QSet<int>{5});
    // The replacement stays for the next pass, and no goods-pass.txt is left behind.
    QVERIFY(QFile::exists(goodsPath()));
    QVERIFY(!QFile::exists(work + "/goods-pass.txt"));

    tick(); // the new file, seen
    tick(); // and delivered to every workstation again
    for (const QString &host : kStations)
        QCOMPARE(prices(world->shareFolder(host)), QSet<int>{9});
    QVERIFY(!QFile::exists(goodsPath()));
    QVERIFY(errorbox::shown().isEmpty());
}

void TestPanelAutoFile::refusedFileIsSaidOnceAndKept_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    const QByteArray whole = goodsFile(3, 5);
    QByteArray lf = whole;
    lf.replace("\r\n", "\n");
    QTest::newRow("LF-only line ends") << lf << "LF без CR";
    // Twelve bytes off the end cut into the third item line, so the file ends without a line end
    // part-way through a line.
    QTest::newRow("a cut last line") << whole.chopped(12) << "файл не полон";
    // Eight bytes: the UTF-16LE byte order mark, then '#', CR and LF, each as two bytes.
    QTest::newRow("UTF-16 with its mark") << QByteArray("\xFF\xFE#\0\r\0\n\0", 8) << "UTF-16LE";
}

void TestPanelAutoFile::refusedFileIsSaidOnceAndKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    writeBytes(goodsPath(), bytes);

    // Six ticks over the unchanged file still give one box only.
    for (int i = 0; i < 6; ++i)
        tick();

    QCOMPARE(errorbox::shown().size(), 1);
    const QString box = errorbox::shown().at(0);
    QVERIFY2(box.startsWith("Файл " + work) && box.contains("goods.txt не загружен на кассы и оставлен на месте: ")
                 && box.contains(reason) && box.endsWith("Его загрузят, когда он изменится.") && !box.contains(".."),
             qPrintable(box));
    QVERIFY(QFile::exists(goodsPath()));
    // The refusal comes before anything is sent to any station.
    for (const QString &host : kStations)
        QVERIFY(world->station(host)->datagrams().isEmpty());

    // Mended, it is taken.
    writeBytes(goodsPath(), goodsFile(3, 5));
    // A rewrite counts as a change: two ticks load it, and no further box is shown.
    tick();
    tick();
    QVERIFY(!QFile::exists(goodsPath()));
    for (const QString &host : kStations)
        QCOMPARE(station::goods(world->shareFolder(host)).size(), 3);
    QCOMPARE(errorbox::shown().size(), 1);
}

void TestPanelAutoFile::editorSavedFileWithoutFinalLineEndIsTaken()
{
    // Only the final CR LF is missing, so the last line is whole and the file is taken without a
    // box.
    writeBytes(goodsPath(), goodsFile(3, 5).chopped(2));
    tick();
    tick();
    QVERIFY(!QFile::exists(goodsPath()));
    for (const QString &host : kStations)
        QCOMPARE(station::goods(world->shareFolder(host)).size(), 3);
    QVERIFY(errorbox::shown().isEmpty());
}

void TestPanelAutoFile::failureBoxSaysWhatBecameOfTheFile_data()
{
    QTest::addColumn<QString>("action"); // done to goods.txt while KASSA1's import waits
    QTest::addColumn<QString>("said");

    // %1 is filled with the full path of goods.txt.
    QTest::newRow("left alone") << "" << "Файл %1 оставлен на месте; ";
    QTest::newRow("deleted") << "delete" << "Файл %1 удалён другой программой во время загрузки; ";
    QTest::newRow("rewritten") << "rewrite" << "Файл %1 изменён другой программой во время загрузки и оставлен на месте; ";
}

void TestPanelAutoFile::failureBoxSaysWhatBecameOfTheFile()
{
    QFETCH(QString, action);
    QFETCH(QString, said);
    writeBytes(goodsPath(), goodsFile(3, 5));
    const QString db = world->shareFolder("KASSA1") + "velmo.mdb";
    // Holding KASSA1's database makes its import wait, which keeps the second tick busy long
    // enough for the other thread to act.
    CashierWrite holder(db);
    QVERIFY(holder.holds());
    tick();

    // Acts 500 ms into the second tick, while that tick is still waiting on KASSA1's held
    // database.
    std::thread other([&] {
        QThread::msleep(500);
        if (action == "delete")
            QFile::remove(goodsPath());
        else if (action == "rewrite")
            writeBytes(goodsPath(), goodsFile(4, 6));
    });
    tick();
    other.join();
    holder.release();

    QCOMPARE(errorbox::shown().size(), 1);
    const QString box = errorbox::shown().at(0);
    QVERIFY2(box.startsWith("Товары не загружены на кассу KASSA1: база данных кассы занята") && box.contains(said.arg(work + "/goods.txt"))
                 && !box.contains(".."),
             qPrintable(box));
    // The file survives unless it was deleted, and in no row is goods-pass.txt left behind.
    QCOMPARE(QFile::exists(goodsPath()), action != "delete");
    QVERIFY(!QFile::exists(work + "/goods-pass.txt"));
}

QTEST_MAIN(TestPanelAutoFile)
#include "tst_panelautofile.moc"
