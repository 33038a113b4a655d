// Maintenance on the workstations' shares, all named by the computer name
// and used without a probe: the settings copy, the database backup and the
// automatic distribution of goods.txt from the watched folder.

#include "TWork.h"

#include "CodePage.h"
#include "DbBackup.h"
#include "Error.h"
#include "Files.h"
#include "IniFile.h"
#include "LinkLabel.h"
#include "MakerLibraries.h"
#include "MessageLoop.h"
#include "Regional.h"
#include "ScreenCursor.h"
#include "Seams.h"
#include "ShellDialogs.h"
#include "WorkstationFiles.h"
#include "ZipArchiver.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTimer>
#include <QTreeWidgetItem>

namespace {


// The computer's part of the archive name; a name from the manual list may
// hold anything, and no name may lead the archive out of the chosen folder.
QString fileNamePart(const QString &computer)
{
    QString out = computer;
    for (QChar &c : out)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    return out;
}

// The date's part: a short date format such as "%m/%d/%y" writes
// characters that no file name may hold; each becomes "-".
QString datePart(const QString &date)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString out = date;
    for (QChar &c : out)
        if (forbidden.contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('-');
    return out;
}

} // namespace

// chosen folder + separator + date + "-" + computer + "-velmo.zip". A folder
// that ends in the separator (the root) gets no second one: "//name" would
// read as a share here, not as the root.
QString TWork::BackupArchiveName(const QString &folder, const QString &computer)
{
    const QString separator = QStringLiteral("/");
    return folder + (folder.endsWith(separator) ? QString() : separator) + datePart(regional::formatDate(seams::now().date()))
        + QLatin1Char('-') + fileNamePart(computer) + QStringLiteral("-velmo.zip");
}

void TWork::SaveNastrClick()
{
    const QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    const QString target = shell::saveFileName(
        {this, QStringLiteral("Файлы настроек (Velmo.ini)|*.ini"), QStringLiteral("*.ini"), false});
    if (target.isEmpty())
        return;
    // Never over an existing file; success or not, nothing is said.
    files::copyFile(ShareFolder(node->text(0)) + workstation::kSettingsFile, target, true);
}

void TWork::ReservBDClick()
{
    const QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    const QString computer = node->text(0);
    const QString folder = shell::browseForFolder(this, QStringLiteral("Резервирование базы данных:"));
    if (folder.isEmpty())
        return;

    screen::setCursor(Qt::WaitCursor);
    const auto cursorBack = qScopeGuard([] { screen::setCursor(Qt::ArrowCursor); });
    if (!Archiver) {
        Archiver = new ZipArchiver(this);
        Archiver->CompressionMode = 1;
    }
    // The cashier program may commit while we copy: the database is
    // taken through SQLite into a file of our own first, and only that
    // copy goes into the archive. A copy that fails leaves no archive.
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/velmo-backup-XXXXXX.mdb"));
    if (!copy.open())
        throw Error(QStringLiteral("Не удалось создать временный файл для копии базы данных в папке %1.")
                        .arg(QDir::toNativeSeparators(QDir::tempPath())));
    copy.close();
    ado::BackupDatabase(ShareFolder(computer) + workstation::kDatabaseFile, copy.fileName());

    Archiver->FileName = BackupArchiveName(folder, computer);
    Archiver->OpenArchive();
    Archiver->CompressionMode = 9;
    Archiver->AddFiles(copy.fileName(), workstation::kDatabaseFile);
    Archiver->CloseArchive();
}

