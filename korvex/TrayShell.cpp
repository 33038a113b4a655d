// The tray shell: the icon and its tips, the tray callback and menu, the
// one-second scheduler, the stop switch, the exit and the close.

#include "TForm1.h"

#include "Error.h"
#include "ErrorBox.h"
#include "Files.h"
#include "MakerLibraries.h"
#include "MessageLoop.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>

namespace {

const QString kStop = QStringLiteral("Остановить");
const QString kRun = QStringLiteral("Запустить");

// The upload period in ticks for a priority; 0: no timed upload.
int uploadPeriod(int priority)
{
    switch (priority) {
    case 0: return 32;
    case 1: return 16;
    case 2: return 4;
    default: return 0;
    }
}

void note(const QString &text)
{
    qCInfo(korvexReport, "scheduler: %s", qUtf8Printable(text));
}

} // namespace

void TForm1::Timer1Timer()
{
    // A tick inside an upload, distribution or deletion (one that left the
    // timer on while it processes messages) starts nothing and counts nothing.
    if (busy())
        return;

    const int priority = Settings().priority();

    RereadWorkFiles();

    if (Settings().autoFile())
        PickUpGoodsFile();

    const int period = uploadPeriod(priority);
    if (period > 0 && UploadTicks == period) {
        note(QStringLiteral("timed upload at count %1").arg(UploadTicks));
        GetKL();
    }

    ++UploadTicks;
}

void TForm1::PickUpGoodsFile()
{
    // A goods.tmp that a distribution kept (cut, or changed while it was
    // distributed) goes out again first; a *.1c file cannot become goods.tmp
    // while it is there.
    const QString tmp = WorkDir + QStringLiteral("goods.tmp");
    const QString tmpNative = files::nativePath(tmp);
    const bool tmpWaits = goodsrule::Stamp(tmpNative).exists;
    if (!tmpWaits && FileListBox1.count() == 0) {
        PickUpName.clear();
        PickUpSeen = {};
        return;
    }
    const QString name = tmpWaits ? QStringLiteral("goods.tmp") : FileListBox1.items().first();
    const QString native = tmpWaits ? tmpNative : files::nativePath(WorkDir + name);
    const goodsrule::FileStamp stamp = goodsrule::Stamp(native);
    const bool unchanged = name == PickUpName && stamp == PickUpSeen;
    PickUpName = name;
    PickUpSeen = stamp;
    if (tmpWaits && FileListBox1.count() > 0) {
        const QString blocked = FileListBox1.items().first() + QLatin1Char('|');
        if (PickUpLogged != blocked) {
            PickUpLogged = blocked;
            Logs(QStringLiteral("Файл %1 ждёт: прежний файл обмена goods.tmp ещё не разослан.").arg(FileListBox1.items().first()));
        }
    }
    // Taken only when its writer is done: unchanged since the previous tick,
    // held open by nobody, and its end complete.
    if (!unchanged || !stamp.exists || goodsrule::OpenForWriting(native))
        return;
    const std::optional<QByteArray> read = goodsrule::ReadUnchanged(native, stamp);
    if (!read)
        return;
    const QByteArray &bytes = *read;
    // A *.1c file is moved by the rule the panel takes goods.txt by. A
    // goods.tmp that waits is held back only while it is cut; any other goods.tmp
    // is distributed (and deleted) as ever.
    const QString refusal = !tmpWaits ? goodsrule::Refusal(bytes) : goodsrule::CutReason(bytes);
    if (!refusal.isEmpty()) {
        const QString said = name + QLatin1Char('|') + QString::number(stamp.mtimeNs);
        if (PickUpLogged != said) {
            PickUpLogged = said;
            Logs(QStringLiteral("Файл %1 не взят: %2; его возьмут, когда он изменится.").arg(name, refusal));
        }
        return;
    }
    PickUpLogged.clear();
    if (!tmpWaits) {
        const bool moved = files::moveFile(WorkDir + name, tmp);
        note(QStringLiteral("%1 %2 goods.tmp, distribution").arg(name, moved ? QStringLiteral("became") : QStringLiteral("did not become")));
    } else {
        note(QStringLiteral("goods.tmp distributed again"));
    }
    PickUpName.clear();
    PickUpSeen = {};
    processMessages();
    UpdSprKKMClick();
}

