// bench_upload [lines] [dates] [pairs]: the trade upload of a workstation's
// sale lines (default 10,000 over 30 dates) through the stand-in 1C 7.7,
// against a floor: the least work any upload must do for the same result,
// written straight on the SQLite C API with prepared statements and the same
// durability. Several pairs run in one process, each on fresh data; the
// figures are min, median and max. The upload runs with the form hidden, as
// every upload after start-up does; beside it the same upload with the splash
// shown (the first upload, at start-up) and the bare database work of the
// upload's statements through the project's own database layer, as before.
// Then the same lines over 300 dates, and a tenth of them over 30 dates (as
// many lines per date), to show whether the time per line stays when the
// lines and dates grow.
#include "UploadWorld.h"

#include "AdoDb.h"
#include "SalesLines.h"
#include "Workstation.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// Sale lines cycle through kUnits codes. fillCatalogues adds one goods element per code.
constexpr int kUnits = 100; // goods codes 1000 ... 1099

// Sets every line of the folder's velmo.mdb back to not uploaded, so the same lines can be
// uploaded again. The inner block closes the handle before the connection is removed.
void resetMarks(const QString &folder)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reset"));
        db.setDatabaseName(folder + QStringLiteral("/velmo.mdb"));
        db.open();
        QSqlQuery(db).exec(QStringLiteral("UPDATE kl SET \"Выгружен\"=0"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reset"));
}

// The statements of one upload through the project's database layer,
// without 1C, the tray or the message loop.
qint64 bareStatements(const QString &windowsFolder, int *marked)
{
    // The time includes opening the connection. Records are addressed from 1 to recordCount, for
    // both the dates and the lines.
    QElapsedTimer t;
    t.start();
    ado::Connection connection;
    ado::Query dates(connection);
    ado::Query lines(connection);
    ado::Command mark(connection);
    connection.setConnectionString(WorkstationDbConnection(windowsFolder, kDefaultDbPassword));
    connection.open();
    dates.setSql(sales::datesSql());
    dates.open();
    *marked = 0;
    for (int d = 1; d <= dates.recordCount(); ++d) {
        dates.moveTo(d);
        sales::openLines(lines, sales::Columns::Upload77, QString(), sales::dateText(dates.field(QStringLiteral("DataCh"))));
        QList<qint64> numbers;
        for (int j = 1; j <= lines.recordCount(); ++j) {
            lines.moveTo(j);
            numbers << lines.field(QStringLiteral("№")).toInt();
        }
        // Each date's numbers are marked and committed under their own write lock. The count adds
        // up how many numbers markAndCommit returns.
        sales::WriteLock lock(connection, {});
        *marked += int(lock.markAndCommit(mark, numbers).size());
    }
    connection.close();
    return t.nsecsElapsed();
}

// --- the floor

[[noreturn]] void die(sqlite3 *db, const char *what)
{
    // Exits with code 2, so a failing floor never gives a figure.
    std::fprintf(stderr, "floor: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no database");
    std::exit(2);
}

sqlite3 *openFile(const QString &file)
{
    sqlite3 *db = nullptr;
    // The file is opened read-write without create, so a missing file ends in die. A lock held by
    // another connection is waited on for up to 2000 ms before a statement fails.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die(db, "open");
    sqlite3_busy_timeout(db, 2000);
    return db;
}

sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        die(db, sql);
    return st;
}

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        die(db, sql);
}

// Ids of the catalogue elements that the floor writes as references. nextId is the id given to the
// next document record and rises by one per document.
struct Refs {
    int firm = 0, store = 0, till = 0, currency = 0;
    QHash<QByteArray, int> goods; // code -> element id
    int nextId = 0;
};

