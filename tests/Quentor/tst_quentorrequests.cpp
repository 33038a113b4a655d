// The terminal request protocol, with real datagrams: the read handler, the
// queue, the dispatcher tick, the terminal table, the replies on port 1254
// and the monitor lines of each request.

#include "CodePage.h"
#include "ErrorBox.h"
#include "OneCStandin.h"
#include "QuentorWorld.h"
#include "TForm1.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// The clock fixed in `init` as it opens each monitor line: date, time and one space.
const QString kNow = QStringLiteral("15.03.2024 09:05:07 ");
// The bread's reply: its name with the comma turned into a point, its price 45.5, then 0, each
// followed by a bar.
const QString kBread = QStringLiteral("Хлеб белый. нарезка|45.5|0|");

QByteArray req(const QString &text)
{
    return terminal::kLead + cp1251::encode(text);
}

} // namespace

// Drives a `TForm1` inside the test process; a handheld terminal sends real UDP datagrams to it,
// and dispatcher ticks are run by calling `Timer2Timer` directly, except where a test starts the
// timer itself.
class TestQuentorRequests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void twoInOneTickThirdInTheNext();
    void sameTick_data();
    void sameTick();
    void shortDatagrams_data();
    void shortDatagrams();
    void fields_data();
    void fields();
    void answeredRequestLines_data();
    void answeredRequestLines();
    void unregistered_data();
    void unregistered();
    void noBackEnd();
    void oneC_data();
    void oneC();
    void oneCNeverConnected();
    void closeInsideAnOrder();
    void ticksInsideTheErrorBox_data();
    void ticksInsideTheErrorBox();
    void backEndSwitchedToDatabase();
    void requestsBeforeStartUp();
    void replyGoesToTheSender();
    void folderInAnyLetterCase_data();
    void folderInAnyLetterCase();

private:
    // Sends the datagrams, waits until they are queued, runs one tick and
    // collects the replies that come back.
    QList<terminal::Reply> exchange(TForm1 &form, const QList<QByteArray> &datagrams, int replies);
    // Listens for replies that should not come; 150 ms unless told otherwise.
    void quiet(int ms = 150) { handheld->listenFor(ms); }

    std::unique_ptr<QuentorWorld> w;
    std::unique_ptr<terminal::HandheldTerminal> handheld;
    QString st0;
};

void TestQuentorRequests::initTestCase()
{
    requireIsolatedNetwork();
}

void TestQuentorRequests::init()
{
    w = std::make_unique<QuentorWorld>();
    // A fixed clock, so every monitor line begins with kNow.
    w->env.setNow(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7)));
    onec::resetBehaviour();
    onec::registerServers();
    // Three goods; one is coded "cod", so a request whose argument is the word "cod" finds it.
    st0 = w->station(QStringLiteral("st0"),
                     {goods(QStringLiteral("1001"), QStringLiteral("Хлеб белый, нарезка"), 45.5, QStringLiteral("4601234567890")),
                      goods(QStringLiteral("1002"), QStringLiteral("Молоко"), 10),
                      goods(QStringLiteral("cod"), QStringLiteral("Товар cod"), 7)});
    w->set(QStringLiteral("1С"), 1);
    w->set(QStringLiteral("Папка0"), st0);
    w->setTerminal(0, {QStringLiteral("T1"), QStringLiteral("W1"), st0, QStringLiteral("F1"), QStringLiteral("00002"),
                       QStringLiteral("Иванов")});
    handheld = std::make_unique<terminal::HandheldTerminal>();
}

void TestQuentorRequests::cleanup()
{
    handheld.reset();
    w.reset();
}

