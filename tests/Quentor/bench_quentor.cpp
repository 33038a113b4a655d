// A benchmark of the terminal server, not a test. Each part prints the real
// path and a floor written straight on the SQLite C API with the same
// durability, over several pairs run side by side (min / median / max):
//
// - the dispatcher: 1,000 "cod" requests queued before one tick, with a
//   monitor of 100,000 lines, "log" on and off, against one bound look-up
//   plus one send;
// - an order of 1,000 lines (SetDocDb) against the same inserts in one
//   transaction plus one keyed look-up per line;
// - the "cod" look-up (GetGoodsDb) in a catalogue of 100,000 rows, by code
//   and by barcode, against a full scan with SQLite's own case-blind compare
//   (the least a look-up without any index or cache must do) and against one
//   keyed row read (the least any look-up must do);
// - one order against 50,000 stored order lines with an hour of codes taken.
//
// "--big" adds the look-ups in a catalogue of 1,000,000 rows and a tick of
// ten queued requests there; it takes a while, so it is left out by default.
// Run it inside the namespace:
//   QT_QPA_PLATFORM=offscreen scripts/netns-run build/bin/bench_quentor [--big]

#include "AdoDb.h"
#include "QuentorWorld.h"
#include "TForm1.h"
#include "UdpClient.h"
#include "Workstation.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

// Sizes shared by the dispatcher and order parts; the look-up part passes its own catalogue sizes.
constexpr int kRequests = 1000;
constexpr int kCatalogue = 5000;
constexpr int kMonitorLines = 100000;

struct Spread {
    double min = 0, median = 0, max = 0;
};

// Sorts its own copy and takes the element at size / 2 as the median, the upper middle for an even
// count: of 8 values, index 4. No values give all zeros.
Spread spreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    return {v.front(), v[v.size() / 2], v.back()};
}

// The label is padded to 52 columns so the three figures line up across all parts.
void printSpread(const char *label, const Spread &s, const char *unit = "ms")
{
    std::printf("  %-52s min %9.3f  median %9.3f  max %9.3f %s\n", label, s.min, s.median, s.max, unit);
}

double msSince(const QElapsedTimer &t)
{
    // Nanoseconds over 1e6, so sub-millisecond times keep their fraction: 1,234,567 ns gives
    // 1.234567 ms.
    return t.nsecsElapsed() / 1e6;
}

// --- the SQLite C API, for the floors and the big fixtures ---

struct Sqlite {
    // Opens read-write without the create flag, so velmo.mdb must already exist in the folder. A
    // failure to open, prepare or exec ends the run through qFatal.
    explicit Sqlite(const QString &file)
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(file));
    }
    ~Sqlite() { sqlite3_close_v2(db); }
    sqlite3_stmt *prepare(const char *sql) const
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            qFatal("cannot prepare %s: %s", sql, sqlite3_errmsg(db));
        return s;
    }
    void exec(const char *sql) const
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("cannot run %s: %s", sql, sqlite3_errmsg(db));
    }
    sqlite3 *db = nullptr;
};

QString codeOf(int i)
{
    // Codes start at 1000: row 5 has the code "1005".
    return QString::number(1000 + i);
}

QString barOf(int i)
{
    // "46" is put before 10000000000 + i, giving 13 characters: row 5 gives "4610000000005".
    return QStringLiteral("46%1").arg(10000000000LL + i);
}