void appendNumber(std::string &out, double v)
{
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Appends {"ref":"<catalogue>","id":<id>}, for example {"ref":"Справочник.Валюты","id":4}.
void appendRef(std::string &out, const char *catalogue, int id)
{
    out += "{\"ref\":\"";
    out += catalogue;
    out += "\",\"id\":";
    out += std::to_string(id);
    out += '}';
}

struct Line {
    std::string cod;
    double price, counts, discount;
    sqlite3_int64 number;
};

// The least work of an upload: the dates, the pending lines read once and
// grouped by date, per date one document record of the stand-in's form
// written as its store writes it (one row, no disk sync), then the date's
// marks in one transaction, each statement prepared once.
qint64 floorUpload(const QString &stationFile, const QString &infobaseFile, Refs refs, int *marked, int *documents)
{
    QElapsedTimer t;
    t.start();
    sqlite3 *kl = openFile(stationFile);
    sqlite3 *ib = openFile(infobaseFile);
    exec(ib, "PRAGMA synchronous=OFF");

    // Only lines that are not returns and not yet uploaded are read. The dates come out in
    // ascending order, while the pending lines are read once, in any order, and grouped by their
    // DataCh text.
    sqlite3_stmt *dates = prepare(kl, "SELECT DISTINCT DataCh FROM kl WHERE \"Возврат\"=0 AND \"Выгружен\"=0 ORDER BY DataCh");
    sqlite3_stmt *pending = prepare(kl, "SELECT DataCh, cod, price, counts, \"№\", discount FROM kl "
                                        "WHERE \"Возврат\"=0 AND \"Выгружен\"=0");
    sqlite3_stmt *mark = prepare(kl, "UPDATE kl SET \"Выгружен\"=1 WHERE \"№\"=?");
    sqlite3_stmt *store = prepare(ib, "INSERT OR REPLACE INTO documents(id, record) VALUES(?, ?)");

    std::vector<std::string> days;
    while (sqlite3_step(dates) == SQLITE_ROW)
        days.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(dates, 0)));
    QHash<QByteArray, std::vector<Line>> byDay;
    while (sqlite3_step(pending) == SQLITE_ROW) {
        const QByteArray day(reinterpret_cast<const char *>(sqlite3_column_text(pending, 0)));
        byDay[day].push_back({reinterpret_cast<const char *>(sqlite3_column_text(pending, 1)),
                              sqlite3_column_double(pending, 2), sqlite3_column_double(pending, 3),
                              sqlite3_column_double(pending, 5), sqlite3_column_int64(pending, 4)});
    }

    *marked = 0;
    *documents = 0;
    std::string record;
    for (const std::string &day : days) {
        // A date with no pending line writes no document and marks nothing.
        const std::vector<Line> &lines = byDay[QByteArray::fromStdString(day)];
        if (lines.empty())
            continue;
        record.clear();
        record += "{\"kind\":\"Документ.ОтчетККМ\",\"date\":\"";
        // The first ten characters of DataCh are taken as the date part, and the document is dated
        // at midnight of that day.
        record += day.substr(0, 10) + "T00:00:00";
        // Header keys and row keys are written in alphabetical order.
        record += "\",\"header\":{\"Валюта\":";
        appendRef(record, "Справочник.Валюты", refs.currency);
        record += ",\"Касса\":";
        appendRef(record, "Справочник.Кассы", refs.till);
        record += ",\"Курс\":1,\"Склад\":";
        appendRef(record, "Справочник.Склады", refs.store);
        record += ",\"Фирма\":";
        appendRef(record, "Справочник.Фирмы", refs.firm);
        record += "},\"rows\":[";
        for (size_t j = 0; j < lines.size(); ++j) {
            const Line &l = lines[j];
            if (j)
                record += ',';
            record += "{\"Единица\":\"шт\",\"Количество\":";
            appendNumber(record, l.counts);
            record += ",\"Коэффициент\":1,\"Номенклатура\":";
            // A code missing from refs.goods gets reference id 0.
            appendRef(record, "Справочник.Номенклатура", refs.goods.value(QByteArray::fromStdString(l.cod)));
            record += ",\"Сумма\":";
            // The sum is price times count less the discount percent: price 12, count 2 and
            // discount 5 give 24 − 1.2 = 22.8.
            appendNumber(record, l.price * l.counts - l.price * l.counts * l.discount / 100);
            record += ",\"Цена\":";
            appendNumber(record, l.price);
            record += '}';
        }
        record += "],\"markedForDeletion\":false,\"posted\":false}";
        sqlite3_bind_int64(store, 1, refs.nextId++);
        // SQLITE_STATIC means record must stay unchanged until the step below. The statement is
        // reset before the next date rebuilds record.
        sqlite3_bind_text(store, 2, record.data(), int(record.size()), SQLITE_STATIC);
        if (sqlite3_step(store) != SQLITE_DONE)
            die(ib, "document");
        sqlite3_reset(store);
        ++*documents;

        // Each date's marks go into a single transaction, committed after its document is stored.
        // The station database keeps its default sync, unlike the infobase.
        exec(kl, "BEGIN IMMEDIATE");
        for (const Line &l : lines) {
            sqlite3_bind_int64(mark, 1, l.number);
            if (sqlite3_step(mark) != SQLITE_DONE)
                die(kl, "mark");
            sqlite3_reset(mark);
        }
        exec(kl, "COMMIT");
        *marked += int(lines.size());
    }
    for (sqlite3_stmt *st : {dates, pending, mark, store})
        sqlite3_finalize(st);
    sqlite3_close(kl);
    sqlite3_close(ib);
    return t.nsecsElapsed();
}

