// Start-up: the settings check, the optional wait for 1C, the connection to
// 1C:Enterprise 7.7 or 8, the first upload, and the move into the tray.

#include "TForm1.h"

#include "ErrorBox.h"
#include "MakerLibraries.h"
#include "OneCConnection.h"
#include "Seams.h"

#include <QAction>
#include <QLabel>
#include <QTimer>

namespace {

constexpr int kWaitMs = 1000;
const QString kStartSwitch = QStringLiteral("/start=");

} // namespace

int TForm1::StartDelay(const QString &argument)
{
    // The seconds are the argument's last two characters. A one-digit value
    // right after "=" counts as itself; anything else that is not two digits
    // (a sign, letters, nothing) means no wait, so start-up always goes on.
    const QString tail = argument.right(2);
    if (tail.size() == 2 && tail.at(0).isDigit() && tail.at(1).isDigit()
        && tail.at(0).unicode() < 128 && tail.at(1).unicode() < 128)
        return tail.toInt();
    if (tail.size() == 2 && tail.at(0) == QLatin1Char('=') && tail.at(1).isDigit() && tail.at(1).unicode() < 128)
        return tail.mid(1).toInt();
    return 0;
}

void TForm1::StartTimer()
{
    Start->stop();
    // Every status text lets the message loop run, and so do the dialog and
    // the first upload: a close taken there ends start-up at its next step.
    const auto goOn = [this](const QString &status) {
        if (!FormClosed)
            ShowStatus(status);
        return !FormClosed;
    };

    const QString infobase = Settings().infobase();
    const bool unconfigured = infobase.isEmpty() || Settings().login().isEmpty();
    if (unconfigured) {
        for (int n = 1; n <= 5; ++n) {
            if (!goOn(QStringLiteral("Сервер не с конфигурирован...      (запуск настроек %1)").arg(n)))
                return;
            seams::sleep(kWaitMs);
        }
        if (!goOn(QStringLiteral("Настройка сервера...")))
            return;
        // A close inside the dialog has closed the form already: a second
        // close does nothing, and the next step sees it.
        if (!ShowServerSettings()) {
            close();
            return;
        }
    }

    const QString first = m_arguments.value(0);
    if (first.contains(kStartSwitch)) {
        if (!goOn(QStringLiteral("Ожидание связи с 1С...")))
            return;
        const int n = StartDelay(first);
        for (int k = 1; k <= n; ++k) {
            seams::sleep(kWaitMs);
            if (!goOn(QStringLiteral("Ожидание связи с 1С...  %1").arg(k)))
                return;
        }
    }

    // What the dialog may just have stored is read here, at the connection.
    if (!goOn(QStringLiteral("Подключение сервера к базе данных 1С...")))
        return;
    const bool connected = Settings().configuration() == settings::OneCConfiguration::TradeManagement8 ? ConnectV8() : ConnectV77();
    if (!connected) {
        for (int k = 1; k <= 3; ++k) {
            if (!goOn(QStringLiteral("Завершение работы сервера...      (Error %1 завершение работы %2)")
                          .arg(ConnectResult)
                          .arg(k)))
                return;
            seams::sleep(kWaitMs);
        }
        close();
        return;
    }

    if (!goOn(QStringLiteral("Сохранение не проведённых продаж...")))
        return;
    report(QStringLiteral("first upload (GetKL)"));
    // A failing first upload shows in the error box, but start-up still ends
    // in the tray with the scheduler running: the next upload tries again.
    try {
        GetKL();
    } catch (const std::exception &e) {
        errorbox::show(e);
        N3->setEnabled(true);
    }
    if (FormClosed)
        return;
    hide();
    TrayData.hIcon = QStringLiteral("ZICON") + IconSuffix;
    TrayData.setTip(kIdleTip);
    TrayAdded = Shell_NotifyIcon(NIM_ADD, &TrayData) || TrayAdded;
    Stus->clear();

    Timer1->start();
    report(QStringLiteral("in the tray"));
    IdUDPClient1.setActive(true);
    IdUDPClient1.setBroadcastEnabled(true);
}

bool TForm1::ConnectV77()
{
    ConnectResult = 0;
    try {
        V1C = ole::CreateObject(QStringLiteral("V77.Application"));
        const ole::Variant rmTrade = V1C.call(QStringLiteral("RMTrade"));
        const QString params = V77InitParams(Settings().infobase(), Settings().login(), Settings().password());
        const ole::Variant result = V1C.call(QStringLiteral("Initialize"), {rmTrade, params, QStringLiteral("NO_SPLASH_SHOW")});
        ConnectResult = int(result.toInt());
    } catch (const std::exception &) {
        return false;
    }
    return ConnectResult < 0;
}

bool TForm1::ConnectV8()
{
    ConnectResult = -1;
    try {
        V1C = ole::CreateObject(QStringLiteral("V82.Application"));
        const QString text = V8ConnectString(Settings().infobase(), Settings().login(), Settings().password());
        const ole::Variant result = V1C.call(QStringLiteral("Connect"), {text});
        V1C.set(QStringLiteral("visible"), false);
        return VarNotEmpty(result);
    } catch (const std::exception &) {
        return false;
    }
}
