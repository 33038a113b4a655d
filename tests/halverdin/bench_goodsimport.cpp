// The goods import of a large catalogue beside its floor: 100,000 items (half
// of them known, half new) into a pricelist of 100,000 rows, merged and after
// clearing. The floor writes the same rows straight on SQLite's C API:
// the file read and split, prepared statements, one transaction, the same
// journal and sync settings, dirty pages held to the commit as the import
// holds them, a map of the items written (the same item later in a file
// updates its row), and for the merge one read of the known rows into it.
// Every run is a process of its own on a fresh copy of one database, so its
// peak memory (VmHWM) is its own; the runs alternate, import and floor, pair
// by pair. A benchmark, not a test: it prints its figures and checks only
// that each run did its work.
//
//   bench_goodsimport [items] [pairs]

#include "MakerLibraries.h"

#include "CodePage.h"
#include "IniFile.h"
#include "RegIni.h"
#include "StationFolder.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

namespace {

// main writes a goods file of two header lines and `items` lines made by goodsLine, seeds a
// pricelist of `items` rows, and then, for merge and for clear-first, starts this same executable
// with --run once for each side in every pair. Each child runs either LoadStationGoods or
// floorImport on its own copy of the seeded folder and prints three numbers: seconds, VmHWM and
// starting VmRSS in kB. The parent parses those numbers, counts the pricelist rows the child left,
// and collects the results into Figures for min, median and max. Each goods line has 22
// semicolon-separated fields: the code in field 0, "46" plus the code zero-padded to 11 digits as
// the bar code in field 1, the name in fields 2 and 3, a price such as "7,5" with a decimal comma
// in field 4, and the kind in field 18, which is the layout floorImport reads.
QByteArray goodsLine(int code, int kind)
{
    return cp1251::encode(QStringLiteral("%1;46%2;Товар номер %1;Товар номер %1;%3,5;1.000;0;0;0;0;0;0;0;0;0;0;0;0;%4;;;")
                              .arg(code)
                              .arg(code, 11, 10, QLatin1Char('0'))
                              .arg(code % 1000)
                              .arg(kind));
}

void seed(const QString &folder, int rows)
{
    station::createFolder(folder);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(folder + QStringLiteral("/velmo.mdb"));
    db.open();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO pricelist (cod, bar, name, price, tip) VALUES (?, '', ?, 1, 0)"));
    for (int i = 0; i < rows; ++i) {
        q.bindValue(0, QString::number(i));
        q.bindValue(1, QStringLiteral("Старый товар %1").arg(i));
        q.exec();
    }
    db.commit();
    // The query and the database handle must be released before removeDatabase, or Qt warns that
    // the connection is still in use.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

// Returns the number that follows the field name in /proc/self/status, so "VmHWM:   52344 kB"
// gives 52344. The field must include its colon. Returns -1 when the file cannot be opened or the
// field is absent.
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// --- the floor -------------------------------------------------------------

struct Utf8Byte {
    // The UTF-8 bytes for one Windows-1251 byte; size counts how many of the four are used.
    char bytes[4];
    int size;
};

// Returns false when the file or database cannot be opened, when any insert or update fails, or
// when COMMIT fails.
bool floorImport(const QString &folder, const QString &goodsFile, bool clearFirst)
{
    QFile in(goodsFile);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    in.close();
    // Built once, so each byte of a field converts by table lookup instead of by a codec call.
    Utf8Byte table[256];
    for (int b = 0; b < 256; ++b) {
        const QByteArray u = cp1251::decode(QByteArray(1, char(b))).toUtf8();
        table[b].size = int(u.size());
        memcpy(table[b].bytes, u.constData(), size_t(u.size()));
    }

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/velmo.mdb")).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr)
        != SQLITE_OK)
        return false;
    // With cache spill off, SQLite keeps dirty pages in memory until COMMIT instead of writing
    // them to the file early.
    sqlite3_exec(db, "PRAGMA cache_spill = OFF", nullptr, nullptr, nullptr);
    // Takes the write lock at once, so every change below belongs to one transaction.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Maps the key cod, then byte 0x1f, then tip, to the row id: cod "7" with tip 0 gives
    // "7\x1f0".
    std::unordered_map<std::string, sqlite3_int64> known;
    if (clearFirst) {
        sqlite3_exec(db, "DELETE FROM pricelist", nullptr, nullptr, nullptr);
    } else {
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid, cod, tip FROM pricelist", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            // The byte count is read after sqlite3_column_text, so it gives the length of that
            // text.
            std::string key(reinterpret_cast<const char *>(sqlite3_column_text(select, 1)), size_t(sqlite3_column_bytes(select, 1)));
            key += '\x1f';
            key += std::to_string(sqlite3_column_int(select, 2));
            known.emplace(std::move(key), sqlite3_column_int64(select, 0));
        }
        sqlite3_finalize(select);
    }
    sqlite3_stmt *insert = nullptr, *update = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pricelist (cod, bar, name, price, tip) VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "UPDATE pricelist SET bar = ?, name = ?, price = ?, tip = ? WHERE rowid = ?", -1, &update, nullptr);

    // Reused for every line, so the strings keep their capacity instead of reallocating.
    std::string fields[5];
    auto field = [&](int i, const char *from, const char *to) {
        std::string &f = fields[i];
        f.clear();
        for (const char *p = from; p < to; ++p)
            f.append(table[uchar(*p)].bytes, size_t(table[uchar(*p)].size));
    };
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    int line = 0;
    bool ok = true;
    while (p < end) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        // Drops a CR before the LF, so CR LF and LF lines split the same way.
        const char *stop = eol > p && eol[-1] == '\r' ? eol - 1 : eol;
        // Skips the two header lines that main writes before the items.
        if (++line > 2) {
            const char *f = p;
            int index = 0;
            const char *starts[23];
            const char *ends[23];
            for (const char *q = p; q <= stop && index < 22; ++q)
                if (q == stop || *q == ';') {
                    starts[index] = f;
                    ends[index++] = q;
                    f = q + 1;
                }
            field(0, starts[0], ends[0]);
            field(1, starts[1], ends[1]);
            field(2, starts[2], ends[2]);
            // The decimal comma becomes a point for strtod, so "7,5" reads as 7.5.
            std::string price(starts[4], ends[4]);
            std::replace(price.begin(), price.end(), ',', '.');
            const double value = std::strtod(price.c_str(), nullptr);
            const int kind = std::atoi(std::string(starts[18], ends[18]).c_str());
            std::string key = fields[0] + '\x1f' + std::to_string(kind);
            const auto at = known.find(key);
            if (at != known.end()) {
                // SQLITE_STATIC works here because fields keep their contents until after
                // sqlite3_reset; they change only when the next line is split.
                sqlite3_bind_text(update, 1, fields[1].data(), int(fields[1].size()), SQLITE_STATIC);
                sqlite3_bind_text(update, 2, fields[2].data(), int(fields[2].size()), SQLITE_STATIC);
                sqlite3_bind_double(update, 3, value);
                sqlite3_bind_int(update, 4, kind);
                sqlite3_bind_int64(update, 5, at->second);
                // Once ok is false, the && skips sqlite3_step for every later row, so nothing more
                // is written.
                ok = ok && sqlite3_step(update) == SQLITE_DONE;
                sqlite3_reset(update);
            } else {
                sqlite3_bind_text(insert, 1, fields[0].data(), int(fields[0].size()), SQLITE_STATIC);
                sqlite3_bind_text(insert, 2, fields[1].data(), int(fields[1].size()), SQLITE_STATIC);
                sqlite3_bind_text(insert, 3, fields[2].data(), int(fields[2].size()), SQLITE_STATIC);
                sqlite3_bind_double(insert, 4, value);
                sqlite3_bind_int(insert, 5, kind);
                ok = ok && sqlite3_step(insert) == SQLITE_DONE;
                sqlite3_reset(insert);
                // The same item again later in the file updates this row.
                known.emplace(std::move(key), sqlite3_last_insert_rowid(db));
            }
        }
        // After a last line with no final break, eol is end, so p passes end and the loop stops.
        p = eol + 1;
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    // When ok is already false, COMMIT is not run, and the connection closes with the transaction
    // uncommitted.
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// --- one run in its own process --------------------------------------------

