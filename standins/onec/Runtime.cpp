#include "Runtime.h"

#include "InfobaseData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

namespace onec {
namespace detail {

namespace {

struct Injection {
    QString name; // folded
    int nth = 0;
    int count = 0;
    bool byElement = false;
    int elementId = 0;
};

struct State {
    QMutex mutex;
    QList<Call> calls;
    QList<Injection> injections;
    Behaviour behaviour;
};

State &state()
{
    static State s;
    return s;
}

QString fold(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

// Secrets never reach a log: the password of the 7.7 start parameters and of
// the 1C 8 connection text.
QString masked(const QString &name, int index, const QString &text)
{
    const QString n = fold(name);
    if (n == QLatin1String("initialize") && index == 1) {
        QString t = text;
        t.replace(QRegularExpression(QStringLiteral(" /P.*\"$")), QStringLiteral(" /P***\""));
        return t;
    }
    if (n == QLatin1String("connect") && index == 0) {
        QString t = text;
        t.replace(QRegularExpression(QStringLiteral("Pwd=\".*\";")), QStringLiteral("Pwd=\"***\";"));
        return t;
    }
    return text;
}

QString callText(ole::InvokeKind kind, const QString &name, const ole::Args &args)
{
    QStringList parts;
    for (int i = 0; i < args.size(); ++i)
        parts.append(masked(name, i, args.at(i).debugText()));
    switch (kind) {
    case ole::InvokeKind::PropertyPut: return name + QLatin1Char('=') + parts.value(0);
    case ole::InvokeKind::PropertyGet:
        if (args.isEmpty())
            return name;
        break;
    case ole::InvokeKind::Method: break;
    }
    return name + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void appendToFile(const QString &folder, const QString &line)
{
    if (folder.isEmpty())
        return;
    const QString dir = folderKey(folder);
    if (!QFileInfo(dir).isDir())
        return;
    QFile file(dir + QStringLiteral("/calls.log"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace

Behaviour behaviour()
{
    QMutexLocker lock(&state().mutex);
    return state().behaviour;
}

void enterCall(const QString &folder, const QString &object, ole::InvokeKind kind, const QString &name,
               const ole::Args &args, const Ref &current)
{
    const Call call{object, name, callText(kind, name, args)};
    bool fail = false;
    {
        QMutexLocker lock(&state().mutex);
        state().calls.append(call);
        const QString n = fold(name);
        for (auto &inj : state().injections) {
            if (inj.name != n)
                continue;
            if (inj.byElement) {
                fail = fail || (current.id != 0 && current.id == inj.elementId);
                continue;
            }
            ++inj.count;
            fail = fail || inj.nth == 0 || inj.count == inj.nth;
        }
    }
    appendToFile(folder, object.isEmpty() ? call.text : object + QStringLiteral(": ") + call.text);
    if (fail)
        throw ole::OleError(QStringLiteral("Ошибка при вызове метода контекста (%1)").arg(name));
}

} // namespace detail

using namespace detail;

QList<Call> calls()
{
    QMutexLocker lock(&state().mutex);
    return state().calls;
}

QStringList callLog()
{
    QStringList list;
    for (const auto &c : calls())
        list.append(c.text);
    return list;
}

QStringList callNames()
{
    QStringList list;
    for (const auto &c : calls())
        list.append(c.name);
    return list;
}

void clearCallLog()
{
    QMutexLocker lock(&state().mutex);
    state().calls.clear();
}

void failOn(const QString &method, int nth)
{
    QMutexLocker lock(&state().mutex);
    state().injections.append({fold(method), nth, 0, false, 0});
}

void failOnElement(const QString &method, const Ref &element)
{
    QMutexLocker lock(&state().mutex);
    state().injections.append({fold(method), 0, 0, true, element.id});
}

void setSaveKLResult(const ole::Variant &result)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.saveKLResult = result;
}

void setSaveKLRaises(bool raises)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.saveKLRaises = raises;
}

void setModuleMissing(bool missing)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.moduleMissing = missing;
}

void setInitializeRaises(bool raises)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.initializeRaises = raises;
}

void setConnectRaises(bool raises)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.connectRaises = raises;
}

void setConnectReturnsEmpty(bool empty)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.connectReturnsEmpty = empty;
}

void setSelectionEndKeepsLast(bool keep)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.selectionEndKeepsLast = keep;
}

void setModuleFunction(const QString &name, ModuleFunction function)
{
    QMutexLocker lock(&state().mutex);
    if (function)
        state().behaviour.moduleFunctions.insert(fold(name), std::move(function));
    else
        state().behaviour.moduleFunctions.remove(fold(name));
}

void resetBehaviour()
{
    QMutexLocker lock(&state().mutex);
    state().behaviour = Behaviour();
    state().injections.clear();
}

} // namespace onec
