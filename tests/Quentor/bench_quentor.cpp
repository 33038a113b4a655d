// A benchmark of the dispatcher, not a test: 1,000 "cod" requests queued
// before one tick, with a monitor of 100,000 lines, once with "log" on (the
// whole monitor rewritten after every answered request) and once with it off.
// It prints the tick's time, the cost per request and its ratio to one bound
// SQLite look-up plus one send. Then orders: one of 1,000 lines on the build
// folder's disk beside the same order on tmpfs (/dev/shm), and one order
// against 50,000 stored order lines with an hour of document codes taken.
// Run it inside the namespace:
//   QT_QPA_PLATFORM=offscreen scripts/netns-run build/bin/bench_quentor

#include "AdoDb.h"
#include "QuentorWorld.h"
#include "TForm1.h"
#include "UdpClient.h"
#include "Workstation.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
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

constexpr int kOrderLines = 1000;
constexpr int kStoredLines = 50000;
constexpr int kTakenSeconds = 3600;

QList<station::Goods> catalogueOf(int rows)
{
    QList<station::Goods> catalogue;
    for (int i = 0; i < rows; ++i)
        catalogue << goods(QString::number(1000 + i), QStringLiteral("Товар №%1, штучный").arg(i), 10 + i % 97 * 0.25,
                           QStringLiteral("46%1").arg(10000000000LL + i));
    return catalogue;
}

QString orderOf(int lines)
{
    QString items;
    for (int i = 0; i < lines; ++i)
        items += QStringLiteral("%1-%2;").arg(1000 + (i * 7) % kCatalogue).arg(1 + i % 3);
    return items;
}

// One order written by SetDocDb into a fresh workstation folder under base.
double orderMs(QuentorWorld &w, const QString &base, int lines)
{
    QTemporaryDir dir(base + QStringLiteral("/bench_quentor-XXXXXX"));
    if (!dir.isValid())
        qFatal("cannot make a folder under %s", qPrintable(base));
    station::createFolder(dir.path());
    station::addGoods(dir.path(), catalogueOf(kCatalogue));
    w.set(QStringLiteral("Папка0"), dir.path());
    auto form = w.started();
    const QString items = orderOf(lines);
    QElapsedTimer timer;
    timer.start();
    const QString kod = form->SetDocDb(dir.path(), QStringLiteral("00001"), items, QStringLiteral("T1"), QStringLiteral("u"));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (kod.isEmpty() || station::rows(dir.path(), QStringLiteral("RezData")).size() != lines)
        qFatal("the order was not written");
    return ms;
}

// Stored orders: kStoredLines lines in kTakenSeconds orders whose codes take
// the hour that follows the clock.
void fillOrders(const QString &folder, const QTime &from)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder + QStringLiteral("/velmo.mdb"));
        if (!db.open())
            qFatal("cannot open the workstation database");
        db.transaction();
        QSqlQuery header(db);
        header.prepare(QStringLiteral("INSERT INTO Rezerv (kod, operator, Summa, karta) VALUES (?, 'x', '1', '')"));
        QSqlQuery line(db);
        line.prepare(QStringLiteral("INSERT INTO RezData (kod, cod, name, price, counts, bar, otdel, nmKKM, tip, dop) "
                                    "VALUES (?, '1000', 'x', 1, 1, '', 1, '1', 0, '')"));
        for (int s = 0; s < kTakenSeconds; ++s) {
            const QString kod = QStringLiteral("83") + from.addSecs(s).toString(QStringLiteral("HHmmss"));
            header.addBindValue(kod);
            header.exec();
            for (int n = s * kStoredLines / kTakenSeconds; n < (s + 1) * kStoredLines / kTakenSeconds; ++n) {
                line.addBindValue(kod);
                line.exec();
            }
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(name);
}

double orderAgainstStoredMs(QuentorWorld &w)
{
    const QString folder = w.station(QStringLiteral("stored"), catalogueOf(kCatalogue));
    const QTime now = seams::now().time();
    fillOrders(folder, now);
    w.set(QStringLiteral("Папка0"), folder);
    auto form = w.started();
    QElapsedTimer timer;
    timer.start();
    const QString kod = form->SetDocDb(folder, QStringLiteral("00001"), QStringLiteral("1000-1;"), QStringLiteral("T1"),
                                       QStringLiteral("u"));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (kod != QStringLiteral("83") + now.addSecs(kTakenSeconds).toString(QStringLiteral("HHmmss")))
        qFatal("unexpected document code %s", qPrintable(kod));
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    requireIsolatedNetwork();
    QuentorWorld w;
    const QString st0 = w.station(QStringLiteral("st0"), catalogueOf(kCatalogue));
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

    // The document codes follow the regional long time format.
    w.env.setNow(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7)));
    w.set(QStringLiteral("log"), 0);
    const double onDisk = orderMs(w, QCoreApplication::applicationDirPath(), kOrderLines);
    const double onTmpfs = orderMs(w, QStringLiteral("/dev/shm"), kOrderLines);
    std::printf("order of %d lines: %.0f ms on the build folder's disk, %.0f ms on tmpfs (%.1f x)\n", kOrderLines,
                onDisk, onTmpfs, onDisk / onTmpfs);
    std::printf("order of one line against %d stored lines, the next %d codes taken: %.1f ms\n", kStoredLines,
                kTakenSeconds, orderAgainstStoredMs(w));
    return 0;
}
