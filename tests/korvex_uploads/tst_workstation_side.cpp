// The exchange server's side of a workstation: its folder, the probe, the
// database connection, the command port and the command datagrams on the
// wire; and the stand-in workstation's listener that the tests hear them with.
#include "UploadWorld.h"

#include "CodePage.h"
#include "CommandListener.h"
#include "GoodsLine.h"
#include "IniFile.h"
#include "Workstation.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

class TestWorkstationSide : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every test slot here; the tests below bind UDP ports and broadcast to them.
    void initTestCase() { requireIsolatedNetwork(); }

    void stationFolder_data();
    void stationFolder();
    void probe_data();
    void probe();
    void probeReadsAfreshEveryTime();
    void pointConnection_data();
    void pointConnection();
    void commandsOnTheWire_data();
    void commandsOnTheWire();
    void emptyComputerNameStillSends();
    void filesInAnyLetterCase_data();
    void filesInAnyLetterCase();

    void listenerParsesCommands_data();
    void listenerParsesCommands();
    void listenerAnswers();
    void listenerAnswersInfoFile();
    void listenerSeesBlockAtEachChange();
};

void TestWorkstationSide::stationFolder_data()
{
    // For a null address, StationFolder falls back to the work folder.
    QTest::addColumn<QString>("address"); // null: "Адрес0" not set
    QTest::addColumn<QString>("folder");

    QTest::newRow("missing: the work folder") << QString() << QString();
    // A trailing backslash is added when missing and not doubled when present.
    QTest::newRow("without final backslash") << QStringLiteral("C:\\kassa") << QStringLiteral("C:\\kassa\\");
    QTest::newRow("with final backslash") << QStringLiteral("C:\\kassa\\") << QStringLiteral("C:\\kassa\\");
    QTest::newRow("share") << QStringLiteral("\\\\KASSA1\\velmo") << QStringLiteral("\\\\KASSA1\\velmo\\");
}

void TestWorkstationSide::stationFolder()
{
    QFETCH(QString, address);
    QFETCH(QString, folder);

    UploadWorld w(0);
    if (!address.isNull())
        w.set(QStringLiteral("Адрес0"), address);
    QCOMPARE(w.form->StationFolder(0), folder.isNull() ? w.workDir : folder);
}

void TestWorkstationSide::probe_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("database");

    QTest::newRow("velmo.mdb there") << QStringLiteral("station") << true;
    QTest::newRow("velmo.ini only") << QStringLiteral("no mdb") << false;
    QTest::newRow("folder missing") << QStringLiteral("missing") << false;
    QTest::newRow("velmo.mdb is a folder") << QStringLiteral("mdb folder") << false;
    QTest::newRow("share on the UNC root") << QStringLiteral("share") << true;
    // The row's share name is "..", which would leave the UNC root.
    QTest::newRow("share name reaching outside the root") << QStringLiteral("escape") << false;
}

void TestWorkstationSide::probe()
{
    QFETCH(QString, layout);
    QFETCH(bool, database);

    UploadWorld w(0);
    // Each probe checks the same kassa folder under the test root unless a row sets its own;
    // "missing" creates nothing there.
    QString folder = w.env.root() + QStringLiteral("/kassa\\");
    if (layout == QLatin1String("station")) {
        station::createFolder(w.env.root() + QStringLiteral("/kassa"));
    } else if (layout == QLatin1String("no mdb")) {
        station::createFolder(w.env.root() + QStringLiteral("/kassa"));
        QFile::remove(w.env.root() + QStringLiteral("/kassa/velmo.mdb"));
    } else if (layout == QLatin1String("mdb folder")) {
        QDir().mkpath(w.env.root() + QStringLiteral("/kassa/velmo.mdb"));
    } else if (layout == QLatin1String("share")) {
        station::createFolder(w.env.root() + QStringLiteral("/unc/KASSA1/velmo"));
        folder = QStringLiteral("\\\\KASSA1\\velmo\\");
    } else if (layout == QLatin1String("escape")) {
        station::createFolder(w.env.root() + QStringLiteral("/velmo"));
        // Followed literally, "..\velmo" would reach the station made beside the unc folder;
        // ProbeFolder must still answer false.
        folder = QStringLiteral("\\\\..\\velmo\\");
    }
    QCOMPARE(w.form->ProbeFolder(folder), database);
}