void TForm1::RereadWorkFiles()
{
    // A work folder that is gone lists no files, as a file list does.
    try {
        FileListBox1.update();
    } catch (const Error &) {
    }
}

void TForm1::trayCallback(quint32 message, quint32 lParam)
{
    if (message != TrayData.uCallbackMessage)
        return;
    // The settings dialog runs once the tray's double-click event has
    // returned: a modal loop inside that event leaves the icon's mouse state
    // behind, and the next right click on it is lost.
    if (lParam == WM_LBUTTONDBLCLK)
        QTimer::singleShot(0, this, [this] { errorbox::guard([this] { N1Click(); }); });
    else if (lParam == WM_RBUTTONDOWN)
        errorbox::guard([this] { PopupMenu1->popup(QCursor::pos()); });
}

void TForm1::TrayModify()
{
    // Before start-up has added the icon the record only remembers the state.
    if (TrayAdded)
        Shell_NotifyIcon(NIM_MODIFY, &TrayData);
}

void TForm1::SetTrayIcon(const QString &baseName)
{
    TrayData.hIcon = baseName + IconSuffix;
    TrayModify();
}

void TForm1::SetTrayTip(const QString &tip)
{
    TrayData.setTip(tip);
    TrayModify();
}

void TForm1::N1Click()
{
    // One settings dialog at a time: a second double click while it is open
    // would otherwise switch the scheduler on under the first.
    if (SettingsOpen)
        return;
    SettingsOpen = true;
    // Opened inside an operation, the dialog leaves the scheduler and the
    // stop switch exactly as that operation had them.
    const bool insideOperation = busy();
    const bool timerWasOn = Timer1->isActive();
    const bool stopWasEnabled = N3->isEnabled();

    N3->setEnabled(false);
    Timer1->stop();
    {
        const auto closed = qScopeGuard([this] { SettingsOpen = false; });
        ShowServerSettings();
    }

    if (insideOperation) {
        N3->setEnabled(stopWasEnabled);
        if (timerWasOn)
            Timer1->start();
    } else {
        N3->setEnabled(true);
        if (N3->text() == kStop)
            Timer1->start();
    }
    processMessages();
    TitleLoad();
}

void TForm1::N3Click()
{
    UploadTicks = 0;
    if (N3->text() == kStop) {
        N3->setText(kRun);
        Timer1->stop();
        TrayData.hIcon = QStringLiteral("ZICON2") + IconSuffix;
    } else {
        N3->setText(kStop);
        Timer1->start();
        TrayData.hIcon = QStringLiteral("ZICON") + IconSuffix;
    }
    TrayModify();
    processMessages();
}

void TForm1::N4Click()
{
    if (TrayAdded) {
        Shell_NotifyIcon(NIM_DELETE, &TrayData);
        TrayAdded = false;
    }
    close();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A close asked for again (start-up's own close after a signal's) has
    // nothing left to do.
    if (FormClosed) {
        event->accept();
        return;
    }
    // The icon goes before the last log line, however the form closes.
    if (TrayAdded) {
        Shell_NotifyIcon(NIM_DELETE, &TrayData);
        TrayAdded = false;
    }
    // A log that cannot be written must not keep the program from ending.
    errorbox::guard([this] { Logs(QStringLiteral("Завершение работы сервера 1С")); });
    FormClosed = true;
    Timer1->stop();
    Start->stop();
    event->accept();
    report(QStringLiteral("closed"));
    emit formClosed();
}