// A catalogue of rows goods written in one transaction.
void fillCatalogue(const QString &folder, int rows)
{
    Sqlite s(folder + QStringLiteral("/velmo.mdb"));
    // All inserts share one transaction, so 100,000 rows cost one commit instead of one commit per
    // row.
    s.exec("BEGIN");
    sqlite3_stmt *ins = s.prepare("INSERT INTO pricelist (cod, bar, name, price, otdel, tip) VALUES (?,?,?,?,1,0)");
    for (int i = 0; i < rows; ++i) {
        const QByteArray cod = codeOf(i).toUtf8();
        const QByteArray bar = barOf(i).toUtf8();
        const QByteArray name = QStringLiteral("Товар №%1, штучный").arg(i).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, since the byte arrays are destroyed at the
        // end of each pass.
        sqlite3_bind_text(ins, 1, cod.constData(), int(cod.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, bar.constData(), int(bar.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        // Prices cycle through 97 steps of 0.25 from 10: row 100 gives 10 + 3 * 0.25 = 10.75.
        sqlite3_bind_double(ins, 4, 10 + i % 97 * 0.25);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    s.exec("COMMIT");
}

QString newStation(const QString &base, int rows)
{
    // Each call makes a new UUID-named folder, so the real and floor stations of one part never
    // share a database.
    const QString folder = base + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    station::createFolder(folder);
    fillCatalogue(folder, rows);
    return folder;
}

// --- the dispatcher ---

void writeMonitor(int lines)
{
    QFile f(QuentorWorld::logFile());
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write the log file");
    QByteArray text;
    // The whole text is built in memory and written in one call. The codes cycle through the
    // catalogue's codes, 1000 to 5999.
    for (int i = 0; i < lines; ++i)
        text += "14.03.2024 10:00:00 input: 127.0.0.1|1|T1|cod|" + QByteArray::number(1000 + i % kCatalogue) + "\r\n";
    f.write(text);
}

// What one dispatcher run reports: the tick's time, the replies the handheld heard, and the
// monitor lines the form holds afterwards.
struct Run {
    double tickMs = 0;
    int replies = 0;
    int monitor = 0;
};

Run dispatch(QuentorWorld &w, bool logOn, int requests, int catalogue)
{
    w.set(QStringLiteral("log"), logOn ? 1 : 0);
    writeMonitor(kMonitorLines - 1); // "start" makes it 100,000
    auto form = w.started();
    terminal::HandheldTerminal handheld;
    // Request i asks for code (i * 7919) % catalogue: i = 1 gives row 2919, code "3919". After
    // every 100th request and after the last, the run waits until the form has queued that many,
    // so the tick finds them all waiting. If the queue is still short after 5 s, the run stops.
    for (int i = 0; i < requests; ++i) {
        handheld.ask(QStringLiteral("T1"), QStringLiteral("cod"), codeOf((i * 7919) % catalogue));
        if ((i % 100 == 99 || i == requests - 1) && !QuentorWorld::waitQueued(*form, i + 1))
            qFatal("requests were lost before the tick");
    }
    Run run;
    QElapsedTimer timer;
    // Only Timer2Timer is timed, the one tick that answers the whole queue. Replies are then
    // gathered for 300 ms outside the timing.
    timer.start();
    form->Timer2Timer();
    run.tickMs = msSince(timer);
    handheld.listenFor(300);
    run.replies = int(handheld.replies().size());
    run.monitor = int(form->monitorLines().size());
    return run;
}

// One bound look-up in the same database and one datagram of a reply's size.
double baselineMs(const QString &folder)
{
    // The baseline opens its own connection to the same workstation database, with a
    // backslash-terminated path and the default password.
    ado::Connection connection;
    connection.setConnectionString(WorkstationDbConnection(folder + QLatin1Char('\\'), kDefaultDbPassword));
    connection.open();
    ado::Query query(connection);
    UdpClient client;
    terminal::HandheldTerminal handheld;
    QElapsedTimer timer;
    timer.start();
    // Each of the kRequests passes runs one parameterised query for code (i * 7) % kCatalogue and
    // sends the name plus a fixed tail to the reply port. The result is the mean time per request
    // in ms.
    for (int i = 0; i < kRequests; ++i) {
        query.setSql(QStringLiteral("SELECT name, price FROM pricelist WHERE cod = ?"));
        query.addParameter(codeOf((i * 7) % kCatalogue));
        query.open();
        const QString text = query.value(QStringLiteral("name")).toString() + QStringLiteral("|10|0|");
        client.send(QStringLiteral("127.0.0.1"), terminal::kReplyPort, text.toUtf8());
    }
    return msSince(timer) / kRequests;
}

// --- orders ---

constexpr int kOrderLines = 1000;
constexpr int kOrderPairs = 7;
constexpr int kStoredLines = 50000;
constexpr int kTakenSeconds = 3600;

int orderRow(int line)
{
    return (line * 7) % kCatalogue;
}

QString orderOf(int lines)
{
    QString items;
    for (int i = 0; i < lines; ++i)
        items += QStringLiteral("%1-%2;").arg(codeOf(orderRow(i))).arg(1 + i % 3);
    return items;
}

// The least work of an order: per line one keyed read of its catalogue row
// and one insert, then the header, all in one transaction.
double floorOrderMs(const QString &folder, int lines, int serial)
{
    Sqlite s(folder + QStringLiteral("/velmo.mdb"));
    QElapsedTimer timer;
    timer.start();
    // Reading by rowid takes catalogue row r to have rowid r + 1, matching the order in which
    // fillCatalogue inserted the rows; a missing row ends the run.
    sqlite3_stmt *get = s.prepare("SELECT name, price, bar, otdel, tip FROM pricelist WHERE rowid = ?");
    sqlite3_stmt *line = s.prepare("INSERT INTO RezData (kod, cod, name, price, counts, bar, otdel, nmKKM, tip, dop) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt *header = s.prepare("INSERT INTO Rezerv (kod, operator, Summa, karta) VALUES (?, ?, ?, '')");
    // The floor's document code is "83" followed by 90000 + serial: pair 2 gives "8390002", so
    // each pair gets a header of its own.
    const QByteArray kod = "83" + QByteArray::number(90000 + serial);
    s.exec("BEGIN");
    double total = 0;
    for (int i = 0; i < lines; ++i) {
        sqlite3_bind_int64(get, 1, orderRow(i) + 1);
        if (sqlite3_step(get) != SQLITE_ROW)
            qFatal("the floor's row is missing");
        const QByteArray cod = codeOf(orderRow(i)).toUtf8();
        const double price = sqlite3_column_double(get, 1);
        const double counts = 1 + i % 3;
        sqlite3_bind_text(line, 1, kod.constData(), int(kod.size()), SQLITE_STATIC);
        sqlite3_bind_text(line, 2, cod.constData(), int(cod.size()), SQLITE_TRANSIENT);
        // The name, barcode, department and type are bound straight from the read row before get
        // is reset, since those column values are valid only until then.
        sqlite3_bind_value(line, 3, sqlite3_column_value(get, 0));
        sqlite3_bind_double(line, 4, price);
        sqlite3_bind_double(line, 5, counts);
        sqlite3_bind_value(line, 6, sqlite3_column_value(get, 2));
        sqlite3_bind_value(line, 7, sqlite3_column_value(get, 3));
        sqlite3_bind_text(line, 8, "00001", -1, SQLITE_STATIC);
        sqlite3_bind_value(line, 9, sqlite3_column_value(get, 4));
        sqlite3_bind_text(line, 10, "u", -1, SQLITE_STATIC);
        if (sqlite3_step(line) != SQLITE_DONE)
            qFatal("the floor's insert failed");
        sqlite3_reset(line);
        sqlite3_reset(get);
        // The running total of counts times price goes into the header, formatted with four
        // decimals.
        total += counts * price;
    }
    const QByteArray summa = QByteArray::number(total, 'f', 4);
    sqlite3_bind_text(header, 1, kod.constData(), int(kod.size()), SQLITE_STATIC);
    sqlite3_bind_text(header, 2, "Velmo Terminal №T1", -1, SQLITE_STATIC);
    sqlite3_bind_text(header, 3, summa.constData(), int(summa.size()), SQLITE_STATIC);
    sqlite3_step(header);
    sqlite3_finalize(get);
    sqlite3_finalize(line);
    sqlite3_finalize(header);
    s.exec("COMMIT");
    return msSince(timer);
}

// Times SetDocDb on one fresh station against floorOrderMs on another, both with the same
// catalogue and the same 1,000-line order, then prints both spreads and their ratio.
void orders(QuentorWorld &w, const QString &base, const char *where)
{
    const QString real = newStation(base, kCatalogue);
    const QString floor = newStation(base, kCatalogue);
    w.set(QStringLiteral("Папка0"), real);
    auto form = w.started();
    const QString items = orderOf(kOrderLines);
    std::vector<double> realMs, floorMs, ratios;
    double firstMs = 0;
    // Runs kOrderPairs + 1 orders. The first only warms up and is kept out of the spreads, leaving
    // 7 timed pairs, each a real order followed by a floor order of the same size.
    for (int p = 0; p <= kOrderPairs; ++p) {
        // Each order takes the next second's code.
        w.env.setNow(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7).addSecs(p)));
        QElapsedTimer timer;
        timer.start();
        const QString kod = form->SetDocDb(real, QStringLiteral("00001"), items, QStringLiteral("T1"), QStringLiteral("u"));
        const double ms = msSince(timer);
        if (kod.isEmpty())
            qFatal("the order was not written");
        const double f = floorOrderMs(floor, kOrderLines, p);
        if (p == 0) {
            firstMs = ms; // the first order after start-up reads the catalogue
            continue;
        }
        realMs.push_back(ms);
        floorMs.push_back(f);
        // The ratio is taken within each pair, so a slow moment affects both halves of a pair
        // alike.
        ratios.push_back(ms / f);
    }
    // Every order must have stored all of its lines: 8 orders of 1,000 lines give 8,000 RezData
    // rows, or the run stops.
    if (station::rows(real, QStringLiteral("RezData")).size() != (kOrderPairs + 1) * kOrderLines)
        qFatal("the orders were not written whole");
    std::printf("order of %d lines, %s, catalogue of %d rows, %d pairs (first order after start-up: %.1f ms)\n",
                kOrderLines, where, kCatalogue, kOrderPairs, firstMs);
    printSpread("SetDocDb", spreadOf(realMs));
    printSpread("floor: inserts + keyed read per line, one commit", spreadOf(floorMs));
    const Spread r = spreadOf(ratios);
    std::printf("  ratio real/floor: min %.2f median %.2f max %.2f (goal: median within 2x)\n", r.min, r.median,
                r.max);
    // The form is released first, then both folders are removed, so the next call starts from new
    // stations.
    form.reset();
    QDir(real).removeRecursively();
    QDir(floor).removeRecursively();
}

// Stored orders: kStoredLines lines in kTakenSeconds orders whose codes take
// the hour that follows the clock.
void fillOrders(const QString &folder, const QTime &from)
{
    Sqlite s(folder + QStringLiteral("/velmo.mdb"));
    s.exec("BEGIN");
    sqlite3_stmt *header = s.prepare("INSERT INTO Rezerv (kod, operator, Summa, karta) VALUES (?, 'x', '1', '')");
    sqlite3_stmt *line = s.prepare("INSERT INTO RezData (kod, cod, name, price, counts, bar, otdel, nmKKM, tip, dop) "
                                   "VALUES (?, '1000', 'x', 1, 1, '', 1, '1', 0, '')");
    for (int sec = 0; sec < kTakenSeconds; ++sec) {
        const QByteArray kod = (QStringLiteral("83") + from.addSecs(sec).toString(QStringLiteral("HHmmss"))).toUtf8();
        sqlite3_bind_text(header, 1, kod.constData(), int(kod.size()), SQLITE_TRANSIENT);
        sqlite3_step(header);
        sqlite3_reset(header);
        for (int n = sec * kStoredLines / kTakenSeconds; n < (sec + 1) * kStoredLines / kTakenSeconds; ++n) {
            sqlite3_bind_text(line, 1, kod.constData(), int(kod.size()), SQLITE_TRANSIENT);
            sqlite3_step(line);
            sqlite3_reset(line);
        }
    }
    sqlite3_finalize(header);
    sqlite3_finalize(line);
    s.exec("COMMIT");
}

// Returns the time of one single-line order on a station whose stored orders hold every code from
// the clock's second up to an hour later.
double orderAgainstStoredMs(QuentorWorld &w)
{
    const QString folder = w.station(QStringLiteral("stored"));
    fillCatalogue(folder, kCatalogue);
    // The stored codes begin at the clock's current time, which main sets just before this is
    // called.
    const QTime now = seams::now().time();
    fillOrders(folder, now);
    w.set(QStringLiteral("Папка0"), folder);
    auto form = w.started();
    QElapsedTimer timer;
    timer.start();
    const QString kod = form->SetDocDb(folder, QStringLiteral("00001"), QStringLiteral("1000-1;"), QStringLiteral("T1"),
                                       QStringLiteral("u"));
    const double ms = msSince(timer);
    // With every code of the next hour taken, SetDocDb must return the first free one, the clock
    // plus 3600 s as HHmmss after "83"; any other code stops the run.
    if (kod != QStringLiteral("83") + now.addSecs(kTakenSeconds).toString(QStringLiteral("HHmmss")))
        qFatal("unexpected document code %s", qPrintable(kod));
    return ms;
}

// --- "cod" look-ups ---

// The least a look-up without index or cache must do: one pass over the
// catalogue with SQLite's built-in case-blind compare, which folds only
// ASCII, so it is cheaper than the fold the server needs.
struct ScanFloor {
    // s is declared before the three statements, so it is opened before they are prepared against
    // it. Declaring it later would prepare them on a null handle.
    explicit ScanFloor(const QString &folder)
        : s(folder + QStringLiteral("/velmo.mdb"))
        , byCode(s.prepare("SELECT name, price FROM pricelist WHERE cod = ?1 COLLATE NOCASE"))
        , byBarcode(s.prepare("SELECT name, price FROM pricelist WHERE cod = ?1 COLLATE NOCASE "
                              "OR instr(lower(bar), lower(?1)) > 0"))
        , keyed(s.prepare("SELECT name, price FROM pricelist WHERE rowid = ?"))
    {
    }
    ~ScanFloor()
    {
        sqlite3_finalize(byCode);
        sqlite3_finalize(byBarcode);
        sqlite3_finalize(keyed);
    }
    double scan(const QString &code, bool barcode)
    {
        sqlite3_stmt *st = barcode ? byBarcode : byCode;
        const QByteArray utf8 = code.toUtf8();
        QElapsedTimer t;
        t.start();
        // SQLITE_STATIC is enough because utf8 outlives the step. The time covers the bind, the
        // step and building the reply text, and a code with no match ends the run.
        sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_ROW)
            qFatal("the floor found nothing for %s", qPrintable(code));
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)))
            + QLatin1Char('|') + QString::number(sqlite3_column_double(st, 1));
        sqlite3_reset(st);
        // Adding text.size() * 0.0 leaves the time unchanged but makes the built text part of the
        // returned value.
        return msSince(t) + text.size() * 0.0;
    }
    // One read by rowid; the caller passes row + 1 to match fillCatalogue's insert order.
    double keyedRead(qint64 rowid)
    {
        QElapsedTimer t;
        t.start();
        sqlite3_bind_int64(keyed, 1, rowid);
        if (sqlite3_step(keyed) != SQLITE_ROW)
            qFatal("the keyed floor found nothing");
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(keyed, 0)))
            + QLatin1Char('|') + QString::number(sqlite3_column_double(keyed, 1));
        sqlite3_reset(keyed);
        return msSince(t) + text.size() * 0.0;
    }
    Sqlite s;
    sqlite3_stmt *byCode;
    sqlite3_stmt *byBarcode;
    sqlite3_stmt *keyed;
};