// bench_goodsimport --run real|floor merge|clear <station folder> <goods file>
int child(const QStringList &args)
{
    const bool real = args.at(2) == QLatin1String("real");
    const bool clearFirst = args.at(3) == QLatin1String("clear");
    const QString folder = args.at(4);
    const long before = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    bool done;
    if (real) {
        IniFile(folder + QStringLiteral("/velmo.ini"))
            .writeBool(QStringLiteral("Параметры"), QStringLiteral("ОчисткаПередЗагрузкой"), clearFirst);
        // Restarted so that the ini write is not counted in the import's time.
        timer.restart();
        done = LoadStationGoods(cp1251::encode(folder + QStringLiteral("\\goods.tmp")).constData());
        if (!done)
            std::fprintf(stderr, "import failed: %s\n", LastExchangeResult());
    } else {
        done = floorImport(folder, args.at(5), clearFirst);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // The one line the parent parses: seconds, peak kB, starting kB.
    std::printf("%.6f %ld %ld\n", seconds, statusKb("VmHWM:"), before);
    return done ? 0 : 1;
}

// One child's figures, with memory in kB.
struct Sample {
    double seconds = 0;
    long peakKb = 0;
    long startKb = 0;
};

// median sorts a copy: {3, 1, 2} gives 2, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Child mode needs --run and at least six arguments in all.
    if (args.size() > 5 && args.at(1) == QLatin1String("--run"))
        return child(args);

    const int items = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    // Defaults to 100000 items and 5 pairs. The pair count is raised to at least 1.
    const int pairs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    TestEnvironment env;
    const QString work = env.makeFolder(QStringLiteral("work"));
    RegIni().writeString(QStringLiteral("АРМ"), QStringLiteral("ИмпортПуть"), work + QLatin1Char('/'));

    QByteArray file = "##@@&&\r\n#\r\n";
    for (int i = 0; i < items; ++i)
        file += goodsLine(items / 2 + i, 0) + "\r\n";
    const QString goods = work + QStringLiteral("/goods.tmp");
    QFile out(goods);
    out.open(QIODevice::WriteOnly);
    out.write(file);
    out.close();

    const QString seeded = env.makeFolder(QStringLiteral("seeded"));
    seed(seeded, items);

    bool ok = true;
    std::printf("goods import of %d items (half known) into a pricelist of %d rows, %d pairs, each run a process\n",
                items, items, pairs);
    double medianTime[2] = {};
    // Merge runs first, then clear-first.
    for (const bool clearFirst : {false, true}) {
        Figures time[2], peak[2], timeRatio, peakRatio;
        long start[2] = {};
        int rowsAfter[2] = {};
        for (int pair = 0; pair < pairs; ++pair) {
            Sample sample[2];
            for (int k = 0; k < 2; ++k) {
                // Alternate which of the two goes first.
                const int which = (pair + k) % 2; // 0 import, 1 floor
                // The name is unique per mode, pair and side, so every run starts from its own
                // fresh copy of the seeded files.
                const QString folder = env.makeFolder(QStringLiteral("run-%1-%2-%3").arg(int(clearFirst)).arg(pair).arg(which));
                QFile::copy(seeded + QStringLiteral("/velmo.mdb"), folder + QStringLiteral("/velmo.mdb"));
                QFile::copy(seeded + QStringLiteral("/velmo.ini"), folder + QStringLiteral("/velmo.ini"));
                QProcess run;
                run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                run.start(app.applicationFilePath(),
                          {QStringLiteral("--run"), which == 0 ? QStringLiteral("real") : QStringLiteral("floor"),
                           clearFirst ? QStringLiteral("clear") : QStringLiteral("merge"), folder, goods});
                run.waitForFinished(-1);
                const QList<QByteArray> f = run.readAllStandardOutput().trimmed().split(' ');
                // A failed run or unreadable output marks the benchmark failed and leaves that
                // side's sample and row count untouched.
                if (run.exitCode() != 0 || f.size() != 3) {
                    ok = false;
                    continue;
                }
                sample[which] = Sample{f.at(0).toDouble(), f.at(1).toLong(), f.at(2).toLong()};
                // Overwritten each pair, so the row check below uses the last pair's counts.
                rowsAfter[which] = int(station::rows(folder, QStringLiteral("pricelist")).size());
            }
            for (int w = 0; w < 2; ++w) {
                time[w].add(sample[w].seconds);
                peak[w].add(double(sample[w].peakKb) / 1024);
                start[w] = sample[w].startKb;
            }
            // Ratios are taken within a pair, import over floor, so both runs of a ratio come from
            // the same pair.
            timeRatio.add(sample[0].seconds / sample[1].seconds);
            peakRatio.add(double(sample[0].peakKb) / double(sample[1].peakKb));
        }
        // Merge keeps all seeded rows and adds the new half: 100000 + 50000 = 150000. Clear-first
        // leaves only the imported 100000.
        const int expected = clearFirst ? items : items + items / 2;
        if (rowsAfter[0] != expected || rowsAfter[1] != expected) {
            std::fprintf(stderr, "unexpected row counts: %d and %d, not %d\n", rowsAfter[0], rowsAfter[1], expected);
            ok = false;
        }
        std::printf("%s (%d rows after)\n", clearFirst ? "clear first" : "merge", expected);
        const char *names[2] = {"import", "floor "};
        for (int w = 0; w < 2; ++w)
            std::printf("  %s  time min %7.3f  median %7.3f  max %7.3f s   peak memory min %6.1f  median %6.1f  max %6.1f MB"
                        " (%.1f MB at start)\n",
                        names[w], time[w].min(), time[w].median(), time[w].max(), peak[w].min(), peak[w].median(),
                        peak[w].max(), double(start[w]) / 1024);
        std::printf("  import / floor, median of pairs: time %.2f (min %.2f, max %.2f), peak memory %.2f (min %.2f, max %.2f);"
                    " goal 1.5 each\n",
                    timeRatio.median(), timeRatio.min(), timeRatio.max(), peakRatio.median(), peakRatio.min(),
                    peakRatio.max());
        // Only the import's median time is kept for each mode, for the merge-to-clear ratio
        // printed at the end.
        medianTime[clearFirst ? 1 : 0] = time[0].median();
    }
    std::printf("merge / clear first (import, medians): %.2f\n", medianTime[0] / medianTime[1]);
    if (!ok)
        std::fprintf(stderr, "a run failed\n");
    return ok ? 0 : 1;
}
