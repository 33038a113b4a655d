// Whatever reaches port 1245: random bytes, the largest datagrams, broken
// Windows-1251, line breaks, hostile codes and item lists, and a flood. The
// server keeps every statement as written, handles or removes every entry
// and answers on.

#include "CodePage.h"
#include "QuentorWorld.h"
#include "TForm1.h"

#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The reply expected for code 1002 from the catalogue init gives st0: name, price 10 and 0, each
// followed by a bar.
const QString kMilk = QStringLiteral("Молоко|10|0|");
// Prefix of each dated monitor line under the clock init sets, 15 March 2024 09:05:07, trailing
// space included; brokenText strips it to compare lines without date and time.
const QString kNow = QStringLiteral("15.03.2024 09:05:07 ");

// A datagram shaped like a terminal request; the queued entries checked below come out three bytes
// shorter than the datagram sent.
QByteArray req(const QByteArray &text)
{
    return terminal::kLead + text;
}

// Each byte takes any value from 0 to 255 from the given generator, so a fixed seed replays the
// same bytes; Qt::Uninitialized skips zeroing, since every byte is written anyway.
QByteArray randomBytes(QRandomGenerator &rng, int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

} // namespace

class TestQuentorBadInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void randomDatagrams_data();
    void randomDatagrams();
    void largestDatagram_data();
    void largestDatagram();
    void entryOfHundredThousandBytes();
    void brokenText_data();
    void brokenText();
    void hostileArguments_data();
    void hostileArguments();
    void flood();

private:
    // The server still answers a plain request within one tick.
    void answersOn();
    // Ticks the dispatcher until its list is empty, at most maxTicks times, then fails the test if
    // entries remain; a limit of 1 checks that a single tick handles everything queued.
    void tickUntilEmpty(int maxTicks = 100);

    // Built afresh for each test function in init and released in cleanup, so no test sees
    // another's catalogue, terminals or replies.
    std::unique_ptr<QuentorWorld> w;
    std::unique_ptr<terminal::HandheldTerminal> handheld;
    std::unique_ptr<TForm1> form;
    // Folder of the workstation st0, whose catalogue serves T1's requests.
    QString st0;
};

void TestQuentorBadInput::initTestCase()
{
    requireIsolatedNetwork();
}

void TestQuentorBadInput::init()
{
    w = std::make_unique<QuentorWorld>();
    // A fixed clock makes the monitor's timestamps equal kNow.
    w->env.setNow(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7)));
    // Two items: 1002 for the plain requests, and Ё1, whose Cyrillic code brokenText sends in
    // Windows-1251.
    st0 = w->station(QStringLiteral("st0"), {goods("1002", "Молоко", 10), goods("Ё1", "Ёлка", 900)});
    w->set(QStringLiteral("1С"), 1);
    w->set(QStringLiteral("Папка0"), st0);
    // Registers T1 in slot 0 with st0 among its fields; requests naming T1 are answered from st0's
    // catalogue, as answersOn expects.
    w->setTerminal(0, {QStringLiteral("T1"), QStringLiteral("W1"), st0, QStringLiteral("F1"), QStringLiteral("1"),
                       QStringLiteral("u")});
    handheld = std::make_unique<terminal::HandheldTerminal>();
    form = w->started();
}

void TestQuentorBadInput::cleanup()
{
    // Released in the reverse order of creation.
    form.reset();
    handheld.reset();
    w.reset();
}

void TestQuentorBadInput::answersOn()
{
    // Earlier replies are cleared so the last reply read belongs to this request; the catalogue
    // still holding both items shows no earlier input removed a row.
    handheld->clear();
    handheld->send(req("1|T1|cod|1002"));
    QVERIFY(QuentorWorld::waitQueued(*form, 1));
    form->Timer2Timer();
    QVERIFY(handheld->waitForReplies(1));
    QCOMPARE(handheld->replyTexts().last(), kMilk);
    QVERIFY(form->list.isEmpty());
    QCOMPARE(station::goods(st0).size(), 2);
}

void TestQuentorBadInput::tickUntilEmpty(int maxTicks)
{
    // Stops early once the list is empty, so a small limit is enough when one tick handles every
    // entry.
    for (int i = 0; i < maxTicks && !form->list.isEmpty(); ++i)
        form->Timer2Timer();
    QVERIFY(form->list.isEmpty());
}