QList<terminal::Reply> TestQuentorRequests::exchange(TForm1 &form, const QList<QByteArray> &datagrams, int replies)
{
    handheld->clear();
    // Counts entries already queued; an empty datagram adds no entry (shortDatagrams), so it is
    // not awaited.
    const int before = int(form.list.size());
    int expectedEntries = 0;
    for (const QByteArray &d : datagrams) {
        handheld->send(d);
        if (!d.isEmpty())
            ++expectedEntries;
    }
    // If the entries never arrive, an empty list is returned without a tick, and the caller's
    // comparison fails.
    if (!QuentorWorld::waitQueued(form, before + expectedEntries))
        return {};
    // Exactly one tick; anything it leaves in the queue stays there.
    form.Timer2Timer();
    // Nothing more may come: a short look after the awaited replies, a
    // longer one when none is awaited.
    if (replies > 0 && handheld->waitForReplies(replies))
        quiet(50);
    else
        quiet();
    return handheld->replies();
}

void TestQuentorRequests::twoInOneTickThirdInTheNext()
{
    auto form = w->started();
    handheld->ask(QStringLiteral("T1"), QStringLiteral("doc"), QStringLiteral("1001-1;"));
    handheld->ask(QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002"));
    QVERIFY(QuentorWorld::waitQueued(*form, 2));
    // The third lies in the socket while the tick runs; the order lets the
    // message loop run once, which reads it, and the dispatcher's own timer
    // fires inside and must not start a second tick.
    handheld->ask(QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1001"));
    // 50 ms lets the third datagram reach the socket before the tick starts.
    QThread::msleep(50);
    // A zero interval makes Timer2 due at once, so it fires inside the tick's message-loop run; a
    // second tick there would also answer the third request and empty the list.
    form->Timer2->start(0);
    form->Timer2Timer();
    form->Timer2->stop();
    QVERIFY(handheld->waitForReplies(2));
    quiet();
    QCOMPARE(handheld->replyTexts(),
             (QStringList{"doc=создан документ в Velmo Dovlen №83090507;", "Молоко|10|0|"}));
    // Queue entries are the sender's address, a bar, and the datagram after its first three bytes.
    QCOMPARE(form->list, QStringList{"127.0.0.1|1|T1|cod|1001"});

    handheld->clear();
    // The next tick takes the request that was left waiting.
    form->Timer2Timer();
    QVERIFY(handheld->waitForReplies(1));
    QCOMPARE(handheld->replyTexts(), QStringList{kBread});
    QVERIFY(form->list.isEmpty());
}

void TestQuentorRequests::sameTick_data()
{
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("replies");
    // One tick answers every queued request in arrival order; "prc" gets no reply at all, so only
    // two replies are expected in the second row.
    QTest::newRow("found, then nothing found") << QStringList{"1|T1|cod|1001", "1|T1|cod|9999"}
                                               << QStringList{kBread, "cod=0"};
    QTest::newRow("answered, then another command") << QStringList{"1|T1|cod|1002", "1|T1|prc|1002"}
                                                    << QStringList{"Молоко|10|0|"};
    QTest::newRow("arrival order") << QStringList{"1|T1|cod|1002", "1|T1|cod|1001", "1|T1|cod|1002"}
                                   << QStringList{"Молоко|10|0|", kBread, "Молоко|10|0|"};
}

void TestQuentorRequests::sameTick()
{
    QFETCH(QStringList, requests);
    QFETCH(QStringList, replies);
    auto form = w->started();
    QList<QByteArray> datagrams;
    for (const QString &r : requests)
        datagrams << req(r);
    exchange(*form, datagrams, int(replies.size()));
    QCOMPARE(handheld->replyTexts(), replies);
    QVERIFY(form->list.isEmpty());
}

void TestQuentorRequests::shortDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("queued");
    QTest::newRow("empty: ignored") << QByteArray() << QStringList{};
    QTest::newRow("one byte") << QByteArray("T") << QStringList{"127.0.0.1|"};
    QTest::newRow("two bytes") << QByteArray("T0") << QStringList{"127.0.0.1|"};
    QTest::newRow("three bytes") << QByteArray("T01") << QStringList{"127.0.0.1|"};
    QTest::newRow("four bytes") << QByteArray("T01|") << QStringList{"127.0.0.1||"};
}

void TestQuentorRequests::shortDatagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, queued);
    auto form = w->started();
    const QStringList monitor = form->monitorLines();
    handheld->send(datagram);
    // A request behind it shows when the short one has been read.
    handheld->send(req(QStringLiteral("1|T1|cod|1002")));
    QVERIFY(QuentorWorld::waitQueued(*form, int(queued.size()) + 1));
    // Only the short datagram's entries are compared; the real request's entry follows them.
    QCOMPARE(form->list.mid(0, queued.size()), queued);
    form->Timer2Timer();
    QVERIFY(handheld->waitForReplies(1));
    quiet();
    QCOMPARE(handheld->replyTexts(), QStringList{"Молоко|10|0|"});
    QVERIFY(form->list.isEmpty());
    // Only the answered request's two lines were added.
    QCOMPARE(form->monitorLines().mid(2), monitor);
}

