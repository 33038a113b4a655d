/*
 * Writes one workstation's exchange files into an export folder and keeps its exchange report.
 * exportTarget checks the station name and the folder and builds the target path before anything
 * is read. The sales text is then built in memory from the workstation database table kl, or the
 * event log's bytes are read whole, and writeWhole commits them in one step. Each exchange returns
 * an ExchangeOutcome whose text the caller can pass to WriteExchangeReport.
 */
#include "StationExchange.h"

#include "AdoDb.h"
#include "CodePage.h"
#include "Files.h"
#include "Regional.h"
#include "Seams.h"
#include "Workstation.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace halverdin {
namespace {

// The date and the time are each in the regional format, joined by one space.
QString stamp(const QDateTime &moment)
{
    return regional::formatDate(moment.date()) + QLatin1Char(' ') + regional::formatTime(moment.time());
}

// A value of one sale line as one field: the line stays one line and keeps
// its field count whatever a text column holds.
QString field(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c == QLatin1Char(';') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return out;
}

QString amount(const ole::Variant &v)
{
    // A null or empty value gives an empty column, so the line keeps its field count.
    return v.isNull() || v.isEmpty() ? QString() : regional::currencyText(v.toReal());
}

QString whole(const ole::Variant &v)
{
    return v.isNull() || v.isEmpty() ? QString() : QString::number(v.toInt());
}

// Writes the file whole or not at all, so a failed unload never leaves half
// a file where the last good one stood.
bool writeWhole(const QString &windowsPath, const QByteArray &bytes, QString *reason)
{
    const QString native = files::nativePath(windowsPath);
    QSaveFile out(native);
    // The conditions run left to right, so a path that nativePath cannot map stops before open.
    // QSaveFile drops its temporary file when commit is never reached, so the old target stays as
    // it was.
    if (native.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        *reason = QStringLiteral("не записан файл ") + windowsPath;
        return false;
    }
    return true;
}

// On failure only failure->text is set. For example, "\\\\kassa1\\velmo\\" with "D:\\Обмен" and
// "-sales.txt" gives "D:\\Обмен\\kassa1-sales.txt".
bool exportTarget(const QString &stationFolder, const QString &exportFolder, const QString &suffix, QString *target,
                  ExchangeOutcome *failure)
{
    const QString name = StationName(stationFolder);
    if (name.isEmpty()) {
        failure->text = QStringLiteral("не указана папка кассы");
        return false;
    }
    const QString nativeFolder = files::nativePath(exportFolder);
    if (exportFolder.isEmpty() || nativeFolder.isEmpty() || !QFileInfo(nativeFolder).isDir()) {
        failure->text = QStringLiteral("нет папки обмена ") + exportFolder;
        return false;
    }
    *target = files::withTrailingBackslash(exportFolder) + name + suffix;
    return true;
}

} // namespace