void TestWorkstationSide::probeReadsAfreshEveryTime()
{
    UploadWorld w(0);
    // addStation returns the local folder, and StationFolder gives the same place in its Windows
    // spelling with backslashes.
    const QString folder = w.addStation(0);
    const QString windows = w.form->StationFolder(0);
    QVERIFY(w.form->ProbeFolder(windows));
    // Removing the database makes the next probe false and recreating it makes the probe true, so
    // results are never cached.
    QFile::remove(folder + QStringLiteral("/velmo.mdb"));
    QVERIFY(!w.form->ProbeFolder(windows));
    station::createFolder(folder);
    QVERIFY(w.form->ProbeFolder(windows));
}

void TestWorkstationSide::pointConnection_data()
{
    QTest::addColumn<QString>("password"); // null: the setting is not there
    QTest::addColumn<QString>("inText");

    // When the password setting is absent, this default goes into the connection string.
    QTest::newRow("default password") << QString() << QStringLiteral("463571RMEA");
    QTest::newRow("password of the setting") << QStringLiteral("kassa\"7") << QStringLiteral("kassa\"7");
}

void TestWorkstationSide::pointConnection()
{
    QFETCH(QString, password);
    QFETCH(QString, inText);

    UploadWorld w(0);
    if (!password.isNull())
        w.set(kDbPasswordValue, password);
    w.addStation(0);
    w.addStation(1);
    // Only the second station has a line, so a count of 1 shows which database is open.
    w.addLines(1, {UploadWorld::line(QDate(2010, 3, 15), QStringLiteral("1"), 1, 1)});

    const QString folder = w.form->StationFolder(1);
    // The connection is pointed at station 0 first, then at station 1; the second call must
    // replace the first.
    w.form->PointConnection(w.form->StationFolder(0));
    w.form->PointConnection(folder);

    // Data Source is the Windows folder, which ends in a backslash, followed by velmo.mdb; the
    // password sits inside the doubled quotes of Extended Properties.
    QCOMPARE(w.form->Connection.connectionString(),
             QStringLiteral("Provider=MSDataShape.1;Extended Properties=\"Jet OLEDB:Database Password=\"\"") + inText
                 + QStringLiteral("\"\"\";Persist Security Info=False;Mode=ReadWrite;Data Source=") + folder
                 + QStringLiteral("velmo.mdb;Data Provider=Microsoft.Jet.OLEDB.4.0"));
    // Re-pointed: the statements now run on the second workstation.
    w.form->kl1.setSql(QStringLiteral("SELECT count(*) AS n FROM kl"));
    w.form->kl1.open();
    // kl1 now counts station 1's single line, so it runs on the re-pointed connection.
    QCOMPARE(w.form->kl1.field(QStringLiteral("n")).toInt(), 1);
}

void TestWorkstationSide::commandsOnTheWire_data()
{
    // Column port is what ReadCommandPort returns; wire is where the datagram actually arrives.
    QTest::addColumn<QByteArray>("ini"); // velmo.ini as bytes; null: no file
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("wire");

    // A missing file, a missing key or an unreadable value gives 80080; its datagram arrives at
    // 80080 − 65536 = 14544.
    QTest::newRow("no velmo.ini") << QByteArray() << 80080 << 14544;
    QTest::newRow("no Port") << QByteArray("[Параметры]\r\nModel=1\r\n") << 80080 << 14544;
    QTest::newRow("80080") << QByteArray("[Параметры]\r\nPort=80080\r\n") << 80080 << 14544;
    QTest::newRow("65535") << QByteArray("[Параметры]\r\nPort=65535\r\n") << 65535 << 65535;
    // 70000 goes out as 70000 − 65536 = 4464, while 65535 still fits and arrives unchanged.
    QTest::newRow("70000") << QByteArray("[Параметры]\r\nPort=70000\r\n") << 70000 << 4464;
    // Port values are read as C-style numbers, so 0x1F90 is 8080.
    QTest::newRow("0x1F90") << QByteArray("[Параметры]\r\nPort=0x1F90\r\n") << 8080 << 8080;
    QTest::newRow("not a number") << QByteArray("[Параметры]\r\nPort=восемь\r\n") << 80080 << 14544;
    // Bytes that are not valid text in any section fall back to the default, as an absent file
    // does.
    QTest::newRow("not valid text") << QByteArrayLiteral("\xff\xfe\x00\x01[\x98\x00Port=1\x00\r\x81\x82") << 80080 << 14544;
}

