#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running instance per user for a window class and title (FindWindowA,
// SetForegroundWindow), through a local socket named after both.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    SingleInstance(const QString &windowClass, const QString &title, QObject *parent = nullptr);
    ~SingleInstance() override;

    // FindWindowA + SetForegroundWindow: true when another instance runs; it
    // has been asked to come forward.
    bool activateRunning();
    // Registers this process as the instance; false when that fails.
    bool listen();
    // The local socket's name: a path in $XDG_RUNTIME_DIR when that is set.
    QString serverName() const { return m_name; }

signals:
    void activateRequested(); // SetForegroundWindow from a second start

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};