void TestQuentorRequests::fields_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("reply"); // empty: none

    // The fields are count, name, command and argument, split at bars.
    QTest::newRow("cod found, commas to points") << req("1|T1|cod|1001") << kBread;
    QTest::newRow("cod not found") << req("1|T1|cod|9999") << "cod=0";
    QTest::newRow("doc") << req("1|T1|doc|1001-2;") << "doc=создан документ в Velmo Dovlen №83090507;";
    // One count that is not a number fails the whole order with "doc=0", though "1002-1" alone
    // would be fine.
    QTest::newRow("doc with a count that is no number") << req("1|T1|doc|1001-x;1002-1;") << "doc=0";
    // An empty field shifts the fields after it, so no terminal name matches and nothing is
    // answered.
    QTest::newRow("empty first field shifts the fields") << req("|T1|cod|1001") << "";
    QTest::newRow("empty name shifts the fields") << req("1||cod|1001") << "";
    // With three fields the command word also serves as the argument, so code "cod" is looked up:
    // "Товар cod" at 7.
    QTest::newRow("three fields: the command word is the argument") << req("1|T1|cod") << "Товар cod|7|0|";
    // Only the lower-case commands "cod" and "doc" are answered; "prc" and "COD" get nothing.
    QTest::newRow("another command") << req("1|T1|prc|1001") << "";
    QTest::newRow("command in capitals") << req("1|T1|COD|1001") << "";
    // The line break does not split the datagram: the fourth field is "1001", CR LF, "1", which is
    // no known code, so the reply is "cod=0".
    QTest::newRow("a line break stays in the one entry") << req("1|T1|cod|1001\r\n1|T1|cod|1002") << "cod=0";
    QTest::newRow("name compared exactly") << req("1|t1|cod|1001") << "";
    QTest::newRow("lead bytes are never read") << QByteArray("|||1|T1|cod|1002") << "Молоко|10|0|";
}

void TestQuentorRequests::fields()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, reply);
    auto form = w->started();
    exchange(*form, {datagram}, reply.isEmpty() ? 0 : 1);
    QCOMPARE(handheld->replyTexts(), reply.isEmpty() ? QStringList() : QStringList{reply});
    if (!reply.isEmpty())
        QCOMPARE(handheld->replies().first().bytes, reply.toUtf8());
    // Every entry is taken off the queue, including the ones that got no reply.
    QVERIFY(form->list.isEmpty());
}

void TestQuentorRequests::answeredRequestLines_data()
{
    QTest::addColumn<bool>("logOn");
    QTest::newRow("log on: saved after the request") << true;
    QTest::newRow("log off") << false;
}

void TestQuentorRequests::answeredRequestLines()
{
    QFETCH(bool, logOn);
    w->set(QStringLiteral("log"), logOn ? 1 : 0);
    auto form = w->started();
    exchange(*form, {req("1|T1|cod|9999")}, 1);
    const QStringList monitor = form->monitorLines();
    // Newest first: the reply's output line, the request's input line, then the start.
    QCOMPARE(monitor.mid(0, 3), (QStringList{kNow + "output: 127.0.0.1:cod=0", kNow + "input: 127.0.0.1|1|T1|cod|9999",
                                             kNow + "start"}));
    if (logOn)
        QCOMPARE(QuentorWorld::logLines(), monitor);
    else
        QVERIFY(!QFile::exists(QuentorWorld::logFile()));
}

