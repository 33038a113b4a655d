// bench_upload [lines] [dates]: one trade upload of a workstation's sale
// lines (default 10,000 over 30 dates) through the stand-in 1C 7.7, and the
// bare database work of the same statements (dates query, lines query per
// date, the marks of each date's lines as the upload runs them) run alone in
// the same process on the same data.
#include "UploadWorld.h"

#include "AdoDb.h"
#include "Regional.h"
#include "Workstation.h"
#include "SalesLines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

namespace {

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

// The statements of one upload, without 1C, the tray or the message loop.
qint64 bareStatements(const QString &windowsFolder, int *marked)
{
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
        // The marks of one document's lines, with the statements the upload
        // runs for them.
        QList<qint64> numbers;
        for (int j = 1; j <= lines.recordCount(); ++j) {
            lines.moveTo(j);
            numbers << lines.field(QStringLiteral("№")).toInt();
        }
        sales::WriteLock lock(connection, {});
        *marked += int(lock.markAndCommit(mark, numbers).size());
    }
    connection.close();
    return t.nsecsElapsed();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lineCount = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int dateCount = argc > 2 ? QByteArray(argv[2]).toInt() : 30;

    UploadWorld w(0);
    const QString folder = w.addStation(0);
    onec::Infobase &ib = w.infobase;
    for (const char *kind : {"Справочник.Фирмы", "Справочник.Склады", "Справочник.Кассы"})
        ib.addElement(QString::fromUtf8(kind), {{QStringLiteral("Код"), QStringLiteral("00001")}});
    ib.addElement(QStringLiteral("Справочник.Валюты"), {{QStringLiteral("Код"), QStringLiteral("810")}});
    for (int k = 0; k < 100; ++k)
        ib.addElement(QStringLiteral("Справочник.Номенклатура"),
                      {{QStringLiteral("Код"), QString::number(1000 + k)}, {QStringLiteral("БазоваяЕдиница"), QStringLiteral("шт")}});
    w.set(QStringLiteral("log"), 0);

    QList<station::SaleLine> lines;
    lines.reserve(lineCount);
    for (int j = 0; j < lineCount; ++j)
        lines << UploadWorld::line(QDate(2010, 3, 1).addDays(j % dateCount), QString::number(1000 + j % 100),
                                   10 + j % 7, 1 + j % 3, j % 4 == 0 ? 5 : 0);
    station::addSales(folder, lines);

    QElapsedTimer t;
    t.start();
    w.form->GetKL();
    const qint64 uploadNs = t.nsecsElapsed();
    const int uploaded = int(w.marked(0).size());
    const int documents = int(ib.documents(QStringLiteral("Документ.ОтчетККМ")).size());

    resetMarks(folder);
    int marked = 0;
    const qint64 bareNs = bareStatements(w.form->StationFolder(0), &marked);

    const double uploadS = uploadNs / 1e9;
    const double bareS = bareNs / 1e9;
    std::printf("upload: %d lines over %d dates into %d documents in %.3f s: %.0f lines/s\n", uploaded, dateCount,
                documents, uploadS, uploaded / uploadS);
    std::printf("bare statements: %d marks in %.3f s: %.0f lines/s\n", marked, bareS, marked / bareS);
    std::printf("ratio upload / bare statements: %.1f\n", uploadS / bareS);
    const bool ok = uploaded == lineCount && marked == lineCount && documents == dateCount;
    if (!ok)
        std::printf("FAILED: the upload did not take every line\n");
    return ok ? 0 : 1;
}
