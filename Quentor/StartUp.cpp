#include "TForm1.h"

#include "Automation.h"
#include "Files.h"
#include "MakerLibraries.h"
#include "MessageBox.h"
#include "MessageLoop.h"
#include "MonitorMemo.h"
#include "OneCConnection.h"
#include "Seams.h"
#include "Tray.h"
#include "WorkstationFiles.h"

#include <QAction>
#include <QTimer>

namespace {

const QString kNoOneC = QStringLiteral("Ошибка подключения к 1С, измените настройки и перезапустите программу!");
const QString kNoDatabase = QStringLiteral(
    "Ошибка подключения к базе данных Velmo Dovlen, измените настройки и перезапустите программу!");

} // namespace

void TForm1::Timer1Timer()
{
    Timer1->stop();
    // The only trim of the monitor: what the log file brought plus "start".
    Memo1->lines().keepFirst(kMonitorLimit);

    using settings::TerminalBackEnd;
    const TerminalBackEnd backEnd = Settings().backEnd();
    if (backEnd == TerminalBackEnd::OneC8) {
        CoolTrayIcon1->setHint(kTitle + QChar(13) + QStringLiteral("подключение к 1С..."));
        processMessages();
        bool connected = false;
        try {
            // A machine without 1C 8 registered is met like a failed
            // connection: the person gets the same box and the settings.
            V1C = ole::CreateObject(QStringLiteral("V82.Application"));
            const QString text = V8ConnectString(Settings().infobase(), Settings().login(), Settings().password());
            const ole::Variant result = V1C.call(QStringLiteral("Connect"), {text});
            V1C.set(QStringLiteral("visible"), false);
            connected = VarNotEmpty(result);
        } catch (const std::exception &) {
            connected = false;
        }
        if (!connected) {
            seams::messageBox(this, kNoOneC, QStringLiteral("Velmo"), mb::OK | mb::ICONINFORMATION);
            N1Click();
            close();
        }
    } else if (backEnd == TerminalBackEnd::StationDatabase) {
        CoolTrayIcon1->setHint(kTitle + QChar(13) + QStringLiteral("подключение к Velmo Dovlen..."));
        processMessages();
        bool connected = false;
        const QString folder = Settings().folder(0);
        if (!folder.isEmpty()) {
            DbFolder = files::withTrailingBackslash(folder);
            try {
                OpenConnection(DbFolder);
                connected = true;
            } catch (const std::exception &) {
                connected = false;
            }
        }
        if (!connected) {
            // The monitor names a folder this system refuses (a drive letter,
            // a link out of its share); the box stays the system's own.
            QString refusal;
            if (!folder.isEmpty() && files::nativePath(DbFolder + workstation::kDatabaseFile, &refusal).isEmpty()
                && !refusal.isEmpty())
                AddMonitorLine(refusal);
            seams::messageBox(this, kNoDatabase, QStringLiteral("Velmo"), mb::OK | mb::ICONINFORMATION);
            N1Click();
            close();
        }
    }

    processMessages();
    seams::sleep(1500);
    CoolTrayIcon1->setHint(kTitle);
    CoolTrayIcon1->setIconIndex(1);
    processMessages();
}

void TForm1::N1Click()
{
    // Neither the menu nor a double click on the icon opens a second dialog.
    N1->setEnabled(false);
    ShowTerminalSettings();
    N1->setEnabled(true);
    LogOn = Settings().log();
    if (!Closed)
        AddMonitorLine(QStringLiteral("edit settings"));
}

void TForm1::N3Click()
{
    show();
    raise();
    activateWindow();
}

void TForm1::N2Click()
{
    close();
}