void TestQuentorRequests::unregistered_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");

    QTest::newRow("unknown name, cod") << "Nobody" << "cod";
    QTest::newRow("unknown name, doc") << "Nobody" << "doc";
    QTest::newRow("first match has no warehouse") << "T2" << "cod";
    QTest::newRow("beyond KKMcount") << "T9" << "doc";
}

void TestQuentorRequests::unregistered()
{
    QFETCH(QString, name);
    QFETCH(QString, command);
    // T2 at 1 has no warehouse; T2 at 3 has one but is never looked at.
    w->setTerminal(1, {QStringLiteral("T2"), QString(), st0});
    w->setTerminal(3, {QStringLiteral("T2"), QStringLiteral("W3"), st0});
    w->setTerminal(4, {QStringLiteral("T9"), QStringLiteral("W9"), st0});
    w->set(QStringLiteral("KKMcount"), 4);
    auto form = w->started();
    exchange(*form, {req(QStringLiteral("1|%1|%2|1001-1;").arg(name, command))}, 0);
    QVERIFY(handheld->replies().isEmpty());
    // An unregistered name only adds a monitor line: no reply, no log file and no order.
    QCOMPARE(form->monitorLines().first(), kNow + "no device reg - " + name);
    QVERIFY(!QFile::exists(QuentorWorld::logFile()));
    QVERIFY(station::rows(st0, QStringLiteral("Rezerv")).isEmpty());

    // The note reaches the log file with the next answered request.
    exchange(*form, {req("1|T1|cod|1002")}, 1);
    // The note waits in the monitor until the next answered request saves the log.
    QVERIFY(QuentorWorld::logLines().contains(kNow + "no device reg - " + name));
}

void TestQuentorRequests::noBackEnd()
{
    auto form = w->started();
    // Set after start-up to show the value is read for each request; 2 gives neither back end, so
    // each request gets its "0" reply and nothing is stored.
    w->set(QStringLiteral("1С"), 2); // read again for every request
    exchange(*form, {req("1|T1|cod|1001"), req("1|T1|doc|1001-1;")}, 2);
    QCOMPARE(handheld->replyTexts(), (QStringList{"cod=0", "doc=0"}));
    QVERIFY(station::rows(st0, QStringLiteral("Rezerv")).isEmpty());
    QVERIFY(station::rows(st0, QStringLiteral("RezData")).isEmpty());
}

void TestQuentorRequests::oneC_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("function"); // replaced module function, or empty
    QTest::addColumn<QString>("result");   // what the replacement returns
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("call");     // as the call log holds it

    QTest::newRow("cod: price text passed on, commas to points")
        << req("1|T1|cod|2001") << "" << "" << "Сыр. твёрдый|512.75|0|" << R"(GetGoods("W1", "2001"))";
    QTest::newRow("cod: \"0\" is nothing found") << req("1|T1|cod|9999") << "" << "" << "cod=0"
                                                 << R"(GetGoods("W1", "9999"))";
    QTest::newRow("cod: empty text is nothing found") << req("1|T1|cod|2001") << "GetGoods" << "" << "cod=0"
                                                      << R"(GetGoods("W1", "2001"))";
    // The doc reply carries SetDoc's result unchanged, commas included; SetDoc gets the terminal's
    // values from slot 0 and the raw argument.
    QTest::newRow("doc: the document number") << req("1|T1|doc|2001-2;") << "SetDoc" << "000017"
                                              << "doc=создан документ в 1С №000017;"
                                              << R"(SetDoc("F1", "W1", "00002", "2001-2;"))";
    QTest::newRow("doc: commas kept") << req("1|T1|doc|2001-1,5;") << "SetDoc" << "17,5"
                                      << "doc=создан документ в 1С №17,5;"
                                      << R"(SetDoc("F1", "W1", "00002", "2001-1,5;"))";
    QTest::newRow("doc: \"0\" is no document") << req("1|T1|doc|2001-1;") << "SetDoc" << "0" << "doc=0"
                                               << R"(SetDoc("F1", "W1", "00002", "2001-1;"))";
}

