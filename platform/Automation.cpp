/*
 * Gives named objects a case-insensitive name dispatch and keeps a process-wide table of object
 * factories keyed by folded ProgID. CreateObject looks the ProgID up in that table; when nothing
 * is there, it reads the automation file, loads the shared library listed for the ProgID and calls
 * its velmo_register_automation function, then looks again. A factory that returns no object, or a
 * ProgID still unknown, raises OleError.
 */
#include "Automation.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTextStream>
#include <dlfcn.h>

namespace ole {

QString foldedName(const QString &name)
{
    // One cache per thread, so no lock is needed; at 4096 entries it is emptied whole, not
    // trimmed, which keeps its size bounded.
    thread_local QHash<QString, QString> folded;
    auto it = folded.constFind(name);
    if (it != folded.constEnd())
        return it.value();
    if (folded.size() >= 4096)
        folded.clear();
    return folded.insert(name, name.toCaseFolded()).value();
}

Variant Dispatch::invoke(InvokeKind kind, const QString &name, Args &args)
{
    const QString k = key(name);
    // A put calls only the setter with the first argument; a property without a setter falls
    // through to unknown().
    if (kind == InvokeKind::PropertyPut) {
        auto it = m_properties.find(k);
        if (it != m_properties.end() && it->second) {
            it->second(arg(args, 0));
            return {};
        }
        return unknown(kind, name, args);
    }
    // A getter answers only a call with no arguments, so a name that is both a property and a
    // method runs the method whenever arguments are given.
    if (auto it = m_properties.find(k); it != m_properties.end() && it->first && args.isEmpty())
        return it->first();
    if (auto it = m_methods.find(k); it != m_methods.end())
        return it.value()(args);
    return unknown(kind, name, args);
}

void Dispatch::addMethod(const QString &name, Method method)
{
    m_methods.insert(key(name), std::move(method));
}

void Dispatch::addProperty(const QString &name, Getter getter, Setter setter)
{
    m_properties.insert(key(name), {std::move(getter), std::move(setter)});
}

Variant Dispatch::unknown(InvokeKind, const QString &name, Args &)
{
    throw OleError(QStringLiteral("Unknown name: %1").arg(name));
}

namespace {

// Guards the factory table; findFactory copies the factory while locked, so the factory itself
// runs outside the lock.
QMutex registryMutex;

QHash<QString, Factory> &servers()
{
    static QHash<QString, Factory> table;
    return table;
}

QString progKey(const QString &progId)
{
    return progId.trimmed().toCaseFolded();
}

// Looks the ProgID up in the automation file and loads its library.
bool loadFromAutomationFile(const QString &progId)
{
    QFile file(automationFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips comment lines and lines with no name before '='; only the first line whose name
        // matches is used, and its failure ends the search.
        if (eq <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        if (progKey(line.left(eq)) != progKey(progId))
            continue;
        const QByteArray library = QFile::encodeName(line.mid(eq + 1).trimmed());
        void *handle = dlopen(library.constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle)
            return false;
        auto fn = reinterpret_cast<VelmoRegisterAutomationFn>(dlsym(handle, "velmo_register_automation"));
        if (!fn)
            return false;
        // Returning true makes CreateObject look again; if nothing was registered under this
        // ProgID, that lookup still fails and CreateObject raises "Invalid class string".
        fn();
        return true;
    }
    return false;
}

Factory findFactory(const QString &progId)
{
    QMutexLocker lock(&registryMutex);
    return servers().value(progKey(progId));
}

} // namespace

void registerServer(const QString &progId, Factory factory)
{
    QMutexLocker lock(&registryMutex);
    servers().insert(progKey(progId), std::move(factory));
}

void unregisterServer(const QString &progId)
{
    QMutexLocker lock(&registryMutex);
    servers().remove(progKey(progId));
}

bool isRegistered(const QString &progId)
{
    return bool(findFactory(progId));
}

Variant CreateObject(const QString &progId)
{
    Factory factory = findFactory(progId);
    if (!factory && loadFromAutomationFile(progId))
        factory = findFactory(progId);
    if (!factory)
        throw OleError(QStringLiteral("Invalid class string"));
    ObjectPtr object = factory();
    if (!object)
        throw OleError(QStringLiteral("Server execution failed"));
    return Variant(object);
}

QString automationFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset or empty, the base is the home directory's .config.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Tarnel/Automation.conf");
}

} // namespace ole