namespace {

// The copy of goods.txt that one pass delivers to every workstation, beside
// it in the watched folder, where the import library reads goods files.
const QString kPassCopy = QStringLiteral("goods-pass.txt");

QString withoutFinalStops(QString text)
{
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

void TWork::TimerAvtoFileTimer()
{
    // A watched folder that cannot be read holds no goods file: an error box
    // every second, one over the other, would help nobody.
    try {
        FileAvto.update();
    } catch (const Error &) {
        return;
    }
    if (FileAvto.count() == 0) {
        GoodsFileSeen = {};
        GoodsFileRefusedTicks = 0;
        return;
    }
    // The listing ignores letter case; "goods.txt" names for the check, the
    // copy and the deletion alike the one file the listing found (the
    // platform's rule picks it among several of different case).
    const QString folder = files::withTrailingBackslash(FileAvto.directory());
    const QString goodsFile = folder + QStringLiteral("goods.txt");

    // Another program may still be writing the file, and nothing keeps us
    // from reading it meanwhile: it is taken only once it has not changed
    // since the previous tick and its end says it is complete.
    const QString native = files::nativePath(goodsFile);
    const goodsrule::FileStamp stamp = goodsrule::Stamp(native);
    const bool unchanged = stamp == GoodsFileSeen;
    GoodsFileSeen = stamp;
    if (!unchanged || !stamp.exists) {
        GoodsFileRefusedTicks = 0;
        return;
    }
    if (stamp == GoodsFileReported)
        return;
    if (goodsrule::OpenForWriting(native)) {
        GoodsFileRefusedTicks = 0;
        return;
    }
    // A scan marks every computer as not answering until its reply comes: a
    // pass now would serve only those asked so far. The first tick after the
    // scan runs it.
    if (Scanning)
        return;

    // One copy for the whole pass: every workstation gets the same content,
    // whatever happens to goods.txt meanwhile.
    const std::optional<QByteArray> read = goodsrule::ReadUnchanged(native, stamp);
    if (!read)
        return;
    const QByteArray &content = *read;
    const QString refusal = goodsrule::Refusal(content);
    if (!refusal.isEmpty()) {
        // Said once, when the file has stayed as it is for two ticks; it
        // is not looked at again until it changes.
        if (++GoodsFileRefusedTicks < 2)
            return;
        GoodsFileReported = stamp;
        GoodsFileRefusedTicks = 0;
        throw Error(QStringLiteral("Файл %1 не загружен на кассы и оставлен на месте: %2. "
                                   "Его загрузят, когда он изменится.")
                        .arg(goodsFile, withoutFinalStops(refusal)));
    }
    GoodsFileRefusedTicks = 0;
    const QString copyPath = folder + kPassCopy;
    {
        QSaveFile copy(files::nativePath(copyPath).isEmpty() ? QString() : files::nativePath(copyPath));
        if (!copy.open(QIODevice::WriteOnly) || copy.write(content) != content.size() || !copy.commit()) {
            GoodsFileReported = stamp; // said once, as a refusal is
            throw Error(QStringLiteral("Файл %1 не загружен на кассы и оставлен на месте: не удалось записать его копию %2.")
                            .arg(goodsFile, copyPath));
        }
    }
    const auto dropCopy = qScopeGuard([&copyPath] { files::deleteFile(copyPath); });

    // Once one workstation was blocked, every later one of the pass is
    // unblocked too: the pass itself sets the caption back to "работает".
    bool stopMark = false;
    auto guardedSend = [this](const QString &computer, const QString &text) {
        try {
            SendCommand(computer, text);
        } catch (const std::exception &) {
        }
    };

    // By position: the tree may be rebuilt while messages are processed.
    for (int i = 0;; ++i) {
        const QTreeWidgetItem *root = Root();
        if (!root || i >= root->childCount())
            break;
        const QTreeWidgetItem *node = root->child(i);
        if (Picture(node) != 1)
            continue;
        const QString computer = node->text(0);
        const QString share = ShareFolder(computer);

        TimerAvtoFile->stop();
        Label26->show();
        SetFormCursor(Qt::WaitCursor);
        // The cursor alone comes back on a failure: the timer and the notice
        // stay as it left them, and goods.txt stays for a look at what went
        // wrong.
        const auto formCursorBack = qScopeGuard([this] { SetFormCursor(Qt::ArrowCursor); });
        IniFile ini(share + workstation::kSettingsFile);
        const bool clearBefore = ini.readBool(workstation::kParameters, workstation::kClearBeforeLoad, false);
        ini.writeBool(workstation::kParameters, workstation::kClearBeforeLoad, RadioButton1->isChecked());

        if (Link1->text() == kWorking) {
            stopMark = true;
            guardedSend(computer, QStringLiteral("-Stop"));
            Link1->setText(kBlocked);
            processMessages();
        }

        // The library takes the share folder and the copy's name; it
        // reads the copy from the watched folder.
        if (!LoadStationGoods(cp1251::encode(share + kPassCopy).constData())) {
            // The goods did not reach this workstation: it is unblocked
            // as after a load, goods.txt stays for the next try, and the
            // distribution stops, so a workstation that keeps failing
            // does not raise a box every second.
            const QString reason = withoutFinalStops(cp1251::decode(QByteArray(LastExchangeResult())));
            if (stopMark) {
                guardedSend(computer, QStringLiteral("-Start"));
                ini.writeBool(workstation::kParameters, workstation::kClearBeforeLoad, clearBefore);
                Link1->setText(kWorking);
            }
            Label26->hide();
            TimerAvtoFile->stop();
            GoodsFileSeen = {};
            const goodsrule::FileStamp now = goodsrule::Stamp(files::nativePath(goodsFile));
            const QString fate = !now.exists ? QStringLiteral("Файл %1 удалён другой программой во время загрузки")
                : now != stamp ? QStringLiteral("Файл %1 изменён другой программой во время загрузки и оставлен на месте")
                               : QStringLiteral("Файл %1 оставлен на месте");
            throw Error(QStringLiteral("Товары не загружены на кассу %1: %2.").arg(computer, reason)
                        + QLatin1Char('\r') + fate.arg(goodsFile)
                        + QStringLiteral("; автоматическая загрузка файлов остановлена до следующего запуска программы."));
        }
        guardedSend(computer, QStringLiteral("-UpdateDB"));

        Label26->hide();
        if (N22->isChecked())
            TimerAvtoFile->start();
        else
            TimerAvtoFile->stop();
        processMessages();

        if (stopMark) {
            SendCommand(computer, QStringLiteral("-Start"));
            ini.writeBool(workstation::kParameters, workstation::kClearBeforeLoad, clearBefore);
            Link1->setText(kWorking);
            processMessages();
        }
    }

    // Only what was delivered is deleted: a goods.txt replaced or written
    // during the pass, or that its writer still holds open, stays, and the
    // next pass delivers it to every workstation again.
    if (goodsrule::Stamp(native) == stamp && !goodsrule::OpenForWriting(native))
        files::deleteFile(goodsFile);
    GoodsFileSeen = {};
}

void TWork::N22Click()
{
    N22->setChecked(!N22->isChecked());
    if (N22->isChecked())
        TimerAvtoFile->start();
    else
        TimerAvtoFile->stop();
}