void TestWorkstationSide::commandsOnTheWire()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, port);
    QFETCH(int, wire);

    UploadWorld w(0);
    const QString folder = w.addStation(0);
    // The station's own velmo.ini is removed so that only the row's bytes are there, or none at
    // all.
    QFile::remove(folder + QStringLiteral("/velmo.ini"));
    if (!ini.isNull()) {
        QFile f(folder + QStringLiteral("/velmo.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The section name in Windows-1251, as the workstation writes it.
        f.write(ini.replace(QByteArray("[Параметры]"), cp1251::encode(QStringLiteral("[Параметры]"))));
    }

    // The file is opened through the Windows spelling of the folder, as in a real upload.
    const int read = w.form->ReadCommandPort(IniFile(w.form->StationFolder(0) + QStringLiteral("velmo.ini")));
    QCOMPARE(read, port);

    station::CommandListener listener(QStringLiteral("Касса-1"));
    listener.listen(quint16(wire));
    // The unwrapped port from the file is passed; the listener on the wire port still hears the
    // datagram.
    w.form->SendCommand(QStringLiteral("Касса-1"), QStringLiteral("Stop"), read);
    QVERIFY(listener.waitForDatagrams(1, 3000));
    // One datagram: Lumidar-, the computer name, a dash and the word, encoded in Windows-1251.
    QCOMPARE(listener.datagrams(), QList<QByteArray>{cp1251::encode(QStringLiteral("Lumidar-Касса-1-Stop"))});
    QCOMPARE(listener.words(QStringLiteral("Касса-1")), QStringList{QStringLiteral("Stop")});
}

void TestWorkstationSide::emptyComputerNameStillSends()
{
    UploadWorld w(0);
    station::CommandListener listener{QString()};
    listener.listen(14544);
    // An empty computer name gives a double dash in the datagram, and the listener still files its
    // words under the empty name.
    w.form->SendCommand(QString(), QStringLiteral("UpdateDB"), 80080);
    w.form->SendCommand(QString(), QStringLiteral("Start"), 80080);
    QVERIFY(listener.waitForDatagrams(2, 3000));
    QCOMPARE(listener.datagrams(), (QList<QByteArray>{"Lumidar--UpdateDB", "Lumidar--Start"}));
    QCOMPARE(listener.words(QString()), (QStringList{QStringLiteral("UpdateDB"), QStringLiteral("Start")}));
}

void TestWorkstationSide::filesInAnyLetterCase_data()
{
    QTest::addColumn<QString>("mdb");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("goods");
    QTest::addColumn<QString>("log");

    // The rows rename the database, the settings file, the goods file and the log; station 1 keeps
    // its usual names to compare against.
    QTest::newRow("as the system spells them") << "velmo.mdb" << "velmo.ini" << "goods.tmp" << "dravenso.log";
    QTest::newRow("copied over from Windows") << "Velmo.mdb" << "VELMO.INI" << "Goods.Tmp" << "Dravenso.log";
    QTest::newRow("all upper case") << "VELMO.MDB" << "Velmo.Ini" << "GOODS.TMP" << "DRAVENSO.LOG";
}

// A workstation folder as Windows leaves it: the upload, the distribution and
// the deletion use its files under the names they have, and create none.
void TestWorkstationSide::filesInAnyLetterCase()
{
    QFETCH(QString, mdb);
    QFETCH(QString, ini);
    QFETCH(QString, goods);
    QFETCH(QString, log);

    UploadWorld w(0);
    const QDate day(2010, 3, 15);
    // Station 0 gets the row's file names, and station 1 is left as created.
    const QString odd = w.addStation(0);
    w.addStation(1);
    w.set(QStringLiteral("Имя0"), QStringLiteral("KASSA0"));
    w.set(QStringLiteral("Имя1"), QStringLiteral("KASSA1"));
    w.addLines(0, {UploadWorld::line(day, QStringLiteral("1"), 1, 1)});
    w.addLines(1, {UploadWorld::line(day, QStringLiteral("2"), 1, 1)});
    if (mdb != QLatin1String("velmo.mdb"))
        QVERIFY(QFile::rename(odd + QStringLiteral("/velmo.mdb"), odd + QLatin1Char('/') + mdb));
    QFile::remove(odd + QStringLiteral("/velmo.ini"));
    // The settings file reappears under the row's name with the command port 15000 and
    // ОчисткаПередЗагрузкой set to 1.
    writeBytes(odd + QLatin1Char('/') + ini, cp1251::encode(QStringLiteral("[Параметры]\r\nPort=15000\r\nОчисткаПередЗагрузкой=1\r\n")));
    // The start-up wrote its line already.
    const QByteArray earlier = readBytes(w.workDir + QStringLiteral("dravenso.log"));
    QVERIFY(!earlier.isEmpty());
    QFile::remove(w.workDir + QStringLiteral("dravenso.log"));
    // The log is moved to the row's name with the start-up line kept in it.
    writeBytes(w.workDir + log, earlier);
    // A goods file with one item, code 42, waits in the work folder under the row's name.
    writeBytes(w.workDir + goods, goodsfile::FileBytes({QStringLiteral("##@@&&"), QStringLiteral("#"),
                                                         goodsfile::GoodsLine(QStringLiteral("42"), QString(), QStringLiteral("Чай"),
                                                                              QStringLiteral("Чай"), 12.5, goodsfile::Kind(0))}));
    station::CommandListener odds(QStringLiteral("KASSA0"));
    // The listener waits on port 15000, which is only named in the renamed velmo.ini, so datagrams
    // there show the file was read under its own name.
    odds.listen(15000);

    // Distribution: the upload of both registers first, then the import.
    w.form->UpdSprKKMClick();
    w.form->Timer1->stop();
    // Three datagrams, Stop, UpdateDB and Start, reach station 0.
    QVERIFY(odds.waitForDatagrams(3, 3000));

    QCOMPARE(w.marked(0), QList<qint64>{1});
    QCOMPARE(w.marked(1), QList<qint64>{1});
    QCOMPARE(odds.words(QStringLiteral("KASSA0")), (QStringList{"Stop", "UpdateDB", "Start"}));
    QCOMPARE(station::goods(odd).size(), 1);
    // The setting still reads 1 from the renamed file, which was not replaced by a new one.
    QCOMPARE(IniFile(odd + QLatin1Char('/') + ini).readString(QStringLiteral("Параметры"), QStringLiteral("ОчисткаПередЗагрузкой"), QString()),
             QStringLiteral("1"));
    // The log kept the start-up line and was appended to, not replaced.
    QVERIFY(readBytes(w.workDir + log).startsWith(earlier));
    QVERIFY(w.logMessages().contains(QStringLiteral("Удалён файл обмена goods.tmp")));

    // Deletion empties the catalogue of the same database.
    w.env.answerMessageBoxes({mb::IDYES});
    // The one message box, the deletion's question, is answered Yes in advance.
    w.form->N6Click();
    w.form->Timer1->stop();
    QCOMPARE(station::goods(odd).size(), 0);

    // The import's own report beside them.
    QCOMPARE(QDir(odd).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase),
             (QStringList{QStringLiteral("goods-import.log"), ini, mdb}));
    // In the work folder only the log remains, still under the row's name; the goods file was
    // removed, as the log line above reports.
    QCOMPARE(QDir(w.workDir).entryList(QDir::Files), QStringList{log});
    // Only the deletion asked a question; the distribution showed no message box.
    QCOMPARE(w.env.messageBoxes().size(), 1);
}