void TestQuentorRequests::oneC()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, function);
    QFETCH(QString, result);
    QFETCH(QString, reply);
    QFETCH(QString, call);

    const QString folder = w->env.makeFolder(QStringLiteral("ib"));
    auto ib = onec::Infobase::create(folder, onec::Configuration::Trade8);
    ib.addElement(QStringLiteral("Справочник.Номенклатура"),
                  {{QStringLiteral("Код"), QStringLiteral("2001")},
                   {QStringLiteral("Наименование"), QStringLiteral("Сыр, твёрдый")},
                   {QStringLiteral("Цена"), 512.75}});
    w->set(QStringLiteral("1С"), 0);
    w->set(QStringLiteral("1Cdb"), folder);
    if (!function.isEmpty())
        onec::setModuleFunction(function, [result](const ole::Args &) { return ole::Variant(result); });
    auto form = w->started();
    // No box at start-up means the 1C infobase was opened.
    QVERIFY(w->boxTexts().isEmpty());
    // Cleared after start-up, so only this request's calls are looked for.
    onec::clearCallLog();
    exchange(*form, {datagram}, 1);
    QCOMPARE(handheld->replyTexts(), QStringList{reply});
    QVERIFY2(onec::callLog().contains(call), qPrintable(onec::callLog().join(QLatin1Char('\n'))));
}

void TestQuentorRequests::oneCNeverConnected()
{
    // Started on the database; switched to 1C 8 while running: there is no
    // 1C object until the next start.
    auto form = w->started();
    w->set(QStringLiteral("1С"), 0);
    handheld->send(req("1|T1|cod|1001"));
    handheld->send(req("1|T1|cod|1002"));
    QVERIFY(QuentorWorld::waitQueued(*form, 2));
    const QStringList monitor = form->monitorLines();
    // The tick runs under `errorbox::guard`, and `errorbox::shown` then holds what it showed.
    errorbox::guard([&] { form->Timer2Timer(); });
    // The failed entry is gone, the failure shown, the rest waits.
    QCOMPARE(errorbox::shown().size(), 1);
    QCOMPARE(w->env.messageBoxes().last().flags, mb::OK | mb::ICONERROR);
    // The failing entry is removed and the tick ends, leaving the second entry for the next tick.
    QCOMPARE(form->list, QStringList{"127.0.0.1|1|T1|cod|1002"});
    quiet();
    QVERIFY(handheld->replies().isEmpty());
    // The failed request wrote nothing to the monitor.
    QCOMPARE(form->monitorLines(), monitor);
    // After the failure the form must report that no tick is running, before the tick below.
    QVERIFY(!form->dispatching());

    // Back to the database: the next tick answers from it.
    w->set(QStringLiteral("1С"), 1);
    form->Timer2Timer();
    QVERIFY(handheld->waitForReplies(1));
    QCOMPARE(handheld->replyTexts(), QStringList{"Молоко|10|0|"});
}