qint64 documentBytes(const QString &infobaseFile)
{
    sqlite3 *db = openFile(infobaseFile);
    // total() gives 0.0 rather than NULL for an empty table. Casting to BLOB makes length count
    // bytes rather than characters, so two-byte Cyrillic counts twice.
    sqlite3_stmt *st = prepare(db, "SELECT total(length(CAST(record AS BLOB))) FROM documents");
    const qint64 bytes = sqlite3_step(st) == SQLITE_ROW ? qint64(sqlite3_column_double(st, 0)) : 0;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return bytes;
}

// --- one pair

void fillCatalogues(onec::Infobase &ib, Refs *refs)
{
    auto one = [&](const char *kind, const QString &code) {
        return ib.addElement(QString::fromUtf8(kind), {{QStringLiteral("Код"), code}}).id;
    };
    refs->firm = one("Справочник.Фирмы", QStringLiteral("00001"));
    refs->store = one("Справочник.Склады", QStringLiteral("00001"));
    refs->till = one("Справочник.Кассы", QStringLiteral("00001"));
    refs->currency = one("Справочник.Валюты", QStringLiteral("810"));
    for (int k = 0; k < kUnits; ++k) {
        const QString code = QString::number(1000 + k);
        refs->goods.insert(code.toUtf8(),
                           ib.addElement(QStringLiteral("Справочник.Номенклатура"),
                                         {{QStringLiteral("Код"), code}, {QStringLiteral("БазоваяЕдиница"), QStringLiteral("шт")}})
                               .id);
    }
    // Document ids start just after the goods element with code "1099", the last of the kUnits
    // codes added.
    refs->nextId = refs->goods.value("1099") + 1;
}

// shown and bare stay −1 unless runPair was asked for the extra measurements.
struct Pair {
    double upload = 0;
    double floor = 0;
    double shown = -1; // the same upload with the form shown
    double bare = -1;
    qint64 uploadBytes = 0;
    qint64 floorBytes = 0;
    bool ok = false;
};

// Line j falls on day j % dateCount from 2010-03-01. Its code is 1000 + j % kUnits, its price 10 +
// j % 7 and its count 1 + j % 3, and every fourth line has a 5% discount. For example, j = 4 gives
// day +4, code 1004, price 14, count 2 and discount 5.
QList<station::SaleLine> saleLines(int lineCount, int dateCount)
{
    QList<station::SaleLine> lines;
    lines.reserve(lineCount);
    for (int j = 0; j < lineCount; ++j)
        lines << UploadWorld::line(QDate(2010, 3, 1).addDays(j % dateCount), QString::number(1000 + j % kUnits),
                                   10 + j % 7, 1 + j % 3, j % 4 == 0 ? 5 : 0);
    return lines;
}

