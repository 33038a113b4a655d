// Catalogue distribution (tray "Справочники" / "Обновить", and the scheduler
// after it moved a *.1c file to goods.tmp) and catalogue deletion
// ("Справочники" / "Удалить").

#include "TForm1.h"

#include "CodePage.h"
#include "Files.h"
#include "GoodsLine.h"
#include "IniFile.h"
#include "MakerLibraries.h"
#include "MessageBox.h"
#include "MessageLoop.h"
#include "ScreenCursor.h"
#include "Seams.h"
#include "Workstation.h"
#include "WorkstationFiles.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTimer>

namespace {

// goods.tmp as the distribution finds it: the target line (empty when the
// file is missing, empty or unreadable), the file's stamp, and why its
// content may not be the final one.
struct TakenFile {
    QString target;
    goodsrule::FileStamp stamp;
    QString incomplete;
};

TakenFile readGoodsFile(const QString &workDir)
{
    TakenFile taken;
    const QString native = files::nativePath(workDir + goodsfile::kFileName);
    taken.stamp = goodsrule::Stamp(native);
    QFile file(native);
    if (!file.open(QIODevice::ReadOnly))
        return taken;
    const QByteArray bytes = file.readAll();
    taken.target = goodsfile::FirstLine(bytes);
    // Kept only when cut; an empty or unreadable file is deleted as ever.
    taken.incomplete = goodsrule::CutReason(bytes);
    if (goodsrule::Stamp(native) != taken.stamp)
        taken.incomplete = QStringLiteral("он менялся, пока его читали");
    return taken;
}

} // namespace

void TForm1::UpdSprKKMClick()
{
    OperationScope scope(*this);

    Stus->clear();
    screen::setCursor(Qt::BusyCursor);
    show();
    N3->setEnabled(false);
    Timer1->stop();
    RereadWorkFiles();

    using settings::OneCConfiguration;
    if (Settings().configuration() == OneCConfiguration::KaminCatering && FileListBox1.count() == 0)
        GetKamin();
    if (Settings().configuration() == OneCConfiguration::AnalitPharmacy && FileListBox1.count() == 0)
        GetAnalit();

    const TakenFile taken = readGoodsFile(WorkDir);
    const QString target = taken.target;
    processMessages();

    ShowStatus(QStringLiteral("Сохранение не проведённых продаж..."));
    GetKL();
    // The upload switches the scheduler and the stop item back on at its end.
    Timer1->stop();
    N3->setEnabled(false);
    UploadTicks = 0;
    SetTrayTip(kDistributionTip);

    const int count = Settings().count();
    for (int i = 0; i < count; ++i) {
        const QString kassa = Settings().registerCode(i);
        if (kassa != target && target != goodsfile::kAllRegisters)
            continue;
        const QString computer = Settings().computer(i);
        ShowStatus(QStringLiteral("Обновление справочника кассы: ") + computer + QStringLiteral("..."));

        const QString folder = StationFolder(i);
        if (!ProbeFolder(folder))
            continue;

        IniFile ini(folder + workstation::kSettingsFile);
        const int port = ReadCommandPort(ini);
        SendCommand(computer, QStringLiteral("Stop"), port); // lets the message loop run once

        const bool clearBefore = ini.readBool(workstation::kParameters, workstation::kClearBeforeLoad, false);
        ini.writeBool(workstation::kParameters, workstation::kClearBeforeLoad, false);
        processMessages();

        settings::StationProgramSettings(*RegIniFile).setImportPath(WorkDir);
        const QByteArray path = cp1251::encode(folder + goodsfile::kFileName);
        // A failed import is logged for its register; the register is
        // unblocked all the same and the next one is served.
        if (LoadStationGoods(path.constData()))
            Logs(QStringLiteral("Выполнено обновление справочника кассы ") + kassa);
        else
            Logs(QStringLiteral("Не выполнено обновление справочника кассы ") + kassa + QStringLiteral(": ")
                 + cp1251::decode(QByteArray(LastExchangeResult())));
        processMessages();

        ini.writeBool(workstation::kParameters, workstation::kClearBeforeLoad, clearBefore);
        SendCommand(computer, QStringLiteral("UpdateDB"), port);
        SendCommand(computer, QStringLiteral("Start"), port);
    }

    // Deleted only when every register was served from its final content:
    // a file that was cut, that changed during the distribution or that its
    // writer still holds open stays, and the scheduler distributes it again
    // once it is complete and unchanged.
    const QString native = files::nativePath(WorkDir + goodsfile::kFileName);
    const goodsrule::FileStamp now = goodsrule::Stamp(native);
    QString kept;
    if (now.exists && taken.stamp.exists) {
        if (now != taken.stamp)
            kept = QStringLiteral("он изменился во время рассылки");
        else if (goodsrule::OpenForWriting(native))
            kept = QStringLiteral("его ещё пишет другая программа");
        else if (!taken.incomplete.isEmpty())
            kept = taken.incomplete;
    }
    if (!kept.isEmpty())
        Logs(QStringLiteral("Файл обмена goods.tmp оставлен: %1; его разошлют снова, когда он будет полон и перестанет меняться.")
                 .arg(kept));
    else if (files::deleteFile(WorkDir + goodsfile::kFileName))
        Logs(QStringLiteral("Удалён файл обмена goods.tmp"));
    else
        Logs(QStringLiteral("Не удалось удалить файл обмена goods.tmp"));

    processMessages();
    hide();
    screen::setCursor(Qt::ArrowCursor);
    SetTrayTip(kIdleTip);
    N3->setEnabled(true);
    Timer1->start();
    processMessages();
    report(QStringLiteral("catalogue distribution done"));
}

void TForm1::N6Click()
{
    // While the question is open nothing of the deletion has begun: the
    // scheduler and the tray menu go on as before.
    if (seams::messageBox(this, QStringLiteral("Удалить содержимое справочников ККМ?"), QStringLiteral("АРМ Кассир"),
                          mb::YESNO | mb::ICONQUESTION)
        != mb::IDYES)
        return;

    OperationScope scope(*this);
    screen::setCursor(Qt::BusyCursor);
    N3->setEnabled(false);
    Timer1->stop();

    const int count = Settings().count();
    for (int i = 0; i < count; ++i) {
        const QString folder = StationFolder(i);
        if (!ProbeFolder(folder))
            continue;
        IniFile ini(folder + workstation::kSettingsFile);
        const int port = ReadCommandPort(ini);

        Connection.close();
        Connection.setConnectionString(WorkstationDbConnection(folder, DbPassword()));
        Connection.open();
        DelSprav.setText(QStringLiteral("DELETE FROM pricelist"));
        DelSprav.execute();
        Connection.close();

        SendCommand(Settings().computer(i), QStringLiteral("UpdateDB"), port);
        seams::sleep(333);
    }

    screen::setCursor(Qt::ArrowCursor);
    N3->setEnabled(true);
    Timer1->start();
    processMessages();
    report(QStringLiteral("catalogue deletion done"));
}
