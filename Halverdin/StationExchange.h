#pragma once

#include <QString>
#include <QStringList>

// The panel's exchanges with one workstation (RunStationExchange), besides
// the goods load, which is the goods import of GoodsImport.h:
//
// Sales unload: every sale line of table kl (returns included, whatever the
// exchange server has uploaded, which this unload never marks or changes) into
// "<station>-sales.txt" of the export folder, rewritten whole at every unload:
// Windows-1251, CR LF; three header lines "Касса: " + the workstation folder,
// "Аппарат: " + the device text that the caller put into "Параметры"
// "Модель", "Выгружено: " + date and time; a column line; then one line per
// sale, by "№": "№;DataCh;nmKKM;cod;tip;price;counts;discount;Возврат;Выгружен",
// dates and amounts in the regional formats.
//
// Event-log export: the workstation program's log velmo.log of the
// workstation folder, copied byte for byte to "<station>-velmo.log" of the
// export folder; a workstation without a log gives an empty export.
//
// The export folder is the one that "АРМ" "ИмпортПуть" names, where the
// goods file for the workstations lies too. <station> is the host of a share
// "\\host\velmo\", otherwise the workstation folder's own name.
//
// What each exchange did, or why it did nothing, is one line added to the
// report exchange.log in the workstation folder.
namespace halverdin {

inline const QString kExchangeReportFileName = QStringLiteral("exchange.log");
inline const QString kStationLogFileName = QStringLiteral("velmo.log");

// The name export files carry for a workstation folder; characters that no
// file name may hold become "_". Empty when the folder names nothing.
QString StationName(const QString &stationFolder);

struct ExchangeOutcome {
    bool done = false;
    QString text; // for the report: what was written, or why nothing was
};

ExchangeOutcome UnloadSales(const QString &stationFolder, const QString &exportFolder, const QString &model);
ExchangeOutcome ExportEventLog(const QString &stationFolder, const QString &exportFolder);

// Adds the report line (date, time, two blanks, the text); a folder that
// cannot be written loses it.
void WriteExchangeReport(const QString &stationFolder, const QString &text);

} // namespace halverdin