void TestQuentorBadInput::randomDatagrams_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 1245u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestQuentorBadInput::randomDatagrams()
{
    QFETCH(quint32, seed);
    // The seed fixes every choice and byte, so a failing row replays exactly.
    QRandomGenerator rng(seed);
    int entries = 0;
    int registered = 0;
    // After each batch of 20 the test waits until all datagrams sent so far are queued, before
    // sending more.
    for (int batch = 0; batch < 10; ++batch) {
        for (int i = 0; i < 20; ++i) {
            QByteArray datagram;
            switch (rng.bounded(3)) {
            case 0: // anything at all
                // Any bytes at all, 1 to 1499 of them.
                datagram = randomBytes(rng, rng.bounded(1, 1500));
                break;
            case 1: // a registered terminal's request with a random argument
                // A request from the registered T1 with cod or doc and 0 to 299 random bytes as
                // its argument; each of these is counted as owed a reply.
                datagram = req(rng.bounded(2) ? "1|T1|cod|" : "1|T1|doc|") + randomBytes(rng, rng.bounded(0, 300));
                ++registered;
                break;
            default: // random fields
                // Shaped like a request but with random fields: five, three, three and twenty
                // random bytes between bars.
                datagram = req(randomBytes(rng, 5) + '|' + randomBytes(rng, 3) + '|' + randomBytes(rng, 3) + '|'
                               + randomBytes(rng, 20));
                break;
            }
            handheld->send(datagram);
            ++entries;
        }
        QVERIFY(QuentorWorld::waitQueued(*form, entries));
    }
    // Every datagram, whatever its bytes, became exactly one entry: 200 per seed.
    QCOMPARE(form->list.size(), entries);
    // One tick handles all 200 entries.
    tickUntilEmpty(1);
    // Every request of the registered terminal got exactly one reply.
    handheld->waitForReplies(registered);
    // Another 100 of listening collects late replies; the check then needs at least one reply per
    // registered request.
    handheld->listenFor(100);
    QVERIFY(handheld->replies().size() >= registered);
    answersOn();
}

void TestQuentorBadInput::largestDatagram_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("fill");
    QTest::addColumn<QString>("reply");
    QTest::newRow("code") << QByteArray("1|T1|cod|") << QByteArray("9") << "cod=0";
    QTest::newRow("item list") << QByteArray("1|T1|doc|") << QByteArray("9999-1;")
                               << "doc=создан документ в Velmo Dovlen №";
    QTest::newRow("unregistered name") << QByteArray("1|") << QByteArray("N") << "";
}

void TestQuentorBadInput::largestDatagram()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, fill);
    QFETCH(QString, reply);
    // The most an IPv4 datagram carries.
    constexpr int kLargest = 65507;
    // A lead, the head, then the fill repeated while a whole copy still fits.
    QByteArray datagram = req(head);
    while (datagram.size() + fill.size() <= kLargest)
        datagram += fill;
    // For the 7-byte item the few bytes left over are x, so no item is cut in half; one-byte fills
    // leave nothing over.
    datagram += QByteArray(kLargest - datagram.size(), fill == "9999-1;" ? 'x' : fill.at(0));
    QCOMPARE(datagram.size(), kLargest);
    handheld->send(datagram);
    QVERIFY(QuentorWorld::waitQueued(*form, 1));
    // Each entry is the sender's address and a bar followed by the text, three bytes shorter than
    // the datagram: 10 + 65507 − 3 = 65514 characters.
    QCOMPARE(form->list.first().size(), QStringLiteral("127.0.0.1|").size() + kLargest - 3);
    form->Timer2Timer();
    QVERIFY(form->list.isEmpty());
    if (!reply.isEmpty()) {
        QVERIFY(handheld->waitForReplies(1));
        // The item list's reply is checked only up to the document number; an unregistered name
        // gets no reply, so that row skips these checks.
        QVERIFY2(handheld->replyTexts().first().startsWith(reply), qPrintable(handheld->replyTexts().first()));
        // Each monitor line also went to the log file, even for a request this large.
        QCOMPARE(QuentorWorld::logLines().size(), form->monitorLines().size());
    }
    answersOn();
}

