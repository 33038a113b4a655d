#pragma once

#include "Seams.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <functional>

class QProcess;

// One test's world: its own settings folder ($XDG_CONFIG_HOME) and UNC root,
// Russian regional settings, message boxes answered from a queue (IDOK once
// the queue is empty) and recorded, sleeps recorded and skipped.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString configHome() const;
    QString settingsFile() const; // Velmo.conf
    QString makeFolder(const QString &relative) const; // created, native path with "/"

    // Answers given to the next message boxes, in order.
    void answerMessageBoxes(const QList<int> &answers) { m_answers = answers; }
    // Called for each message box, after it was recorded.
    void onMessageBox(std::function<void(const seams::MessageBoxCall &)> hook) { m_boxHook = std::move(hook); }
    const QList<seams::MessageBoxCall> &messageBoxes() const { return m_boxes; }

    const QList<int> &sleeps() const { return m_sleeps; }
    // Called for each sleep; lets a test look at the screen between waits.
    void onSleep(std::function<void(int)> hook) { m_sleepHook = std::move(hook); }
    void clearRecords();

    void setNow(const QDateTime &now); // a fixed clock
    // The tick count runs `factor` times faster: a wait for a lock that
    // nobody releases ends soon. Only for such pure timeouts: a wait for
    // another process that holds a lock for a moment needs its real time.
    void hurryLockWaits(int factor = 20);

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfigHome;
    QByteArray m_oldUncRoot;
    QList<int> m_answers;
    QList<seams::MessageBoxCall> m_boxes;
    QList<int> m_sleeps;
    std::function<void(const seams::MessageBoxCall &)> m_boxHook;
    std::function<void(int)> m_sleepHook;
};

// Whole-file helpers for fixtures: writeBytes fails the test when it cannot
// write; readBytes gives nothing for a missing file.
void writeBytes(const QString &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);
// A little-endian field of a file's bytes (a zip archive's headers); 0 past
// their end, so a cut file reads as one without entries, not beyond its end.
quint16 littleEndian16(const QByteArray &bytes, qsizetype at);
quint32 littleEndian32(const QByteArray &bytes, qsizetype at);
// Every file under a folder (hidden ones and subfolders included) with its
// bytes, to see that nothing changed.
QMap<QString, QByteArray> folderSnapshot(const QString &folder);

// Stops the test program unless it runs inside the project's private network
// namespace (scripts/netns-run): no test may reach the real network.
void requireIsolatedNetwork();

// An installed copy of the build (cmake --install of buildDir) in prefix,
// with program (relative to prefix) in it; empty when done, else what went
// wrong, with the tool's output.
QString installCopy(const QString &cmake, const QString &buildDir, const QString &prefix, const QString &program);
// Starts the installed program (relative to prefix, "bin/Quentor") with the
// prefix mounted read-only for it alone, root included; it is not started
// when the prefix stays writable. Needs unshare.
void startOnReadOnlyPrefix(QProcess &process, const QString &prefix, const QString &program);
