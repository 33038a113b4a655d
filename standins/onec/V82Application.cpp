// The 1C 8 application "V82.Application".
#include "Login.h"
#include "StandinObject.h"

namespace onec::detail {

namespace {

class V82Application : public StandinObject {
public:
    // Platform::V8 selects the 1C 8 wording of the not-found errors.
    V82Application() : StandinObject(QString(), Platform::V8)
    {
        method(QStringLiteral("Connect"), 1, 1, [this](Args &a) { return connect(ole::arg(a, 0).toText()); });
        // The visible property only keeps a flag that reads back as written; nothing else in this
        // class uses it.
        property(
            QStringLiteral("visible"), [this] { return Variant(m_visible); },
            [this](const Variant &v) { m_visible = v.toBool(); });
        method(QStringLiteral("VelmoDovlen"), 0, 0, [this](Args &) {
            // VelmoDovlen needs a successful Connect first. The moduleMissing switch makes it fail
            // as an unknown name; otherwise it returns the module object of the connected folder.
            if (!m_connected)
                throw OleError(QStringLiteral("Соединение с информационной базой не установлено"));
            if (behaviour().moduleMissing)
                throw OleError(QStringLiteral("Неизвестное имя: VelmoDovlen"));
            return Variant(moduleObject(m_folder));
        });
    }

    QString describe() const override { return QStringLiteral("V82.Application"); }

    Variant invoke(InvokeKind kind, const QString &name, Args &args) override
    {
        // As in 7.7, a connect string naming an existing folder sets m_folder before the call is
        // logged, so the entry lands in that infobase's trace.
        if (m_folder.isEmpty() && !args.isEmpty() && name.compare(QLatin1String("connect"), Qt::CaseInsensitive) == 0) {
            const Login login = parseConnectString(ole::arg(args, 0).toText());
            if (login.valid && exists(login.folder))
                m_folder = login.folder;
        }
        return StandinObject::invoke(kind, name, args);
    }

private:
    Variant connect(const QString &text)
    {
        // Behaviour is read once, so one connect sees one set of switches.
        const Behaviour b = behaviour();
        if (b.connectRaises)
            throw OleError(QStringLiteral("Ошибка соединения с информационной базой"));
        const Login login = parseConnectString(text);
        if (!login.valid)
            throw OleError(QStringLiteral("Неверная строка соединения"));
        // A 7.7 infobase is no infobase to 1C 8: the same refusal as a wrong path.
        if (!exists(login.folder) || load(login.folder)->platform() != Platform::V8)
            throw OleError(QStringLiteral("Информационная база не обнаружена"));
        // The user check comes only after the folder is known to hold a 1C 8 infobase.
        if (!load(login.folder)->checkUser(login.user, login.password))
            throw OleError(QStringLiteral("Идентификация пользователя не выполнена"));
        m_folder = login.folder;
        m_connected = true;
        // With connectReturnsEmpty the connection is still made, but the caller gets Empty instead
        // of an object.
        if (b.connectReturnsEmpty)
            return Variant();
        // The connection object is this application itself, which relies on v82Application owning
        // it through a shared_ptr.
        return Variant(shared_from_this());
    }

    bool m_visible = true;
    bool m_connected = false;
};

} // namespace

ObjectPtr v82Application()
{
    return std::make_shared<V82Application>();
}

} // namespace onec::detail
