#pragma once

#include "Variant.h"

#include <QHash>
#include <functional>

// Automation objects called by name (IDispatch), and CreateObject over the
// table of registered automation servers.
namespace ole {

enum class InvokeKind { Method, PropertyGet, PropertyPut };

// name.toCaseFolded(), remembered per thread: callers name the same few
// members over and over, and a fold costs an allocation where a look-up
// costs none.
QString foldedName(const QString &name);

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    // Calls a member by name; names are matched without regard to letter
    // case. Unknown names raise OleError. Arguments are by value unless a
    // caller passes Variant::byRef.
    virtual Variant invoke(InvokeKind kind, const QString &name, Args &args) = 0;
    // Short name for call logs ("Справочник.Номенклатура"); may be empty.
    virtual QString describe() const { return {}; }
};

// Base for objects that answer a fixed set of names. A method also answers a
// property read without arguments, as automation servers do.
class Dispatch : public Object {
public:
    using Method = std::function<Variant(Args &args)>;
    using Getter = std::function<Variant()>;
    using Setter = std::function<void(const Variant &)>;

    Variant invoke(InvokeKind kind, const QString &name, Args &args) override;

protected:
    void addMethod(const QString &name, Method method);
    void addProperty(const QString &name, Getter getter, Setter setter = {});
    // Called for names not added; the default raises "Unknown name".
    virtual Variant unknown(InvokeKind kind, const QString &name, Args &args);

    static QString key(const QString &name) { return foldedName(name); }

private:
    QHash<QString, Method> m_methods;
    QHash<QString, std::pair<Getter, Setter>> m_properties;
};

// Argument i, or Empty when the caller passed fewer.
inline const Variant &arg(const Args &args, int i)
{
    static const Variant empty;
    return i < args.size() ? args.at(i).deref() : empty;
}

using Factory = std::function<ObjectPtr()>;

// The table of automation servers of this process. Programs find servers
// registered in the automation file (ProgID=library) as well: the library is
// loaded on first use and its velmo_register_automation() adds its servers.
void registerServer(const QString &progId, Factory factory);
void unregisterServer(const QString &progId);
bool isRegistered(const QString &progId);

// CreateObject(ProgID): a new object of the server, or OleError
// "Invalid class string" when no server of that name is registered.
Variant CreateObject(const QString &progId);

// $XDG_CONFIG_HOME/Tarnel/Automation.conf
QString automationFile();

} // namespace ole

// What a server library exports.
extern "C" {
typedef void (*VelmoRegisterAutomationFn)();
}
