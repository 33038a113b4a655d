#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running instance per user for a window class and title (FindWindowA,
// SetForegroundWindow). The check and the claim of the name are one step: an
// exclusive lock on a file named after class and title, held for the life of
// the process (the system drops it however the process ends); the holder then
// listens on a local socket of the same name, where later starts ask it to
// come forward.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    SingleInstance(const QString &windowClass, const QString &title, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True: this process is the instance now, its listener open. False:
    // another instance holds the name; it has been asked to come forward
    // (when it answered within a few seconds), and this start ends.
    bool claim();

    // The local socket's and the lock file's names, in $XDG_RUNTIME_DIR when
    // that is set, else in a folder of the user's own under the temp folder.
    QString serverName() const { return m_name; }
    QString lockFileName() const { return m_name + QStringLiteral(".lock"); }

signals:
    void activateRequested(); // SetForegroundWindow from a second start

private:
    enum class Lock { Taken, Held, Unavailable };
    Lock tryLock();
    bool askRunning();
    bool listen();

    QString m_name;
    QLocalServer *m_server = nullptr;
    int m_lockFd = -1;
};