// One upload of the lines into a new world; the form is shown as at
// start-up (the splash) or hidden as for every later upload.
double upload(const QList<station::SaleLine> &lines, bool shown, int *uploaded, int *documents, Refs *refs,
              std::unique_ptr<UploadWorld> *keep = nullptr)
{
    // Each call builds a fresh world with its own folders. The catalogue ids go to the caller's
    // refs when one is given, and to a local otherwise.
    auto w = std::make_unique<UploadWorld>(0);
    w->addStation(0);
    Refs own;
    fillCatalogues(w->infobase, refs ? refs : &own);
    w->set(QStringLiteral("log"), 0);
    // As the scheduler finds it: settings written long before. A settings
    // file written within the last moments is read again at every row.
    {
        // The file is opened read-write because setFileTime needs an open file. If this fails,
        // only a note is printed and the run goes on.
        QFile settings(w->settings.fileName());
        if (!settings.open(QIODevice::ReadWrite)
            || !settings.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime))
            std::printf("the settings file could not be dated back\n");
    }
    station::addSales(w->stationFolder(0), lines);
    if (shown)
        w->form->show();
    else
        w->form->hide();
    // Events are processed before the timer starts, so showing or hiding the form costs nothing
    // inside the timed GetKL.
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    w->form->GetKL();
    const double seconds = t.nsecsElapsed() / 1e9;
    *uploaded = int(w->marked(0).size());
    *documents = int(w->infobase.documents(QStringLiteral("Документ.ОтчетККМ")).size());
    // Handing the world over lets runPair reuse its folders and infobase after timing.
    if (keep)
        *keep = std::move(w);
    return seconds;
}

