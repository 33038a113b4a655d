#pragma once

#include "RegIni.h"
#include "StationFolder.h"
#include "Terminal.h"
#include "TestSupport.h"

#include <QStringList>
#include <memory>

class TForm1;

// One terminal server under test: a private settings key, workstation
// folders, the settings dialog answered (cancelled) and recorded, and the
// log file beside the test program removed before and after.
class QuentorWorld {
public:
    QuentorWorld();
    ~QuentorWorld();

    TestEnvironment env;

    // Section "Quentor".
    void set(const QString &name, const QString &value);
    void set(const QString &name, int value);
    QString get(const QString &name) const;
    // Terminal i of the table; KKMcount is raised to cover it.
    struct TerminalEntry {
        QString name;
        QString warehouse;
        QString folder;
        // Empty unless the test gives them.
        QString firm {};
        QString reg {};
        QString user {};
    };
    void setTerminal(int i, const TerminalEntry &entry);

    // A workstation folder under the test's root, holding these goods.
    QString station(const QString &relative, const QList<station::Goods> &goods = {});

    // The form with its timers stopped, so a test drives the start-up and
    // the dispatcher ticks itself; started() has run Timer1Timer already.
    std::unique_ptr<TForm1> form();
    std::unique_ptr<TForm1> started();

    // Runs the event loop until the form's queue holds count entries.
    static bool waitQueued(TForm1 &form, int count, int timeoutMs = 5000);
    // The message boxes shown, as their texts.
    QStringList boxTexts() const;
    // From now on every message box is a real one, open (its own event loop
    // running) until done() holds or the time is up; then it is closed.
    void openRealBoxesUntil(std::function<bool()> done, int timeoutMs = 10000);

    // Titles of the settings dialogs opened so far; a hook to act inside one.
    QStringList dialogs;
    std::function<void()> insideDialog;

    static QString logFile();
    // The log file as text lines (Windows-1251, CR LF).
    static QStringList logLines();
};

// A price list row.
station::Goods goods(const QString &cod, const QString &name, double price, const QString &bar = {},
                     int otdel = 1, int tip = 0);
