#pragma once

#include "Automation.h"
#include "RegIni.h"
#include "TForm1.h"
#include "TestSupport.h"

#include <QMetaType>
#include <QStringList>
#include <memory>

Q_DECLARE_METATYPE(ole::Variant)

// What the fake 1C servers of these tests answer, and what they were asked.
struct OneCScript {
    enum class Answer { Value, Raise };
    Answer rmTrade = Answer::Value;
    Answer initialize = Answer::Value;
    ole::Variant initializeResult = true;
    Answer connect = Answer::Value;
    ole::Variant connectResult;  // an object unless set
    bool connectReturnsObject = true;
    Answer visible = Answer::Value;

    QStringList calls;           // "RMTrade", "Initialize(...)", "Connect(...)", "visible=..."
    int created77 = 0;
    int created8 = 0;
};

// One test's exchange server world: its own settings, work folder, fake 1C
// servers, answered dialogs and boxes, and a timeline of the status texts
// and waits of the form it makes.
class ShellWorld {
public:
    ShellWorld();
    ~ShellWorld();

    TestEnvironment env;
    RegIni reg;
    QString work;         // the work folder, native, with a final "/"
    OneCScript oneC;
    QStringList timeline; // status texts, and "wait 1000" for each sleep

    void set(const QString &name, const QVariant &value);
    // Configured for 1C 7.7 (or 8 with configuration 4), no registers.
    void configure(int configuration = 0);

    // The settings dialog's answer: returns accepted; may edit the dialog.
    std::function<bool(QDialog &)> dialog = [](QDialog &) { return false; };
    int dialogsShown = 0;

    std::unique_ptr<TForm1> makeForm(const QStringList &arguments = {});
    // A form that went through start-up into the tray.
    std::unique_ptr<TForm1> formInTray(const QStringList &arguments = {});

    QString logText() const; // dravenso.log in the work folder, decoded
};
