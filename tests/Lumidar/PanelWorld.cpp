#include "PanelWorld.h"

#include "CodePage.h"
#include "Files.h"
#include "RegIni.h"
#include "StationFolder.h"
#include "Workstation.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

PanelWorld::PanelWorld()
{
    // On failure QVERIFY2 records it against the running test and returns from the constructor
    // early.
    QVERIFY2(m_programDir.isValid(), "no temporary program folder");
}

PanelWorld::~PanelWorld() = default;

QString PanelWorld::uncRoot() const
{
    return files::uncRoot();
}

std::unique_ptr<TWork> PanelWorld::makePanel(const QStringList &args)
{
    auto panel = std::make_unique<TWork>(args, programDir());
    // Stopped before any pass of the event loop, so the first tick comes only when openChannel
    // calls it.
    panel->Timer1->stop();
    // The caller owns the panel; the QPointer only observes it, so openChannel's check fails once
    // that panel is gone.
    m_panel = panel.get();
    return panel;
}

void PanelWorld::openChannel(TWork *panel)
{
    TWork *target = panel ? panel : m_panel.data();
    QVERIFY2(target, "no panel to open the channel of");
    // Calls the timer's slot directly and synchronously instead of waiting for Timer1 to fire.
    target->Timer1Timer();
}

QString PanelWorld::shareFolder(const QString &host) const
{
    return files::nativePath(TWork::ShareFolder(host));
}

// The folder gets the full port value in velmo.ini, while the listener binds
// CommandPortOnWire(port). The object name is what station() searches by; with duplicate computer
// names the first station added wins.
station::CommandListener &PanelWorld::addStation(const QString &host, const QString &computer, int port)
{
    const QString folder = shareFolder(host);
    QDir().mkpath(folder);
    station::createFolder(folder, port);
    auto listener = std::make_unique<station::CommandListener>(computer);
    listener->setObjectName(computer);
    listener->listen(CommandPortOnWire(port));
    listener->watchFolder(folder);
    m_stations.push_back(std::move(listener));
    return *m_stations.back();
}

station::CommandListener *PanelWorld::station(const QString &computer) const
{
    for (const auto &s : m_stations)
        if (s->objectName() == computer)
            return s.get();
    return nullptr;
}

// Only the given keys are written; other values of the section are left as they are.
void PanelWorld::writeSettings(const QMap<QString, QString> &values)
{
    RegIni ini;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ini.writeString(QStringLiteral("Lumidar"), it.key(), it.value());
}

QString PanelWorld::setting(const QString &name, const QString &section) const
{
    // A fresh RegIni per call, so the read sees whatever writeSettings wrote.
    return RegIni().readString(section, name, QString());
}

bool PanelWorld::hasSetting(const QString &name, const QString &section) const
{
    return RegIni().valueExists(section, name);
}

QString PanelWorld::listFile() const
{
    return QDir(programDir()).filePath(QStringLiteral("listip.ini"));
}

void PanelWorld::writeListFile(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += cp1251::encode(line) + "\r\n";
    writeBytes(listFile(), bytes);
}

namespace {
// One fixed connection name, so release finds the connection again without holding a QSqlDatabase.
const QString kCashierConnection = QStringLiteral("cashier-write");
} // namespace

CashierWrite::CashierWrite(const QString &database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kCashierConnection);
    db.setDatabaseName(database);
    // Set even when opening fails, so release still removes the registered connection.
    m_open = true;
    // True only when both the open and BEGIN EXCLUSIVE succeed; holds() reports this.
    m_holds = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
}

// A second call returns at once. The inner scope drops the QSqlDatabase handle before
// removeDatabase, which expects no copies alive; ROLLBACK discards the empty transaction.
void CashierWrite::release()
{
    if (!m_open)
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(kCashierConnection, false);
        if (m_holds)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(kCashierConnection);
    m_open = m_holds = false;
}