void TestQuentorBadInput::entryOfHundredThousandBytes()
{
    // The listener's buffer is 100000 bytes; the read handler takes what it gets.
    const QByteArray data = req("1|T1|cod|") + QByteArray(100000 - 12, '7');
    form->UDPServerUDPRead(data, QStringLiteral("127.0.0.1"));
    // The sender's address and bar, 10 characters, plus the data less three: 10 + 100000 − 3 =
    // 100007.
    QCOMPARE(form->list.first().size(), 10 + 100000 - 3);
    form->Timer2Timer();
    QVERIFY(handheld->waitForReplies(1));
    // A code of 99988 sevens is in no catalogue, so the reply is cod=0.
    QCOMPARE(handheld->replyTexts(), QStringList{"cod=0"});
    answersOn();
}

void TestQuentorBadInput::brokenText_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");     // empty: none
    QTest::addColumn<QStringList>("lines"); // monitor lines of the request, top first, without date and time

    // Encoded to Windows-1251 bytes, the code still finds Ё1, and the monitor shows it as Unicode
    // text.
    QTest::newRow("Cyrillic code in Windows-1251") << req(cp1251::encode(QStringLiteral("1|T1|cod|Ё1")))
                                                   << "Ёлка|900|0|"
                                                   << QStringList{"output: 127.0.0.1:Ёлка|900|0|",
                                                                  "input: 127.0.0.1|1|T1|cod|Ё1"};
    // The expected monitor text keeps each 0x98 byte as the character of the same number.
    QTest::newRow("byte without a character") << req("1|T1|cod|\x98\x98") << "cod=0"
                                              << QStringList{"output: 127.0.0.1:cod=0",
                                                             QStringLiteral("input: 127.0.0.1|1|T1|cod|") + QChar(0x98) + QChar(0x98)};
    // The whole text after cod| is one argument, so 1002 with what follows is not found; the
    // monitor splits it at the line breaks into lines without a date.
    QTest::newRow("line breaks") << req("1|T1|cod|1002\r\nX|T1|cod|1002\n") << "cod=0"
                                 << QStringList{"output: 127.0.0.1:cod=0", "input: 127.0.0.1|1|T1|cod|1002",
                                                "X|T1|cod|1002", ""};
    // The monitor line ends at the zero byte.
    QTest::newRow("a zero byte") << req(QByteArray("1|T1|cod|10\0" "02", 14)) << "cod=0"
                                 << QStringList{"output: 127.0.0.1:cod=0", "input: 127.0.0.1|1|T1|cod|10"};
    // An unregistered name gets no reply, only a monitor line, split at the line break like any
    // other.
    QTest::newRow("unregistered broken name") << req("1|\xff\x98\r\n|cod|1002") << ""
                                              << QStringList{QStringLiteral("no device reg - я") + QChar(0x98), ""};
}

void TestQuentorBadInput::brokenText()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    QFETCH(QStringList, lines);
    // The monitor holds newest lines first, so its size now marks where this request's lines will
    // end.
    const int before = int(form->monitorLines().size());
    handheld->send(request);
    QVERIFY(QuentorWorld::waitQueued(*form, 1));
    form->Timer2Timer();
    if (!reply.isEmpty()) {
        QVERIFY(handheld->waitForReplies(1));
        QCOMPARE(handheld->replyTexts(), QStringList{reply});
        // The log file reads back as the monitor holds it.
        QCOMPARE(QuentorWorld::logLines(), form->monitorLines());
    } else {
        handheld->listenFor(100);
        QVERIFY(handheld->replies().isEmpty());
    }
    // The first lines, as many as were added, belong to this request.
    QStringList added = form->monitorLines().mid(0, form->monitorLines().size() - before);
    for (QString &l : added)
        if (l.startsWith(kNow))
            l = l.mid(kNow.size());
    QCOMPARE(added, lines);
    answersOn();
}

