// A benchmark of the dispatcher, not a test: 1,000 "cod" requests queued
// before one tick, with a monitor of 100,000 lines, once with "log" on (the
// whole monitor rewritten after every answered request) and once with it off.
// It prints the tick's time, the cost per request and its ratio to one bound
// SQLite look-up plus one send. Run it inside the namespace:
//   scripts/netns-run build/bin/bench_quentor

#include "AdoDb.h"
#include "QuentorWorld.h"
#include "TForm1.h"
#include "UdpClient.h"
#include "Workstation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kRequests = 1000;
constexpr int kCatalogue = 5000;
constexpr int kMonitorLines = 100000;

void writeMonitor(int lines)
{
    QFile f(QuentorWorld::logFile());
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write the log file");
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "14.03.2024 10:00:00 input: 127.0.0.1|1|T1|cod|" + QByteArray::number(1000 + i % kCatalogue) + "\r\n";
    f.write(text);
}

struct Run {
    double tickMs = 0;
    int replies = 0;
    int monitor = 0;
};

Run dispatch(QuentorWorld &w, bool logOn)
{
    w.set(QStringLiteral("log"), logOn ? 1 : 0);
    writeMonitor(kMonitorLines - 1); // "start" makes it 100,000
    auto form = w.started();
    terminal::HandheldTerminal handheld;
    for (int i = 0; i < kRequests; ++i) {
        handheld.ask(QStringLiteral("T1"), QStringLiteral("cod"), QString::number(1000 + (i * 7) % kCatalogue));
        if (i % 100 == 99 && !QuentorWorld::waitQueued(*form, i + 1))
            qFatal("requests were lost before the tick");
    }
    Run run;
    QElapsedTimer timer;
    timer.start();
    form->Timer2Timer();
    run.tickMs = timer.nsecsElapsed() / 1e6;
    handheld.listenFor(300);
    run.replies = int(handheld.replies().size());
    run.monitor = int(form->monitorLines().size());
    return run;
}

// One bound look-up in the same database and one datagram of a reply's size.
double baselineMs(const QString &folder)
{
    ado::Connection connection;
    connection.setConnectionString(WorkstationDbConnection(folder + QLatin1Char('\\'), kDefaultDbPassword));
    connection.open();
    ado::Query query(connection);
    UdpClient client;
    terminal::HandheldTerminal handheld;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRequests; ++i) {
        query.setSql(QStringLiteral("SELECT name, price FROM pricelist WHERE cod = ?"));
        query.addParameter(QString::number(1000 + (i * 7) % kCatalogue));
        query.open();
        const QString text = query.value(QStringLiteral("name")).toString() + QStringLiteral("|10|0|");
        client.send(QStringLiteral("127.0.0.1"), terminal::kReplyPort, text.toUtf8());
    }
    return timer.nsecsElapsed() / 1e6 / kRequests;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    requireIsolatedNetwork();
    QuentorWorld w;
    QList<station::Goods> catalogue;
    for (int i = 0; i < kCatalogue; ++i)
        catalogue << goods(QString::number(1000 + i), QStringLiteral("Товар №%1, штучный").arg(i), 10 + i % 97 * 0.25,
                           QStringLiteral("46%1").arg(10000000000LL + i));
    const QString st0 = w.station(QStringLiteral("st0"), catalogue);
    w.set(QStringLiteral("1С"), 1);
    w.set(QStringLiteral("Папка0"), st0);
    w.setTerminal(0, {QStringLiteral("T1"), QStringLiteral("W1"), st0});

    const double base = baselineMs(st0);
    std::printf("Quentor dispatcher: %d \"cod\" requests in one tick, catalogue of %d rows, monitor of %d lines\n",
                kRequests, kCatalogue, kMonitorLines);
    std::printf("baseline: one bound SQLite look-up + one send: %.3f ms\n", base);
    for (bool logOn : {true, false}) {
        const Run run = dispatch(w, logOn);
        const double per = run.tickMs / kRequests;
        std::printf("log %-3s: tick %.0f ms, %.3f ms per request (%.1f x baseline), %d replies received, "
                    "monitor %d lines\n",
                    logOn ? "on" : "off", run.tickMs, per, per / base, run.replies, run.monitor);
    }
    return 0;
}
