#pragma once

#include "CommandListener.h"
#include "TWork.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

// The world of one panel test: its own settings file and UNC root (through
// TestEnvironment), a program folder of its own, and the workstations it
// adds, each a folder under the UNC root with a listener on the command port.
class PanelWorld {
public:
    PanelWorld();
    ~PanelWorld();

    TestEnvironment &env() { return m_env; }
    QString programDir() const { return m_programDir.path(); }
    QString uncRoot() const; // $VELMO_UNC_ROOT

    // The form as the program makes it, with Timer1 stopped right after
    // construction, so the test decides when the channel opens.
    std::unique_ptr<TWork> makePanel(const QStringList &args = {});
    // The channel's first tick (Timer1Timer) on the given panel, default the
    // last one made.
    void openChannel(TWork *panel = nullptr);

    // The native folder of "\\host\velmo\".
    QString shareFolder(const QString &host) const;
    // A workstation folder on host's share (velmo.mdb, velmo.ini with the
    // port) and a listener for computer on the wire port of port, watching
    // that folder. Kept alive by the world.
    station::CommandListener &addStation(const QString &host, const QString &computer, int port = 80080);
    station::CommandListener *station(const QString &computer) const;

    // Values of section "Lumidar", written as text.
    void writeSettings(const QMap<QString, QString> &values);
    QString setting(const QString &name, const QString &section = QStringLiteral("Lumidar")) const;
    bool hasSetting(const QString &name, const QString &section = QStringLiteral("Lumidar")) const;

    // listip.ini of the program folder: lines in Windows-1251 with CR LF.
    QString listFile() const;
    void writeListFile(const QStringList &lines);

private:
    TestEnvironment m_env;
    QTemporaryDir m_programDir;
    QPointer<TWork> m_panel;
    std::vector<std::unique_ptr<station::CommandListener>> m_stations;
};

// The cashier's program writing to a workstation database: another
// connection in an exclusive transaction, which keeps readers and writers
// off until release().
class CashierWrite {
public:
    explicit CashierWrite(const QString &database);
    ~CashierWrite() { release(); }
    CashierWrite(const CashierWrite &) = delete;
    CashierWrite &operator=(const CashierWrite &) = delete;
    bool holds() const { return m_holds; } // the transaction began
    void release();

private:
    bool m_open = false;
    bool m_holds = false;
};

// Counts passes of the message loop: one delivery per processEvents call,
// as the event it posts for the next pass is not delivered in the same one.
// Runs a hook at a chosen pass.
class PassCounter : public QObject {
public:
    PassCounter() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
    int passes = 0;
    int at = -1; // runs the hook at this pass
    std::function<void()> hook;

    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++passes;
        if (passes == at && hook)
            hook();
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        return true;
    }
};
