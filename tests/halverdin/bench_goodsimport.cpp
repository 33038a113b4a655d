// The goods import of a large catalogue in both of its modes: 100,000 items
// (half of them known, half new) into a pricelist of 100,000 rows, once
// merged and once after clearing, each on a fresh copy of one database.
// A benchmark, not a test: it prints its figures and checks only that each
// import did its work.
//
//   bench_goodsimport [items]

#include "MakerLibraries.h"

#include "CodePage.h"
#include "IniFile.h"
#include "RegIni.h"
#include "StationFolder.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

namespace {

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
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

int rowCount(const QString &folder)
{
    return int(station::rows(folder, QStringLiteral("pricelist")).size());
}

double run(const QString &folder, bool clearFirst)
{
    IniFile(folder + QStringLiteral("/velmo.ini")).writeBool(QStringLiteral("Параметры"), QStringLiteral("ОчисткаПередЗагрузкой"), clearFirst);
    QElapsedTimer timer;
    timer.start();
    const bool done = LoadStationGoods(cp1251::encode(folder + QStringLiteral("\\goods.tmp")).constData());
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!done)
        std::fprintf(stderr, "import failed: %s\n", LastExchangeResult());
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    TestEnvironment env;
    const QString work = env.makeFolder(QStringLiteral("work"));
    RegIni().writeString(QStringLiteral("АРМ"), QStringLiteral("ИмпортПуть"), work + QLatin1Char('/'));

    QByteArray file = "##@@&&\r\n#\r\n";
    for (int i = 0; i < items; ++i)
        file += goodsLine(items / 2 + i, 0) + "\r\n";
    QFile out(work + QStringLiteral("/goods.tmp"));
    out.open(QIODevice::WriteOnly);
    out.write(file);
    out.close();

    const QString seeded = env.makeFolder(QStringLiteral("seeded"));
    seed(seeded, items);
    const QString merged = env.makeFolder(QStringLiteral("merge"));
    const QString cleared = env.makeFolder(QStringLiteral("clear"));
    for (const QString &folder : {merged, cleared}) {
        QFile::copy(seeded + QStringLiteral("/velmo.mdb"), folder + QStringLiteral("/velmo.mdb"));
        QFile::copy(seeded + QStringLiteral("/velmo.ini"), folder + QStringLiteral("/velmo.ini"));
    }

    const double mergeSeconds = run(merged, false);
    const double clearSeconds = run(cleared, true);
    std::printf("goods import of %d items into a pricelist of %d rows\n", items, items);
    std::printf("  merge:       %7.3f s, %d rows after\n", mergeSeconds, rowCount(merged));
    std::printf("  clear first: %7.3f s, %d rows after\n", clearSeconds, rowCount(cleared));
    std::printf("  merge / clear first: %.2f\n", mergeSeconds / clearSeconds);
    const bool ok = rowCount(merged) == items + items / 2 && rowCount(cleared) == items;
    if (!ok)
        std::fprintf(stderr, "unexpected row counts\n");
    return ok ? 0 : 1;
}
