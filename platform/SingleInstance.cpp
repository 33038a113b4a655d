#include "SingleInstance.h"

#include "PauseHook.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 1000;
// How long a start that finds the name held waits for its holder to listen:
// the holder takes the lock just before it opens its listener.
constexpr int kClaimWaitMs = 5000;
constexpr int kRetryPauseMs = 20;
const QByteArray kActivate = QByteArrayLiteral("activate\n");

// A folder only this user can enter: $XDG_RUNTIME_DIR, else velmo-<uid>
// under the temp folder, made private; a folder of that name that is a link,
// someone else's or open to others is not used.
QString privateFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("velmo-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(folder);
    ::mkdir(native.constData(), 0700);
    struct stat st = {};
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0)
        return folder;
    return QDir::tempPath();
}

QString instanceName(const QString &windowClass, const QString &title)
{
    const QByteArray key = windowClass.toUtf8() + '\0' + title.toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
    return QDir(privateFolder()).filePath(QStringLiteral("velmo-%1-%2").arg(hash).arg(::getuid()));
}

} // namespace

SingleInstance::SingleInstance(const QString &windowClass, const QString &title, QObject *parent)
    : QObject(parent)
    , m_name(instanceName(windowClass, title))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool SingleInstance::claim()
{
    if (m_server)
        return true;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        switch (tryLock()) {
        case Lock::Taken:
            pausehook::at("instance-claimed");
            listen();
            return true;
        case Lock::Unavailable:
            // No lock file can be made: the socket alone decides, as best it can.
            if (askRunning())
                return false;
            pausehook::at("instance-claimed");
            listen();
            return true;
        case Lock::Held:
            break;
        }
        if (askRunning())
            return false;
        // The holder is still starting, or has just ended: then the lock is
        // free at the next pass.
        if (waited.elapsed() >= kClaimWaitMs)
            return false;
        QThread::msleep(kRetryPauseMs);
    }
}

SingleInstance::Lock SingleInstance::tryLock()
{
    if (m_lockFd < 0)
        m_lockFd = ::open(QFile::encodeName(lockFileName()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        return Lock::Unavailable;
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return Lock::Taken;
    if (errno == EWOULDBLOCK)
        return Lock::Held;
    ::close(m_lockFd);
    m_lockFd = -1;
    return Lock::Unavailable;
}

bool SingleInstance::askRunning()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever holds the lock owns the name: a socket file still there was
    // left by an instance that ended without cleaning up.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                const QByteArray data = peer->readAll();
                if (data.contains(kActivate.trimmed()))
                    emit activateRequested();
            });
            if (peer->bytesAvailable() > 0)
                emit peer->readyRead();
        }
    });
    return true;
}