void TestQuentorRequests::closeInsideAnOrder()
{
    // "Выход" taken in the order's message-loop call: the order in hand is
    // answered, then the form closes; the request behind it is not taken.
    auto form = w->started();
    handheld->ask(QStringLiteral("T1"), QStringLiteral("doc"), QStringLiteral("1001-1;"));
    handheld->ask(QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002"));
    QVERIFY(QuentorWorld::waitQueued(*form, 2));
    // A zero-delay single shot runs at the first message-loop pass, which comes inside the tick
    // while the doc order is handled.
    QTimer::singleShot(0, form.get(), [&] { form->N2Click(); });
    form->Timer2Timer();
    QVERIFY(handheld->waitForReplies(1));
    quiet();
    QCOMPARE(handheld->replyTexts(), QStringList{"doc=создан документ в Velmo Dovlen №83090507;"});
    const QStringList monitor = form->monitorLines();
    QVERIFY(monitor.at(0).endsWith(QStringLiteral(" stop")));
    QVERIFY(monitor.at(1).endsWith(QStringLiteral(" output: 127.0.0.1:doc=создан документ в Velmo Dovlen №83090507;")));
    QVERIFY(monitor.at(2).endsWith(QStringLiteral(" input: 127.0.0.1|1|T1|doc|1001-1;")));
    // The stop line was saved to the log file along with the rest.
    QCOMPARE(QuentorWorld::logLines(), monitor);
    // Closing stops the dispatcher's timer and marks the form closed.
    QVERIFY(!form->Timer2->isActive());
    QVERIFY(form->Closed);
    // The order itself is whole in the database: its lines and its header.
    QCOMPARE(station::rows(st0, QStringLiteral("RezData")).size(), 1);
    QCOMPARE(station::rows(st0, QStringLiteral("Rezerv")).size(), 1);
}

void TestQuentorRequests::ticksInsideTheErrorBox_data()
{
    QTest::addColumn<bool>("unwritableLog"); // else: no 1C object, nothing answered
    QTest::addColumn<int>("replies");
    // With a log that cannot be written, the first request and the five sent later are all
    // answered: 6 replies; with 1C failing, none are.
    QTest::newRow("log file that cannot be written") << true << 6;
    QTest::newRow("1C call that fails") << false << 0;
}

void TestQuentorRequests::ticksInsideTheErrorBox()
{
    // The dispatcher's own timer, as the program runs it. The first failure
    // opens a real box that stays up; five more requests come meanwhile.
    QFETCH(bool, unwritableLog);
    QFETCH(int, replies);
    auto form = w->started();
    // Removes the log path at the end of the test, whether it is a folder or a file.
    const auto removeLog = qScopeGuard([] { QDir(QuentorWorld::logFile()).removeRecursively(); });
    if (unwritableLog)
        QVERIFY(QDir().mkpath(QuentorWorld::logFile()));
    else
        w->set(QStringLiteral("1С"), 0);
    bool sent = false;
    // Each repeat of the failure shows in the monitor, not in a box of its own.
    const auto repeats = [&] {
        return w->env.messageBoxes().isEmpty() ? 0
                                               : int(form->monitorLines().filter(w->env.messageBoxes().first().text).size());
    };
    const auto allHandled = [&] {
        return sent && form->list.isEmpty() && repeats() == 5 && handheld->replies().size() >= replies;
    };
    // The first call of the callback, made while the box is up, sends five more requests; the
    // callback reports when everything has been handled.
    w->openRealBoxesUntil([&] {
        if (!sent) {
            sent = true;
            for (int i = 0; i < 5; ++i)
                handheld->send(req("1|T1|cod|1002"));
        }
        return allHandled();
    });
    // The dispatcher's own timer, every 20 ms, as in the running program.
    form->Timer2->start(20);
    // This first request causes the first failure and the box.
    handheld->send(req("1|T1|cod|1001"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->env.messageBoxes().isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(allHandled(), 10000);
    form->Timer2->stop();
    quiet();

    // Every request was handled while the one box was up; the repeats went
    // to the monitor.
    QCOMPARE(int(handheld->replies().size()), replies);
    // Six failures, one box.
    QCOMPARE(w->env.messageBoxes().size(), 1);
    QCOMPARE(repeats(), 5);
    QVERIFY(form->list.isEmpty());
}

void TestQuentorRequests::backEndSwitchedToDatabase()
{
    const QString folder = w->env.makeFolder(QStringLiteral("ib"));
    onec::Infobase::create(folder, onec::Configuration::Trade8);
    w->set(QStringLiteral("1С"), 0);
    w->set(QStringLiteral("1Cdb"), folder);
    auto form = w->started();
    // Started with 1C, the form has a 1C object, but the database connection was never opened.
    QVERIFY(form->V1C.isObject());
    QVERIFY(!form->Connection.connected());
    w->set(QStringLiteral("1С"), 1);
    exchange(*form, {req("1|T1|cod|1001")}, 1);
    QCOMPARE(handheld->replyTexts(), QStringList{kBread});
    // The database folder is the terminal's folder with a backslash added.
    QCOMPARE(form->DbFolder, st0 + QLatin1Char('\\'));
}

void TestQuentorRequests::requestsBeforeStartUp()
{
    // The listener is open from the form's creation; the start-up has not run.
    auto form = w->form();
    exchange(*form, {req("1|T1|cod|1002")}, 1);
    QCOMPARE(handheld->replyTexts(), QStringList{"Молоко|10|0|"});
}

void TestQuentorRequests::replyGoesToTheSender()
{
    terminal::HandheldTerminal second(QHostAddress(QStringLiteral("127.0.0.2")));
    auto form = w->started();
    handheld->send(req("1|T1|cod|1001"));
    second.send(req("1|T1|cod|1002"), QStringLiteral("127.0.0.1"));
    QVERIFY(QuentorWorld::waitQueued(*form, 2));
    QCOMPARE(form->list.size(), 2);
    form->Timer2Timer();
    QVERIFY(handheld->waitForReplies(1));
    QVERIFY(second.waitForReplies(1));
    quiet();
    QCOMPARE(handheld->replyTexts(), QStringList{kBread});
    QCOMPARE(second.replyTexts(), QStringList{"Молоко|10|0|"});
    // The output line names the address the reply was sent to.
    QVERIFY(form->monitorLines().contains(kNow + "output: 127.0.0.2:Молоко|10|0|"));
}

void TestQuentorRequests::folderInAnyLetterCase_data()
{
    QTest::addColumn<QString>("place");  // the workstation folder under the test's root
    QTest::addColumn<QString>("folder"); // the terminal's "Папка", "@" for the test's root
    QTest::addColumn<QString>("reply");

    // A UNC name in capitals must find the lower-case folders "unc/kassa12/velmo" under the test's
    // root.
    QTest::newRow("host and share") << "unc/kassa12/velmo" << "\\\\KASSA12\\VELMO\\" << "Молоко|10|0|";
    QTest::newRow("folders of a share") << "unc/kassa1/velmo/Магазин/Касса" << "\\\\Kassa1\\velmo\\МАГАЗИН\\КАССА\\"
                                        << "Молоко|10|0|";
    QTest::newRow("local folders") << "shops/Магазин/Касса" << "@\\SHOPS\\магазин\\КАССА\\" << "Молоко|10|0|";
}

// Settings copied from Windows name the folder in any letter case.
void TestQuentorRequests::folderInAnyLetterCase()
{
    QFETCH(QString, place);
    QFETCH(QString, folder);
    QFETCH(QString, reply);
    w->station(place, {goods(QStringLiteral("1002"), QStringLiteral("Молоко"), 10)});
    // "@" stands for the test's root path.
    folder.replace(QLatin1Char('@'), w->env.root());
    w->set(QStringLiteral("Папка0"), folder);
    w->setTerminal(0, {QStringLiteral("T1"), QStringLiteral("W1"), folder});
    auto form = w->started();
    handheld->ask(QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002"));
    QVERIFY(QuentorWorld::waitQueued(*form, 1));
    form->Timer2Timer();
    QVERIFY(handheld->waitForReplies(1));
    QCOMPARE(handheld->replyTexts(), QStringList{reply});
    // No error box, so the folder was found.
    QVERIFY(w->boxTexts().isEmpty());
}

QTEST_MAIN(TestQuentorRequests)
#include "tst_quentorrequests.moc"