void TestQuentorBadInput::hostileArguments_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    QTest::newRow("quote in a code") << "1|T1|cod|1002'" << "cod=0";
    QTest::newRow("always-true condition") << "1|T1|cod|' OR '1'='1" << "cod=0";
    QTest::newRow("statement in a long code") << "1|T1|cod|1'); DELETE FROM pricelist; --" << "cod=0";
    QTest::newRow("percent signs") << "1|T1|cod|%%%%%%%%%%%%%" << "cod=0";
    QTest::newRow("underscores") << "1|T1|cod|_____________" << "cod=0";
    QTest::newRow("items with SQL") << "1|T1|doc|1002'); DROP TABLE RezData; --1;" << "doc=создан документ в Velmo Dovlen №";
    QTest::newRow("count with SQL") << "1|T1|doc|1002-1); DELETE FROM Rezerv; --;" << "doc=0";
    QTest::newRow("wildcard items") << "1|T1|doc|%-1;_-1;" << "doc=создан документ в Velmo Dovlen №";
}

void TestQuentorBadInput::hostileArguments()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    // The data is Unicode text and goes out as Windows-1251 bytes.
    handheld->send(req(cp1251::encode(request)));
    QVERIFY(QuentorWorld::waitQueued(*form, 1));
    form->Timer2Timer();
    QVERIFY(handheld->waitForReplies(1));
    QVERIFY2(handheld->replyTexts().first().startsWith(reply), qPrintable(handheld->replyTexts().first()));
    // No row matches a quoted, wildcard or statement-bearing code, so no line goes in, and the
    // tables named in the statements still answer.
    QVERIFY(station::rows(st0, QStringLiteral("RezData")).isEmpty());
    // A doc request leaves one order header even when its items fail, as with count with SQL; a
    // cod request writes none.
    QCOMPARE(station::rows(st0, QStringLiteral("Rezerv")).size(), request.contains(QLatin1String("|doc|")) ? 1 : 0);
    answersOn();
}

void TestQuentorBadInput::flood()
{
    // 100,000 datagrams as fast as a sender can go, from another thread,
    // while the dispatcher's own timer runs: one in a thousand a registered
    // request, the rest junk, unregistered names and other commands.
    constexpr int kDatagrams = 100000;
    // The dispatcher's own timer ticks every 100 ms during the flood, so entries are handled while
    // datagrams keep arriving.
    form->Timer2->setInterval(100);
    form->Timer2->start();
    std::atomic<bool> done{false};
    std::atomic<int> answerable{0};
    // Plain sockets on a thread of its own send without the Qt event loop, which the main thread
    // keeps turning.
    std::thread sender([&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(terminal::kServerPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QRandomGenerator rng(7);
        for (int i = 0; i < kDatagrams; ++i) {
            QByteArray d;
            // Every thousandth datagram, i = 0, 1000, … 99000, is the one answerable request: 100
            // in all.
            if (i % 1000 == 0) {
                d = req("1|T1|cod|1002");
                answerable.fetch_add(1);
            } else if (i % 3 == 0) {
                d = req("1|Nobody|cod|1002");
            } else if (i % 3 == 1) {
                d = req("1|T1|zzz|1002");
            } else {
                d = randomBytes(rng, rng.bounded(1, 64));
            }
            ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            // Yields every 500 datagrams so the receiving side gets the processor now and then.
            if (i % 500 == 0)
                std::this_thread::yield();
        }
        ::close(fd);
        done = true;
    });
    // The event loop keeps turning while the sender works, so the listener reads and the timer
    // fires.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sender.join();
    // What is still in the socket is read, then every entry is handled.
    handheld->listenFor(200);
    form->Timer2->stop();
    tickUntilEmpty();
    // Replies to the last entries handled are gathered before counting.
    handheld->listenFor(200);

    // Every answered request shows in the monitor and reached the terminal.
    int answered = 0;
    for (const QString &line : form->monitorLines())
        if (line.contains(QStringLiteral(" output: 127.0.0.1:") + kMilk))
            ++answered;
    // UDP may drop datagrams in a flood, so up to 100 may go unanswered, never more answered than
    // sent.
    QVERIFY(answered <= answerable.load());
    QCOMPARE(int(handheld->replies().size()), answered);
    // Neither unregistered names nor unknown commands nor junk drew a reply: every reply is the
    // milk line.
    for (const QString &text : handheld->replyTexts())
        QCOMPARE(text, kMilk);
    qInfo("flood: %d datagrams sent, %d answerable, %d answered", kDatagrams, answerable.load(), answered);
    answersOn();
}

QTEST_MAIN(TestQuentorBadInput)
#include "tst_quentorbadinput.moc"
