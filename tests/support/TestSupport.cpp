/*
 * Gives each test its own world and fixture helpers. TestEnvironment's constructor saves
 * XDG_CONFIG_HOME and VELMO_UNC_ROOT, points them into its temporary folder and installs global
 * message-box and sleep handlers that record into this object; the destructor empties those
 * handlers, the clock and the tick count, and restores the variables. Because the handlers are
 * global and are reset to empty rather than to their earlier values, only one TestEnvironment
 * should be alive at a time. The free helpers read files and little-endian fields, snapshot
 * folders, check for an isolated network, and install and start a read-only copy of the build.
 */
#include "TestSupport.h"

#include "NetEnum.h"
#include "Regional.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QtEndian>
#include <QtGlobal>
#include <chrono>
#include <cstring>

TestEnvironment::TestEnvironment()
{
    // qgetenv gives a null array for an unset variable, which lets the destructor unset it instead
    // of setting it empty.
    m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    m_oldUncRoot = qgetenv("VELMO_UNC_ROOT");
    // Creates the folder that settingsFile() points into.
    QDir(m_dir.path()).mkpath(QStringLiteral("config/Tarnel"));
    QDir(m_dir.path()).mkpath(QStringLiteral("unc"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("VELMO_UNC_ROOT", QFile::encodeName(m_dir.path() + QStringLiteral("/unc")));
    regional::set(RegionalSettings::russian());
    // No test may ask the LAN for a work group's computers; one that wants
    // names injects them after this.
    wnet::setBrowser(std::make_shared<wnet::FixedBrowser>(QStringList{}));
    seams::setMessageBoxHandler([this](const seams::MessageBoxCall &call) {
        m_boxes.append(call);
        if (m_boxHook)
            m_boxHook(call);
        // Answers are consumed in order: with {IDYES, IDNO} queued the first box gets IDYES, the
        // second IDNO, and every later one IDOK.
        return m_answers.isEmpty() ? mb::IDOK : m_answers.takeFirst();
    });
    // Records the requested milliseconds and calls the hook; nothing here waits.
    seams::setSleepHandler([this](int ms) {
        m_sleeps.append(ms);
        if (m_sleepHook)
            m_sleepHook(ms);
    });
}

TestEnvironment::~TestEnvironment()
{
    // Handlers capture this, so they are cleared before the members they write to are destroyed;
    // the clock and tick count set by setNow or hurryLockWaits are cleared too.
    seams::setMessageBoxHandler({});
    seams::setSleepHandler({});
    seams::setClock({});
    seams::setTickCount({});
    // Drops any computer names a test injected.
    wnet::setBrowser(std::make_shared<wnet::FixedBrowser>(QStringList{}));
    if (m_oldConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
    if (m_oldUncRoot.isNull())
        qunsetenv("VELMO_UNC_ROOT");
    else
        qputenv("VELMO_UNC_ROOT", m_oldUncRoot);
}

QString TestEnvironment::configHome() const
{
    return m_dir.path() + QStringLiteral("/config");
}

QString TestEnvironment::settingsFile() const
{
    return configHome() + QStringLiteral("/Tarnel/Velmo.conf");
}

QString TestEnvironment::makeFolder(const QString &relative) const
{
    // mkpath's result is not checked; the path is returned even when creation failed.
    const QString path = m_dir.path() + QLatin1Char('/') + relative;
    QDir().mkpath(path);
    return path;
}

void TestEnvironment::clearRecords()
{
    m_boxes.clear();
    m_sleeps.clear();
}

void TestEnvironment::setNow(const QDateTime &now)
{
    // Captures now by value, so every clock read returns the same moment until the destructor
    // clears it.
    seams::setClock([now] { return now; });
}

void TestEnvironment::hurryLockWaits(int factor)
{
    const auto start = std::chrono::steady_clock::now();
    // Ticks start at 0 and run factor times real time: with factor 20, 250 ms after the call the
    // tick count reads 5000.
    seams::setTickCount([start, factor] {
        const auto real = std::chrono::steady_clock::now() - start;
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(real).count()) * factor;
    });
}

void requireIsolatedNetwork()
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
    const QString init = QFile::symLinkTarget(QStringLiteral("/proc/1/ns/net"));
    // Isolated only when the variable is "1" and either init's namespace link cannot be read
    // (empty) or differs from this process's.
    const bool isolated = qgetenv("VELMO_ISOLATED_NETWORK") == "1" && (init.isEmpty() || self != init);
    if (!isolated)
        qFatal("This test opens sockets and must run inside scripts/netns-run");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY2 marks the test failed and returns from this function only; the caller carries on.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QVERIFY2(f.write(bytes) == bytes.size(), qPrintable(path));
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, indistinguishable from an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {

template <typename T>
T littleEndian(const QByteArray &bytes, qsizetype at)
{
    T value = 0;
    // A negative offset or one running past the end leaves 0: reading 4 bytes at 8 of a 10-byte
    // array gives 0.
    if (at >= 0 && at + qsizetype(sizeof value) <= bytes.size())
        std::memcpy(&value, bytes.constData() + at, sizeof value);
    return qFromLittleEndian(value);
}

} // namespace

quint16 littleEndian16(const QByteArray &bytes, qsizetype at)
{
    return littleEndian<quint16>(bytes, at);
}

quint32 littleEndian32(const QByteArray &bytes, qsizetype at)
{
    return littleEndian<quint32>(bytes, at);
}

QMap<QString, QByteArray> folderSnapshot(const QString &folder)
{
    QMap<QString, QByteArray> out;
    // Only files are listed, keyed by the iterator's path, so an empty subfolder being added or
    // removed does not change the snapshot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(path, readBytes(path));
    }
    return out;
}

QString installCopy(const QString &cmake, const QString &buildDir, const QString &prefix, const QString &program)
{
    QProcess install;
    // Merged channels let readAll return stdout and stderr together for the error text.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(cmake, {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix});
    if (!install.waitForFinished(60000))
        return QStringLiteral("cmake --install did not finish: ") + QString::fromLocal8Bit(install.readAll());
    // A crash or a nonzero exit both count as failure.
    if (install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        return QStringLiteral("cmake --install failed: ") + QString::fromLocal8Bit(install.readAll());
    if (!QFile::exists(prefix + QLatin1Char('/') + program))
        return program + QStringLiteral(" was not installed");
    // An empty string means success.
    return {};
}

void startOnReadOnlyPrefix(QProcess &process, const QString &prefix, const QString &program)
{
    // unshare -m gives the shell its own mount namespace, so the read-only bind of the prefix onto
    // itself is seen by the program alone. "sh" fills $0, making prefix $1 and program $2. The
    // failing touch stops the chain while the prefix is still writable, and exec replaces the
    // shell so the QProcess tracks the program itself.
    process.start(QStringLiteral("unshare"),
                  {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" && "
                                  "! touch \"$1/bin/x\" 2>/dev/null && exec \"$1/$2\""),
                   QStringLiteral("sh"), prefix, program});
}