// The floor gets its own station folder with the same lines and its own infobase. That infobase is
// filled with the same catalogues in the same order, and the world's refs are written into it.
Pair runPair(int lineCount, int dateCount, bool withMore)
{
    Pair p;
    const QList<station::SaleLine> lines = saleLines(lineCount, dateCount);
    std::unique_ptr<UploadWorld> w;
    Refs refs;
    int uploaded = 0;
    int documents = 0;
    p.upload = upload(lines, false, &uploaded, &documents, &refs, &w);

    const QString floorStation = w->env.makeFolder(QStringLiteral("floor-station"));
    station::createFolder(floorStation);
    station::addSales(floorStation, lines);
    const QString floorInfobase = w->env.makeFolder(QStringLiteral("floor-infobase"));
    {
        onec::Infobase ib = onec::Infobase::create(floorInfobase, onec::Configuration::Trade);
        Refs same;
        fillCatalogues(ib, &same);
    }
    int floorMarked = 0;
    int floorDocuments = 0;
    p.floor = floorUpload(floorStation + QStringLiteral("/velmo.mdb"), floorInfobase + QStringLiteral("/infobase.db"),
                          refs, &floorMarked, &floorDocuments)
        / 1e9;
    p.uploadBytes = documentBytes(w->infobaseDir + QStringLiteral("/infobase.db"));
    p.floorBytes = documentBytes(floorInfobase + QStringLiteral("/infobase.db"));

    // These defaults hold the expected values, so the ok check still passes when withMore skips
    // the bare and shown runs.
    int bareMarked = lineCount;
    int shownUploaded = lineCount;
    int shownDocuments = dateCount;
    if (withMore) {
        // The upload marked every line, so the marks are cleared before the bare statements go
        // over the same folder. The world is then dropped before the shown upload builds a new
        // one.
        resetMarks(w->stationFolder(0));
        p.bare = bareStatements(w->form->StationFolder(0), &bareMarked) / 1e9;
        w.reset();
        p.shown = upload(lines, true, &shownUploaded, &shownDocuments, nullptr);
    }
    // Every line must be marked and there must be one document per date. This is only possible
    // when lineCount is at least dateCount, so that each date has a line.
    p.ok = uploaded == lineCount && documents == dateCount && floorMarked == lineCount && floorDocuments == dateCount
        && bareMarked == lineCount && shownUploaded == lineCount && shownDocuments == dateCount;
    if (!p.ok)
        std::printf("FAILED: %d lines over %d dates: upload marked %d into %d documents, floor %d into %d, bare %d, "
                    "with the form shown %d into %d\n",
                    lineCount, dateCount, uploaded, documents, floorMarked, floorDocuments, bareMarked, shownUploaded,
                    shownDocuments);
    return p;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

// v must not be empty; main clamps pairs to at least 1. With an even count the median averages the
// middle two values, so {1, 2, 3, 4} gives 2.5.
Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

void row(const char *name, const Spread &s, const char *unit, const char *note = "")
{
    std::printf("  %-34s %9.3f %9.3f %9.3f %s%s\n", name, s.min, s.median, s.max, unit, note);
}

struct Case {
    int lines = 0;
    int dates = 0;
    Spread upload, floor, ratio;
    bool ok = true;
};

// Ratios are taken per pair before spreading, not from the medians. The byte counts shown are
// those of the last pair.
Case runCase(int lineCount, int dateCount, int pairs, bool withMore, const char *goal)
{
    Case c;
    c.lines = lineCount;
    c.dates = dateCount;
    std::vector<double> upload, floor, ratio, bare, bareRatio, shown, shownRatio;
    qint64 uploadBytes = 0, floorBytes = 0;
    for (int k = 0; k < pairs; ++k) {
        const Pair p = runPair(lineCount, dateCount, withMore);
        c.ok = c.ok && p.ok;
        upload.push_back(p.upload);
        floor.push_back(p.floor);
        ratio.push_back(p.upload / p.floor);
        if (withMore) {
            bare.push_back(p.bare);
            bareRatio.push_back(p.upload / p.bare);
            shown.push_back(p.shown);
            shownRatio.push_back(p.shown / p.floor);
        }
        uploadBytes = p.uploadBytes;
        floorBytes = p.floorBytes;
    }
    c.upload = spread(upload);
    c.floor = spread(floor);
    c.ratio = spread(ratio);
    // The padding keeps the column heads aligned: 10000 lines over 30 dates have 7 digits in all,
    // so 10 blanks are added.
    std::printf("%d lines over %d dates, %d pairs%*s      min    median       max\n", lineCount, dateCount, pairs,
                std::max(0, 17 - int(std::to_string(lineCount).size() + std::to_string(dateCount).size())), "");
    row("upload (form hidden)", c.upload, "s");
    row("floor (SQLite C API)", c.floor, "s");
    row("ratio upload / floor", c.ratio, "", goal);
    if (withMore) {
        row("upload at start-up (splash shown)", spread(shown), "s");
        row("ratio start-up upload / floor", spread(shownRatio), "");
        row("bare statements (database layer)", spread(bare), "s");
        row("ratio upload / bare statements", spread(bareRatio), "");
    }
    std::printf("  upload %.0f lines/s (median); document texts %lld bytes, floor's %lld bytes\n",
                lineCount / c.upload.median, static_cast<long long>(uploadBytes), static_cast<long long>(floorBytes));
    std::fflush(stdout);
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lineCount = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int dateCount = argc > 2 ? QByteArray(argv[2]).toInt() : 30;
    const int pairs = std::max(1, argc > 3 ? QByteArray(argv[3]).toInt() : 5);

    bool ok = true;
    const Case main = runCase(lineCount, dateCount, pairs, true, "   goal: median within 2");
    // When the main case already runs at 300 dates, it is reused rather than run again.
    const Case many = dateCount == 300 ? main : runCase(lineCount, 300, pairs, false, "");
    // As many lines per date as at 300 dates, a tenth of the lines and dates.
    const Case few = runCase(std::max(1, lineCount / 10), 30, pairs, false, "");
    ok = main.ok && many.ok && few.ok;

    // The linear check compares time per line at equal lines per date. For example, 10,000 lines
    // over 300 dates and 1,000 over 30 are both about 33 lines per date, so a ratio near 1 means
    // the time per line does not grow.
    const auto perLine = [](const Spread &s, int lines) { return s.median / lines; };
    std::printf("linear in lines: time per line at %d lines over 300 dates / at %d lines over 30 dates (as many lines "
                "per date): upload %.2f, floor %.2f   goal: about 1\n",
                many.lines, few.lines, perLine(many.upload, many.lines) / perLine(few.upload, few.lines),
                perLine(many.floor, many.lines) / perLine(few.floor, few.lines));
    if (dateCount != 300)
        std::printf("time per line at 300 dates / at %d dates (%d lines): upload %.2f, floor %.2f\n", dateCount,
                    lineCount, perLine(many.upload, many.lines) / perLine(main.upload, main.lines),
                    perLine(many.floor, many.lines) / perLine(main.floor, main.lines));
    if (!ok)
        std::printf("FAILED: an upload did not take every line\n");
    return ok ? 0 : 1;
}
