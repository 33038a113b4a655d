// The library's exported functions. LoadStationGoods shows no window (the
// exchange server calls it unattended) and tells its caller only whether the
// goods are in; RunStationExchange, the panel's, also tells the person at
// the screen. What went wrong is written into the workstation's
// goods-import.log or exchange.log as well. No error leaves the library.

#include "GoodsImport.h"
#include "StationExchange.h"
#include "MakerLibraries.h"

#include "CodePage.h"
#include "Error.h"
#include "Files.h"
#include "IniFile.h"
#include "KeptFiles.h"
#include "MessageBox.h"
#include "Seams.h"
#include "SettingsSections.h"
#include "WorkstationFiles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSaveFile>

namespace {

const QString kCaption = QStringLiteral("Обмен с кассой");

// LastExchangeResult's text; the calls run on the GUI thread, one at a time.
thread_local QByteArray lastResult;

bool finish(bool done, const QString &text)
{
    lastResult = cp1251::encode(text);
    return done;
}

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

// Where the goods load, the sales unload and the event-log export look unless
// "ИмпортПуть" names a folder: the calling program's kept-files folder, the
// one the panel watches for goods.txt by default.
QString defaultImportFolder()
{
    return files::keptFolder() + QLatin1Char('/');
}

// With its final separator, and one kind of separator throughout, so the
// paths built on it read as one in messages.
QString importFolder()
{
    const QString folder = settings::StationProgramSettings().importPath(defaultImportFolder());
    return files::shownPath(files::withTrailingBackslash(folder.isEmpty() ? defaultImportFolder() : folder));
}

QString sentence(const QString &text)
{
    QString out = text;
    while (out.endsWith(QLatin1Char('.')))
        out.chop(1);
    return out.isEmpty() ? out : out.at(0).toUpper() + out.mid(1) + QLatin1Char('.');
}

void tell(bool done, const QString &text)
{
    seams::messageBox(QApplication::activeWindow(), sentence(text), kCaption,
                      mb::OK | (done ? mb::ICONINFORMATION : mb::ICONWARNING));
}

bool loadGoods(const QString &windowsPath)
{
    halverdin::ImportPlan plan;
    QString reason;
    if (!halverdin::PlanImport(windowsPath, importFolder(), &plan, &reason))
        return finish(false, reason); // no workstation folder to load into or to report in
    // Nothing is read or written through a name that leads out of the share.
    for (const QString &name : {workstation::kDatabaseFile, workstation::kSettingsFile, halverdin::kReportFileName}) {
        QString refusal;
        if (files::nativePath(plan.stationFolder + name, &refusal).isEmpty() && !refusal.isEmpty())
            return finish(false, refusal.chopped(1)); // told as a sentence of its own
    }
    const bool clearFirst = IniFile(plan.stationFolder + workstation::kSettingsFile)
                                .readBool(workstation::kParameters, workstation::kClearBeforeLoad, false);
    const halverdin::ImportResult result = halverdin::ImportGoods(plan, clearFirst);
    writeReport(plan, result);
    if (!result.ok())
        return finish(false, result.failure);
    return finish(true, halverdin::Summary(result));
}

} // namespace

extern "C" {

bool LoadStationGoods(const char *path)
{
    if (!path)
        return finish(false, QStringLiteral("не указана папка кассы"));
    try {
        return loadGoods(cp1251::decode(QByteArray(path)));
    } catch (const std::exception &e) {
        return finish(false, errorText(e));
    } catch (...) {
        return finish(false, QStringLiteral("внутренняя ошибка загрузки"));
    }
}

// The panel's exchanges with a workstation folder: mode 1 is the goods load
// that LoadStationGoods does for the panel (goods.txt of the import folder);
// modes 0 and 3 unload the sales and the event log into the import folder
// (StationExchange.h). Each leaves its line in the workstation's
// exchange.log, and a box says what was written, or why nothing was. The goods
// load shows no box: the panel has the cashier blocked during the call and
// tells a failure itself once the cashier is unblocked. Other modes do nothing
// but say so.
bool RunStationExchange(const char *folder, std::int32_t mode)
{
    if (!folder)
        return finish(false, QStringLiteral("не указана папка кассы"));
    const QString stationFolder = cp1251::decode(QByteArray(folder));
    bool done = false;
    QString text;
    try {
        if (mode == ExchangeGoodsLoad) {
            done = loadGoods(stationFolder);
            text = (done ? QStringLiteral("товары загружены: ") : QStringLiteral("товары не загружены: "))
                + cp1251::decode(lastResult);
        } else if (mode == ExchangeSalesUnload || mode == ExchangeEventLog) {
            const halverdin::ExchangeOutcome outcome = mode == ExchangeSalesUnload
                ? halverdin::UnloadSales(stationFolder, importFolder(),
                                         settings::StationProgramSettings().model())
                : halverdin::ExportEventLog(stationFolder, importFolder());
            done = outcome.done;
            text = outcome.text;
        } else {
            text = QStringLiteral("неизвестный режим обмена %1").arg(mode);
        }
    } catch (const std::exception &e) {
        text = QStringLiteral("обмен не выполнен: ") + errorText(e);
    }
    try {
        if (mode == ExchangeGoodsLoad || mode == ExchangeSalesUnload || mode == ExchangeEventLog)
            halverdin::WriteExchangeReport(stationFolder, text);
        if (mode != ExchangeGoodsLoad)
            tell(done, text);
    } catch (...) {
        // Nothing leaves the library.
    }
    return finish(done, text);
}

const char *LastExchangeResult()
{
    return lastResult.constData();
}

} // extern "C"
