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
#include "Regional.h"
#include "Seams.h"
#include "ShellDialogs.h"
#include "ZipArchiver.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryFile>
#include <QTimer>
#include <QTreeWidgetItem>

namespace {

const QString kParameters = QStringLiteral("Параметры");
const QString kClearBeforeLoad = QStringLiteral("ОчисткаПередЗагрузкой");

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

} // namespace

// chosen folder + separator + date + "-" + computer + "-velmo.zip". A folder
// that ends in the separator (the root) gets no second one: "//name" would
// read as a share here, not as the root.
QString TWork::BackupArchiveName(const QString &folder, const QString &computer)
{
    const QString separator = QStringLiteral("/");
    return folder + (folder.endsWith(separator) ? QString() : separator) + regional::formatDate(seams::now().date())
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
    files::copyFile(ShareFolder(node->text(0)) + QStringLiteral("velmo.ini"), target, true);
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

    SetScreenCursor(Qt::WaitCursor);
    try {
        if (!Archiver) {
            Archiver = new ZipArchiver(this);
            Archiver->CompressionMode = 1;
        }
        // The cashier program may commit while we copy: the database is
        // taken through SQLite into a file of our own first, and only that
        // copy goes into the archive. A copy that fails leaves no archive.
        QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/velmo-backup-XXXXXX.mdb"));
        if (!copy.open())
            throw Error(QStringLiteral("Cannot create a temporary file in %1").arg(QDir::tempPath()));
        copy.close();
        ado::BackupDatabase(ShareFolder(computer) + QStringLiteral("velmo.mdb"), copy.fileName());

        Archiver->FileName = BackupArchiveName(folder, computer);
        Archiver->OpenArchive();
        Archiver->CompressionMode = 9;
        Archiver->AddFiles(copy.fileName(), QStringLiteral("velmo.mdb"));
        Archiver->CloseArchive();
    } catch (...) {
        SetScreenCursor(Qt::ArrowCursor);
        throw;
    }
    SetScreenCursor(Qt::ArrowCursor);
}

namespace {

// The goods file as written to the end: its last line ends in CR LF.
bool endsInCrLf(const QString &nativePath)
{
    QFile file(nativePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 2 || !file.seek(file.size() - 2))
        return false;
    return file.read(2) == "\r\n";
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
        GoodsFileSeen.clear();
        return;
    }
    // The listing ignores letter case; "goods.txt" names for the check, the
    // import and the deletion alike the one file the listing found (the
    // platform's rule picks it among several of different case), so what
    // was loaded is what is deleted.
    const QString goodsFile = files::withTrailingBackslash(FileAvto.directory()) + QStringLiteral("goods.txt");

    // Another program may still be writing the file, and here nothing keeps
    // us from reading it meanwhile: it is taken only when it ends in CR LF
    // and has not changed since the previous tick.
    const QString native = files::nativePath(goodsFile);
    const QFileInfo info(native);
    const QString seen = native + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|')
        + QString::number(info.lastModified().toMSecsSinceEpoch());
    const bool unchanged = seen == GoodsFileSeen;
    GoodsFileSeen = seen;
    if (!unchanged || !endsInCrLf(native))
        return;
    // A scan marks every computer as not answering until its reply comes: a
    // pass now would serve only those asked so far. The first tick after the
    // scan runs it.
    if (Scanning)
        return;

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
        try {
            IniFile ini(share + QStringLiteral("velmo.ini"));
            const bool clearBefore = ini.readBool(kParameters, kClearBeforeLoad, false);
            ini.writeBool(kParameters, kClearBeforeLoad, RadioButton1->isChecked());

            if (Link1->text() == kWorking) {
                stopMark = true;
                guardedSend(computer, QStringLiteral("-Stop"));
                Link1->setText(kBlocked);
                ProcessMessages();
            }

            if (!LoadStationGoods(cp1251::encode(share).constData())) {
                // The goods did not reach this workstation: it is unblocked
                // as after a load, goods.txt stays for the next try, and the
                // distribution stops, so a workstation that keeps failing
                // does not raise a box every second.
                const QString reason = cp1251::decode(QByteArray(LastExchangeResult()));
                if (stopMark) {
                    guardedSend(computer, QStringLiteral("-Start"));
                    ini.writeBool(kParameters, kClearBeforeLoad, clearBefore);
                    Link1->setText(kWorking);
                }
                Label26->hide();
                TimerAvtoFile->stop();
                GoodsFileSeen.clear();
                throw Error(QStringLiteral("Товары не загружены на кассу %1: %2.").arg(computer, reason)
                            + QLatin1Char('\r')
                            + QStringLiteral("Файл %1 оставлен на месте; автоматическая загрузка файлов остановлена "
                                             "до следующего запуска программы.")
                                  .arg(goodsFile));
            }
            guardedSend(computer, QStringLiteral("-UpdateDB"));

            Label26->hide();
            if (N22->isChecked())
                TimerAvtoFile->start();
            else
                TimerAvtoFile->stop();
            ProcessMessages();

            if (stopMark) {
                SendCommand(computer, QStringLiteral("-Start"));
                ini.writeBool(kParameters, kClearBeforeLoad, clearBefore);
                Link1->setText(kWorking);
                ProcessMessages();
            }
        } catch (...) {
            // Otherwise the timer and the notice stay as the failure left
            // them, and goods.txt stays for a look at what went wrong.
            SetFormCursor(Qt::ArrowCursor);
            throw;
        }
        SetFormCursor(Qt::ArrowCursor);
    }

    files::deleteFile(goodsFile);
    GoodsFileSeen.clear();
}

void TWork::N22Click()
{
    N22->setChecked(!N22->isChecked());
    if (N22->isChecked())
        TimerAvtoFile->start();
    else
        TimerAvtoFile->stop();
}