// Builds a station of rows goods (timed) and points folder 0 and terminal 0 at it with logging
// off. It then times GetGoodsDb by code and by barcode against both floors, times one look-up
// after an outside commit, and, if asked, times a tick of ten queued requests.
void lookups(QuentorWorld &w, const QString &base, int rows, int pairs, double goalMs, bool tickOfTen)
{
    QElapsedTimer build;
    build.start();
    const QString folder = newStation(base, rows);
    const double buildMs = msSince(build);
    w.set(QStringLiteral("Папка0"), folder);
    w.setTerminal(0, {QStringLiteral("T1"), QStringLiteral("W1"), folder});
    w.set(QStringLiteral("log"), 0);
    auto form = w.started();
    ScanFloor floor(folder);
    // A fixed seed, so every run looks up the same rows in the same order.
    QRandomGenerator random(4711);

    std::printf("\"cod\" look-up, catalogue of %d rows (made in %.0f ms), %d pairs\n", rows, buildMs, pairs);
    for (bool barcode : {false, true}) {
        std::vector<double> realMs, scanMs, keyedMs;
        double firstMs = 0;
        // Runs pairs + 1 look-ups per kind. The first is kept apart as the start-up cost, and each
        // later one is followed by both floors for the same row.
        for (int p = 0; p <= pairs; ++p) {
            const int row = int(random.bounded(rows));
            const QString code = barcode ? barOf(row) : codeOf(row);
            QElapsedTimer t;
            t.start();
            const QString text = form->GetGoodsDb(folder, code);
            const double ms = msSince(t);
            // The reply must begin with the row's name as fillCatalogue wrote it, so a wrong row
            // ends the run.
            if (!text.startsWith(QStringLiteral("Товар №%1,").arg(row)))
                qFatal("look-up of %s gave %s", qPrintable(code), qPrintable(text));
            if (p == 0) {
                firstMs = ms;
                continue;
            }
            realMs.push_back(ms);
            scanMs.push_back(floor.scan(code, barcode));
            keyedMs.push_back(floor.keyedRead(row + 1));
        }
        std::printf(" by %s (first look-up after start-up: %.1f ms)\n", barcode ? "13-digit barcode" : "code", firstMs);
        const Spread real = spreadOf(realMs);
        printSpread("GetGoodsDb", real);
        printSpread("floor without index or cache: one scan", spreadOf(scanMs));
        printSpread("floor of any look-up: one keyed row read", spreadOf(keyedMs));
        std::printf("  goal: median within %.1f ms: %.3f ms (%.2f of the goal)\n", goalMs, real.median,
                    real.median / goalMs);
    }
    // A sale the cashier program writes changes the database: the next
    // look-up reads the catalogue's codes again.
    {
        // A second connection commits one row into kl, so the form's next look-up meets a database
        // that another connection has changed.
        Sqlite till(folder + QStringLiteral("/velmo.mdb"));
        till.exec("INSERT INTO kl (nmKKM, cod, price, counts) VALUES ('00001', '1000', 10, 1)");
        QElapsedTimer t;
        t.start();
        form->GetGoodsDb(folder, codeOf(int(random.bounded(rows))));
        std::printf(" first look-up after another program's commit (a sale): %.1f ms\n", msSince(t));
    }
    // Ten requests are sent and waited for in the queue, then one tick is timed; replies are
    // awaited for up to 3 s outside the timing.
    if (tickOfTen) {
        terminal::HandheldTerminal handheld;
        for (int i = 0; i < 10; ++i)
            handheld.ask(QStringLiteral("T1"), QStringLiteral("cod"), codeOf(int(random.bounded(rows))));
        if (!QuentorWorld::waitQueued(*form, 10))
            qFatal("requests were lost before the tick");
        QElapsedTimer t;
        t.start();
        form->Timer2Timer();
        const double ms = msSince(t);
        handheld.waitForReplies(10, 3000);
        std::printf(" one tick of 10 queued \"cod\" requests: %.1f ms, %d replies\n", ms,
                    int(handheld.replies().size()));
    }
    form.reset();
    QDir(folder).removeRecursively();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    requireIsolatedNetwork();
    const QStringList args = QCoreApplication::arguments();
    const bool big = args.contains(QStringLiteral("--big"));
    // "--only dispatcher|orders|lookups" runs one part.
    const QString only = args.value(args.indexOf(QStringLiteral("--only")) + 1);
    const auto runs = [&](const char *part) {
        return !args.contains(QStringLiteral("--only")) || only == QLatin1String(part);
    };
    QuentorWorld w;
    // The shared station st0 gets the catalogue and is set as Папка0 and as terminal 0 for the
    // dispatcher part. The orders and look-up parts later point Папка0 at new stations of their
    // own.
    const QString st0 = w.station(QStringLiteral("st0"));
    fillCatalogue(st0, kCatalogue);
    w.set(QStringLiteral("1С"), 1);
    w.set(QStringLiteral("Папка0"), st0);
    w.setTerminal(0, {QStringLiteral("T1"), QStringLiteral("W1"), st0});

    if (runs("dispatcher")) {
    // The baseline is measured once, and each run's time per request is divided by it to give the
    // "x baseline" figure.
    const double base = baselineMs(st0);
    std::printf("dispatcher: %d \"cod\" requests in one tick, catalogue of %d rows, monitor of %d lines\n",
                kRequests, kCatalogue, kMonitorLines);
    std::printf("  baseline: one bound SQLite look-up + one send: %.3f ms\n", base);
    for (bool logOn : {true, false}) {
        const Run run = dispatch(w, logOn, kRequests, kCatalogue);
        const double per = run.tickMs / kRequests;
        std::printf("  log %-3s: tick %.0f ms, %.3f ms per request (%.1f x baseline), %d replies received, "
                    "monitor %d lines\n",
                    logOn ? "on" : "off", run.tickMs, per, per / base, run.replies, run.monitor);
    }
    }

    // The document codes follow the regional long time format.
    w.set(QStringLiteral("log"), 0);
    if (runs("orders")) {
    // The same order part runs once on the build folder's disk and once under /dev/shm, so the two
    // reports show what the disk adds.
    orders(w, QCoreApplication::applicationDirPath(), "on the build folder's disk");
    orders(w, QStringLiteral("/dev/shm"), "on tmpfs");
    // The clock is set again, since orders() left it at its last pair's second.
    w.env.setNow(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7)));
    std::printf("order of one line against %d stored lines, the next %d codes taken: %.1f ms\n", kStoredLines,
                kTakenSeconds, orderAgainstStoredMs(w));
    }
    // "--only" naming another part ends the run here, before the look-ups build their large
    // catalogues.
    if (!runs("lookups"))
        return 0;

    const QString lookupBase = QCoreApplication::applicationDirPath();
    // Uses 100,000 rows, 51 pairs, a goal of 0.5 ms for the median look-up and no tick. The --big
    // run uses 1,000,000 rows, 21 pairs, a 2 ms goal and the tick of ten.
    lookups(w, lookupBase, 100000, 51, 0.5, false);
    if (big)
        lookups(w, lookupBase, 1000000, 21, 2.0, true);
    else
        std::printf("(the catalogue of 1,000,000 rows: run with --big)\n");
    return 0;
}
