#pragma once

#include "OneCStandin.h"

#include "Automation.h"

// What the servers share within one process: the call log, the failure
// injections and the behaviour switches.
namespace onec::detail {

struct Behaviour {
    ole::Variant saveKLResult = ole::Variant(0);
    bool saveKLRaises = false;
    bool moduleMissing = false;
    bool initializeRaises = false;
    bool connectRaises = false;
    bool connectReturnsEmpty = false;
    bool selectionEndKeepsLast = false;
    QHash<QString, ModuleFunction> moduleFunctions; // by folded name
};

Behaviour behaviour(); // a copy, taken at each call

// Logs the call (in memory and, when folder names an infobase folder, in its
// calls.log), then raises when an injection says so.
void enterCall(const QString &folder, const QString &object, ole::InvokeKind kind, const QString &name,
               const ole::Args &args, const Ref &current);

// Closes the folder's calls.log (before the file is removed).
void closeCallLog(const QString &folder);

} // namespace onec::detail