void TestWorkstationSide::listenerParsesCommands_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("command");
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << cp1251::encode(QStringLiteral("Lumidar-KASSA1-Stop")) << true << QStringLiteral("KASSA1")
                           << QStringLiteral("Stop") << QString();
    // The computer name may contain dashes; the word after the last dash is the command.
    QTest::newRow("Cyrillic name with dashes") << cp1251::encode(QStringLiteral("Lumidar-Касса-2-б-UpdateDB")) << true
                                               << QStringLiteral("Касса-2-б") << QStringLiteral("UpdateDB") << QString();
    // The text after the \x08 separator belongs to the message, and its dash does not split it.
    QTest::newRow("message with a dash in its text")
        << cp1251::encode(QStringLiteral("Lumidar-K1-MSG\x08") + QStringLiteral("смена - конец")) << true
        << QStringLiteral("K1") << QStringLiteral("MSG") << QStringLiteral("смена - конец");
    // The speed probe and text without the Lumidar prefix do not parse as commands.
    QTest::newRow("speed probe") << QByteArray("Lumidar-Conect") << false << QString() << QString() << QString();
    QTest::newRow("other text") << QByteArray("hello-world-x") << false << QString() << QString() << QString();
}

void TestWorkstationSide::listenerParsesCommands()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, command);
    QFETCH(QString, computer);
    QFETCH(QString, word);
    QFETCH(QString, text);

    station::Command c;
    // Computer, word and text are checked only when parse reports a command.
    QCOMPARE(station::CommandListener::parse(datagram, &c), command);
    if (command) {
        QCOMPARE(c.computer, computer);
        QCOMPARE(c.word, word);
        QCOMPARE(c.text, text);
    }
}