QString StationName(const QString &stationFolder)
{
    QString path = stationFolder;
    // Slashes are unified first, so both separator styles give the same name.
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString name;
    if (path.startsWith(QLatin1String("\\\\"))) {
        // For a share, the name is the host: "\\\\kassa1\\velmo\\" becomes "kassa1\\velmo\\" and
        // then "kassa1".
        name = path.mid(2).section(QLatin1Char('\\'), 0, 0);
    } else {
        // Trailing separators are chopped so that section(-1) takes the last real folder:
        // "C:\\Kassy\\K2\\" gives "K2", not an empty name.
        while (path.endsWith(QLatin1Char('\\')))
            path.chop(1);
        name = path.section(QLatin1Char('\\'), -1);
    }
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (QChar &c : name)
        if (forbidden.contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('_');
    // "." and ".." name no folder of their own, so they count as no name and exportTarget reports
    // it.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}

ExchangeOutcome UnloadSales(const QString &stationFolder, const QString &exportFolder, const QString &model)
{
    ExchangeOutcome outcome;
    QString target;
    if (!exportTarget(stationFolder, exportFolder, QStringLiteral("-sales.txt"), &target, &outcome))
        return outcome;

    // These are four lines ahead of the sales (three header lines and the column line), and the
    // count in the final message subtracts exactly these four.
    QStringList lines{
        QStringLiteral("Касса: ") + stationFolder,
        QStringLiteral("Аппарат: ") + model,
        QStringLiteral("Выгружено: ") + stamp(seams::now()),
        QStringLiteral("№;DataCh;nmKKM;cod;tip;price;counts;discount;Возврат;Выгружен"),
    };
    try {
        ado::Connection connection;
        // The database is the one in the workstation folder, opened with the default password.
        connection.setConnectionString(WorkstationDbConnection(files::withTrailingBackslash(stationFolder), kDefaultDbPassword));
        connection.open();
        ado::Query kl(connection);
        kl.setSql(QStringLiteral("SELECT \"№\", DataCh, nmKKM, cod, tip, price, counts, discount, \"Возврат\", \"Выгружен\" "
                                 "FROM kl ORDER BY \"№\""));
        kl.open();
        for (kl.first(); !kl.eof(); kl.next()) {
            const ole::Variant date = kl.field(QStringLiteral("DataCh"));
            // The ten values are joined in the order of the column line. A null or empty DataCh
            // gives an empty date field.
            lines << QStringList{
                whole(kl.field(QStringLiteral("№"))),
                date.isNull() || date.isEmpty() ? QString() : stamp(date.toDate()),
                field(kl.field(QStringLiteral("nmKKM")).toText()),
                field(kl.field(QStringLiteral("cod")).toText()),
                whole(kl.field(QStringLiteral("tip"))),
                amount(kl.field(QStringLiteral("price"))),
                amount(kl.field(QStringLiteral("counts"))),
                amount(kl.field(QStringLiteral("discount"))),
                whole(kl.field(QStringLiteral("Возврат"))),
                whole(kl.field(QStringLiteral("Выгружен"))),
            }.join(QLatin1Char(';'));
        }
    } catch (const std::exception &e) {
        // Any database error ends the unload before the file is touched, so the previous export
        // stays in place.
        outcome.text = QStringLiteral("продажи не выгружены, ошибка базы данных кассы: ") + errorText(e);
        return outcome;
    }

    QByteArray bytes;
    for (const QString &line : lines)
        bytes += cp1251::encode(line) + "\r\n";
    QString reason;
    if (!writeWhole(target, bytes, &reason)) {
        outcome.text = QStringLiteral("продажи не выгружены, ") + reason;
        return outcome;
    }
    outcome.done = true;
    // For example, 7 lines in all means 3 sales.
    outcome.text = QStringLiteral("выгружено продаж: %1, файл %2").arg(lines.size() - 4).arg(target);
    return outcome;
}

ExchangeOutcome ExportEventLog(const QString &stationFolder, const QString &exportFolder)
{
    ExchangeOutcome outcome;
    QString target;
    if (!exportTarget(stationFolder, exportFolder, QLatin1Char('-') + kStationLogFileName, &target, &outcome))
        return outcome;

    const QString source = files::withTrailingBackslash(stationFolder) + kStationLogFileName;
    const QString nativeSource = files::nativePath(source);
    QByteArray bytes;
    bool found = false;
    // A missing log is no failure: bytes stays empty and an empty file is written. A log that
    // exists but cannot be opened does fail.
    if (!nativeSource.isEmpty() && QFileInfo(nativeSource).isFile()) {
        QFile in(nativeSource);
        if (!in.open(QIODevice::ReadOnly)) {
            outcome.text = QStringLiteral("протокол не выгружен, не прочитан файл ") + source;
            return outcome;
        }
        bytes = in.readAll();
        found = true;
    }
    QString reason;
    if (!writeWhole(target, bytes, &reason)) {
        outcome.text = QStringLiteral("протокол не выгружен, ") + reason;
        return outcome;
    }
    outcome.done = true;
    outcome.text = found ? QStringLiteral("протокол событий выгружен, файл ") + target
                         : QStringLiteral("протокола событий на кассе нет, выгружен пустой файл ") + target;
    return outcome;
}

void WriteExchangeReport(const QString &stationFolder, const QString &text)
{
    const QString native = files::nativePath(files::withTrailingBackslash(stationFolder) + kExchangeReportFileName);
    // Without a workstation folder, or a mappable path, the line is dropped.
    if (stationFolder.isEmpty() || native.isEmpty())
        return;
    // One line per exchange, added in one write.
    QFile out(native);
    // If the file cannot be opened, the line is lost without any error being returned.
    if (out.open(QIODevice::WriteOnly | QIODevice::Append))
        out.write(cp1251::encode(stamp(seams::now()) + QStringLiteral("  ") + text) + "\r\n");
}

} // namespace halverdin
