// The status page's exchanges with one workstation through the maker's
// libraries: its settings, the goods load, the sales unload and the event
// log. Each checks first that the share lists velmo.mdb. The share probe, the
// libraries and the goods load's velmo.ini use the share host; commands and
// command files use the computer name.

#include "TWork.h"

#include "CodePage.h"
#include "Error.h"
#include "IniFile.h"
#include "LinkLabel.h"
#include "MakerLibraries.h"
#include "MessageBox.h"
#include "MessageLoop.h"
#include "RegIni.h"
#include "ScreenCursor.h"
#include "Seams.h"
#include "SettingsSections.h"
#include "WorkstationFiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTreeWidgetItem>
#include <exception>

namespace {

const QString kNoSettingsAccess = QStringLiteral("Нет доступа к файлам настроек!");
const QString kNoDatabaseAccess = QStringLiteral("Нет доступа к файлам базы данных!");

void accessErrorBox(TWork *form, const QString &firstLine, const QString &host)
{
    seams::messageBox(form,
                      firstLine + QLatin1Char('\r') + QStringLiteral("Откройте сетевой доступ к \"") + TWork::ShareFolder(host)
                          + QStringLiteral("\" для чтения и записи данных."),
                      QStringLiteral("Ошибка доступа"), mb::OK | mb::ICONWARNING);
}

QByteArray libraryText(const QString &text)
{
    return cp1251::encode(text); // constData() is zero-terminated
}

// The probe under the busy cursor. A share that cannot be entered raises
// out of here, with the cursor back to normal, so the error box does not
// leave it spinning.
int probeUnderBusyCursor(TWork *form, const QString &host)
{
    screen::setCursor(Qt::WaitCursor);
    const auto cursorBack = qScopeGuard([] { screen::setCursor(Qt::ArrowCursor); });
    return form->ProbeShare(host);
}

// "Модель" names, for the library's dialog or unload, the apparatus the
// panel shows; the stored value comes back when the call ends, also when it
// fails. A restore that fails then gives way to the call's own failure.
class ModelForLibrary {
public:
    ModelForLibrary(RegIni &settings, const QString &shown)
        : m_station(settings)
        , m_stored(m_station.model())
        , m_exceptions(std::uncaught_exceptions())
    {
        m_station.setModel(shown);
    }
    ~ModelForLibrary() noexcept(false)
    {
        if (std::uncaught_exceptions() == m_exceptions) {
            m_station.setModel(m_stored);
            return;
        }
        try {
            m_station.setModel(m_stored);
        } catch (...) {
        }
    }
    ModelForLibrary(const ModelForLibrary &) = delete;
    ModelForLibrary &operator=(const ModelForLibrary &) = delete;

private:
    settings::StationProgramSettings m_station;
    const QString m_stored;
    const int m_exceptions;
};

// A command of the reload and block pair, by control mode.
void command(TWork *form, const QString &computer, const QString &word, const QString &file)
{
    if (form->ControlMode())
        form->WriteCommandFile(computer, file);
    else
        form->SendCommand(computer, QLatin1Char('-') + word);
}

} // namespace

void TWork::Link2Click()
{
    const QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    const QString computer = node->text(0);
    const QString host = ShareHost(node);

    if (probeUnderBusyCursor(this, host) < 1) {
        accessErrorBox(this, kNoSettingsAccess, host);
        return;
    }
    {
        const ModelForLibrary shown(*RegIniFile, KKT->text());
        EditStationSettings(libraryText(ShareFolder(host)).constData());
    }

    // The workstation program wants the pair in this order in each mode.
    if (ControlMode()) {
        WriteCommandFile(computer, workstation::kUpdateDbFile);
        WriteCommandFile(computer, workstation::kUpdateOptFile);
    } else {
        SendCommand(computer, QStringLiteral("-UpdateOpt"));
        SendCommand(computer, QStringLiteral("-UpdateDB"));
    }
}

void TWork::ToolButton3Click()
{
    Link2Click();
}

void TWork::Button3Click()
{
    const QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    const QString computer = node->text(0);
    const QString host = ShareHost(node);

    screen::setCursor(Qt::WaitCursor);
    try {
        ProbeShare(host);
    } catch (const Error &) {
        // The count below then reads the emptied list and says so again.
        accessErrorBox(this, kNoDatabaseAccess, host);
    }
    screen::setCursor(Qt::ArrowCursor);
    if (FileListBox2.count() < 1) {
        accessErrorBox(this, kNoDatabaseAccess, host);
        return;
    }

    SetFormCursor(Qt::WaitCursor);
    const auto formCursorBack = qScopeGuard([this] { SetFormCursor(Qt::ArrowCursor); });
    IniFile ini(ShareFolder(host) + workstation::kSettingsFile);
    const bool clearBefore = ini.readBool(workstation::kParameters, workstation::kClearBeforeLoad, false);
    ini.writeBool(workstation::kParameters, workstation::kClearBeforeLoad, RadioButton1->isChecked());

    bool stopped = false;
    if (Link1->text() == kWorking) {
        stopped = true;
        command(this, computer, QStringLiteral("Stop"), workstation::kStopFile);
        Link1->setText(kBlocked);
        processMessages();
    }

    const bool loaded = RunStationExchange(libraryText(ShareFolder(host)).constData(), ExchangeGoodsLoad);
    const QString outcome = cp1251::decode(QByteArray(LastExchangeResult()));

    command(this, computer, QStringLiteral("UpdateDB"), workstation::kUpdateDbFile);
    processMessages();
    seams::sleep(333);
    processMessages();

    // Only a cashier this load blocked is unblocked, and only then does
    // the workstation get its own choice back.
    if (stopped) {
        command(this, computer, QStringLiteral("Start"), workstation::kStartFile);
        ini.writeBool(workstation::kParameters, workstation::kClearBeforeLoad, clearBefore);
        Link1->setText(kWorking);
        processMessages();
        seams::sleep(300);
        command(this, computer, QStringLiteral("Start"), workstation::kStartFile);
        if (!ControlMode())
            processMessages();
    }
    // Told only now, so the cashier is never kept blocked behind the box.
    if (!loaded)
        seams::messageBox(this, outcome.isEmpty() ? outcome : outcome.at(0).toUpper() + outcome.mid(1) + QLatin1Char('.'),
                          QStringLiteral("Обмен с кассой"), mb::OK | mb::ICONWARNING);
}

void TWork::Button1Click()
{
    const QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    const QString computer = node->text(0);
    const QString host = ShareHost(node);

    if (probeUnderBusyCursor(this, host) < 1) {
        accessErrorBox(this, kNoDatabaseAccess, computer);
        return;
    }
    const QString number = Edit7->text();
    const ModelForLibrary shown(*RegIniFile, (number.isEmpty() ? KKT->text() : QStringLiteral("Аппарат №") + number)
                                                 + QStringLiteral(" (подключен)"));
    RunStationExchange(libraryText(ShareFolder(host)).constData(), ExchangeSalesUnload);
}

void TWork::link10Click()
{
    const QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    const QString computer = node->text(0);
    const QString host = ShareHost(node);

    if (ProbeShare(host) < 1) {
        accessErrorBox(this, kNoDatabaseAccess, computer);
        return;
    }
    RunStationExchange(libraryText(ShareFolder(host)).constData(), ExchangeEventLog);
}
