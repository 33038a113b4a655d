// The library's exported functions. None shows any window or lets an error
// out: a caller of the exchange server has no use for one, and what went
// wrong is written into the workstation's goods-import.log or exchange.log.

#include "GoodsImport.h"
#include "StationExchange.h"
#include "MakerLibraries.h"

#include "CodePage.h"
#include "Files.h"
#include "IniFile.h"
#include "RegIni.h"

#include <QCoreApplication>
#include <QSaveFile>

namespace {

void writeReport(const halverdin::ImportPlan &plan, const halverdin::ImportResult &result)
{
    QByteArray bytes;
    for (const QString &line : halverdin::ReportLines(plan, result))
        bytes += cp1251::encode(line) + "\r\n";
    const QString path = files::nativePath(plan.stationFolder + halverdin::kReportFileName);
    if (path.isEmpty())
        return;
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(bytes);
        out.commit(); // a folder that cannot be written loses the report, nothing more
    }
}

// Where the workstation program looks for its goods file unless the exchange
// server or the panel has named a folder: beside the calling program.
QString defaultImportFolder()
{
    return files::withTrailingBackslash(QCoreApplication::applicationDirPath());
}

} // namespace

extern "C" {

void LoadStationGoods(const char *path)
{
    if (!path)
        return;
    try {
        const QString windowsPath = cp1251::decode(QByteArray(path));
        const QString importFolder = RegIni().readString(QStringLiteral("АРМ"), QStringLiteral("ИмпортПуть"), defaultImportFolder());
        halverdin::ImportPlan plan;
        QString reason;
        if (!halverdin::PlanImport(windowsPath, importFolder.isEmpty() ? defaultImportFolder() : importFolder, &plan, &reason))
            return; // no workstation folder to load into or to report in
        const bool clearFirst = IniFile(plan.stationFolder + QStringLiteral("velmo.ini"))
                                    .readBool(QStringLiteral("Параметры"), QStringLiteral("ОчисткаПередЗагрузкой"), false);
        writeReport(plan, halverdin::ImportGoods(plan, clearFirst));
    } catch (...) {
        // Nothing leaves the library; see the report.
    }
}

// The panel's exchanges with a workstation folder: mode 1 is the goods load
// that LoadStationGoods does for the panel (goods.txt of the import folder);
// modes 0 and 3 unload the sales and the event log into the import folder
// (StationExchange.h) and leave their line in the workstation's exchange.log.
// Other modes do nothing.
void RunStationExchange(const char *folder, std::int32_t mode)
{
    if (!folder)
        return;
    try {
        if (mode == ExchangeGoodsLoad) {
            LoadStationGoods(folder);
            return;
        }
        if (mode != ExchangeSalesUnload && mode != ExchangeEventLog)
            return;
        const QString stationFolder = cp1251::decode(QByteArray(folder));
        QString exportFolder = RegIni().readString(QStringLiteral("АРМ"), QStringLiteral("ИмпортПуть"), defaultImportFolder());
        if (exportFolder.isEmpty())
            exportFolder = defaultImportFolder();
        const halverdin::ExchangeOutcome outcome = mode == ExchangeSalesUnload
            ? halverdin::UnloadSales(stationFolder, exportFolder,
                                     RegIni().readString(QStringLiteral("Параметры"), QStringLiteral("Модель"),
                                                         QStringLiteral("Аппарат не определён")))
            : halverdin::ExportEventLog(stationFolder, exportFolder);
        halverdin::WriteExchangeReport(stationFolder, outcome.text);
    } catch (...) {
        // Nothing leaves the library; see the report.
    }
}

} // extern "C"