void TestWorkstationSide::listenerAnswers()
{
    TestEnvironment env;
    station::CommandListener listener(QStringLiteral("KASSA1"));
    listener.listen(14544);
    QUdpSocket replies;
    // Replies come back to port 14545; the shared bind lets another socket on the machine hold it
    // too.
    QVERIFY(replies.bind(QHostAddress::AnyIPv4, 14545, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QUdpSocket panel;
    QVERIFY(panel.bind(QHostAddress::AnyIPv4, 0));

    // ask broadcasts one datagram, waits until the listener has counted it, then polls the reply
    // port up to 10 times for 20 ms each and returns the reply, or empty bytes if none came.
    auto ask = [&](const QByteArray &datagram) -> QByteArray {
        panel.writeDatagram(datagram, QHostAddress::Broadcast, 14544);
        listener.waitForDatagrams(int(listener.datagrams().size()) + 1, 3000);
        for (int k = 0; k < 10 && !replies.hasPendingDatagrams(); ++k)
            replies.waitForReadyRead(20);
        return replies.hasPendingDatagrams() ? replies.receiveDatagram().data() : QByteArray();
    };

    QCOMPARE(ask("Lumidar-Conect"), QByteArray("RAZE Lumidar-Conect"));
    // Info answers with a record of fields separated by \x08; the sixth is 0 before Stop.
    QCOMPARE(ask("Lumidar-KASSA1-Info"), QByteArray("RAZE\x08KASSA1\x08" "0,00\x08" "0\x08" "0\x08" "0\x08Model-5"));
    // Stop is carried out without a reply, and the following Info shows the sixth field as 1.
    QCOMPARE(ask("Lumidar-KASSA1-Stop"), QByteArray());
    QCOMPARE(ask("Lumidar-KASSA1-Info"), QByteArray("RAZE\x08KASSA1\x08" "0,00\x08" "0\x08" "0\x08" "1\x08Model-5"));
    // A report command: the record with the result as field 8.
    QCOMPARE(ask("Lumidar-KASSA1-Zreport"),
             QByteArray("RAZE\x08KASSA1\x08" "0,00\x08" "0\x08" "0\x08" "1\x08Model-5\x08report=0"));
    // Another computer's status request is not answered.
    QCOMPARE(ask("Lumidar-KASSA2-Info"), QByteArray());
    // Only KASSA1's four words are kept, while both computers are recorded, including the one
    // whose request went unanswered.
    QCOMPARE(listener.words(QStringLiteral("KASSA1")),
             (QStringList{QStringLiteral("Info"), QStringLiteral("Stop"), QStringLiteral("Info"),
                          QStringLiteral("Zreport")}));
    QCOMPARE(listener.computers(), (QStringList{QStringLiteral("KASSA1"), QStringLiteral("KASSA2")}));
}

void TestWorkstationSide::listenerAnswersInfoFile()
{
    TestEnvironment env;
    const QString folder = env.makeFolder(QStringLiteral("velmo"));
    station::CommandListener listener(QStringLiteral("KASSA1"));
    // The listener looks for command files in this folder rather than on a port.
    listener.watchFolder(folder);
    QFile(folder + QStringLiteral("/_info.nwr")).open(QIODevice::WriteOnly);
    QFile(folder + QStringLiteral("/_stop.nwr")).open(QIODevice::WriteOnly);

    // Waits up to 3 s until the listener has filled _info.nwr and taken _stop.nwr away.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + QStringLiteral("/_info.nwr")).size() > 0, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(folder + QStringLiteral("/_stop.nwr")), 3000);
    QFile info(folder + QStringLiteral("/_info.nwr"));
    QVERIFY(info.open(QIODevice::ReadOnly));
    // The first line of the file, in Windows-1251, with fields separated by '|'.
    const QString line = cp1251::decode(info.readLine()).trimmed();
    // Fields 3 to 7: cash, checks, cashier, block flag, device.
    QCOMPARE(line.split(QLatin1Char('|')).mid(2, 5),
             (QStringList{QStringLiteral("0,00"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                          QStringLiteral("Model-5")}));
    QVERIFY(listener.status().blocked);
    // A command file is recorded under its file name.
    QCOMPARE(listener.words(QStringLiteral("KASSA1")), QStringList{QStringLiteral("_stop.nwr")});
}

// Each change to the database is recorded with the block state it came in;
// command files of names a workstation does not know are taken away and do
// nothing.
void TestWorkstationSide::listenerSeesBlockAtEachChange()
{
    TestEnvironment env;
    const QString folder = env.makeFolder(QStringLiteral("velmo"));
    station::createFolder(folder);
    station::CommandListener listener(QStringLiteral("KASSA1"));
    listener.listen(14544);
    listener.watchFolder(folder);
    QUdpSocket panel;
    QVERIFY(panel.bind(QHostAddress::AnyIPv4, 0));
    // send broadcasts a datagram and fails the test unless the listener counts it within 3 s.
    auto send = [&](const QByteArray &datagram) {
        panel.writeDatagram(datagram, QHostAddress::Broadcast, 14544);
        QVERIFY(listener.waitForDatagrams(int(listener.datagrams().size()) + 1, 3000));
    };
    // touch creates an empty command file and waits until the listener removes it, whether it
    // knows the name or not.
    auto touch = [&](const QString &name) {
        QFile(folder + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(folder + QLatin1Char('/') + name), 3000);
    };

    // Goods 1 arrives while working, then Stop; goods 2 and a sale arrive while blocked.
    station::addGoods(folder, {{QStringLiteral("1"), {}, QStringLiteral("Хлеб"), 30, 0, 0}});
    send("Lumidar-KASSA1-Stop");
    station::addGoods(folder, {{QStringLiteral("2"), {}, QStringLiteral("Соль"), 15, 0, 0}});
    station::addSales(folder, {UploadWorld::line(QDate(2024, 1, 2), QStringLiteral("1"), 30, 1)});
    send("Lumidar-KASSA1-Start");
    QVERIFY(listener.everyStopStarted());
    // _stopp.nwr is taken away and does not block.
    touch(QStringLiteral("_stopp.nwr"));
    QVERIFY(!listener.status().blocked);
    // The upper-case _STOP.NWR does block, so a Stop without a Start is open until _start.nwr.
    touch(QStringLiteral("_STOP.NWR"));
    QVERIFY(!listener.everyStopStarted());
    // Goods 3 arrives while blocked; goods 4 after _start.nwr arrives while working.
    station::addGoods(folder, {{QStringLiteral("3"), {}, QStringLiteral("Мёд"), 90, 0, 0}});
    touch(QStringLiteral("_start.nwr"));
    station::addGoods(folder, {{QStringLiteral("4"), {}, QStringLiteral("Чай"), 50, 0, 0}});

    // Each change becomes its table name with "blocked" or "working"; the blocked kl change comes
    // before the blocked pricelist change.
    QStringList seen;
    for (const station::Change &c : listener.changes())
        seen << c.table + (c.blocked ? QStringLiteral(" blocked") : QStringLiteral(" working"));
    // Changes seen at one look come table by table.
    QCOMPARE(seen, (QStringList{QStringLiteral("pricelist working"), QStringLiteral("kl blocked"),
                                QStringLiteral("pricelist blocked"), QStringLiteral("pricelist blocked"),
                                QStringLiteral("pricelist working")}));
    QCOMPARE(listener.changes(QStringLiteral("kl")).size(), 1);
    // After _start.nwr, every Stop has its Start again.
    QVERIFY(listener.everyStopStarted());
    QCOMPARE(listener.words(QStringLiteral("KASSA1")),
             (QStringList{QStringLiteral("Stop"), QStringLiteral("Start"), QStringLiteral("_stopp.nwr"),
                          QStringLiteral("_STOP.NWR"), QStringLiteral("_start.nwr")}));
}

QTEST_MAIN(TestWorkstationSide)
#include "tst_workstation_side.moc"
