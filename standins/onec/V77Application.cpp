// The 1C 7.7 application "V77.Application" and the RMTrade value it hands out.
#include "Login.h"
#include "StandinObject.h"

namespace onec::detail {

namespace {

// The value that "RMTrade" yields and Initialize takes back.
class RMTradeObject : public StandinObject {
public:
    // Made with no folder, so invoke loads no infobase for it. Only its identity matters:
    // initialize compares it by pointer.
    RMTradeObject() : StandinObject(QString()) {}
    QString describe() const override { return QStringLiteral("RMTrade"); }
};

class V77Application : public StandinObject {
public:
    V77Application() : StandinObject(QString())
    {
        // The first call makes the object and every later call returns that same one. This is what
        // lets initialize recognise the value it is handed back.
        method(QStringLiteral("RMTrade"), 0, 0, [this](Args &) {
            if (!m_rmTrade)
                m_rmTrade = std::make_shared<RMTradeObject>();
            return Variant(m_rmTrade);
        });
        // Takes two or three arguments. The second is the init-params text that parseInitParams
        // reads for folder, user and password.
        method(QStringLiteral("Initialize"), 2, 3, [this](Args &a) { return initialize(a); });
        method(QStringLiteral("CreateObject"), 1, 1, [this](Args &a) { return create(ole::arg(a, 0).toText()); });
    }

    QString describe() const override { return QStringLiteral("V77.Application"); }

    Variant invoke(InvokeKind kind, const QString &name, Args &args) override
    {
        // The start's own line goes to the trace of the infobase it names.
        if (m_folder.isEmpty() && args.size() > 1 && name.compare(QLatin1String("initialize"), Qt::CaseInsensitive) == 0) {
            const Login login = parseInitParams(ole::arg(args, 1).toText());
            if (login.valid && exists(login.folder))
                m_folder = login.folder;
        }
        return StandinObject::invoke(kind, name, args);
    }

private:
    Variant initialize(Args &a)
    {
        if (behaviour().initializeRaises)
            throw OleError(QStringLiteral("Ошибка инициализации 1С:Предприятия"));
        const Variant &rm = ole::arg(a, 0);
        // The first argument must be the very RMTrade object this application gave out. Another
        // value, or calling before RMTrade was ever read, yields false rather than an error.
        if (!m_rmTrade || !rm.isObject() || rm.toObject() != m_rmTrade)
            return Variant(false);
        const Login login = parseInitParams(ole::arg(a, 1).toText());
        if (!login.valid || !exists(login.folder))
            return Variant(false);
        // 1C 7.7 cannot read a 1C 8 infobase: as good as no infobase there.
        const auto d = load(login.folder);
        // A wrong user or password also yields false. Only here are m_initialized and the folder
        // set for good.
        if (d->platform() != Platform::V77 || !d->checkUser(login.user, login.password))
            return Variant(false);
        m_folder = login.folder;
        m_initialized = true;
        return Variant(true);
    }

    Variant create(const QString &kindText)
    {
        // Every CreateObject before a successful Initialize throws.
        if (!m_initialized)
            throw OleError(QStringLiteral("1С:Предприятие не инициализировано"));
        const QString kind = data()->kind(kindText);
        // For "Справочник.Товары" the prefix is the text before the first dot, "Справочник". It is
        // compared folded, while data()->kind must accept the whole text.
        const QString prefix = fold(kindText.section(QLatin1Char('.'), 0, 0));
        if (!kind.isEmpty()) {
            if (prefix == fold(QStringLiteral("Документ")))
                return Variant(documentObject(m_folder, kind));
            if (prefix == fold(QStringLiteral("Справочник")))
                return Variant(catalogObject(m_folder, kind));
            if (prefix == fold(QStringLiteral("Регистр")))
                return Variant(registerObject(m_folder, kind));
        }
        // The same error covers a kind the infobase does not know and a prefix outside the three.
        throw OleError(QStringLiteral("Метаданные не найдены: %1").arg(kindText));
    }

    std::shared_ptr<RMTradeObject> m_rmTrade;
    bool m_initialized = false;
};

} // namespace

ObjectPtr v77Application()
{
    return std::make_shared<V77Application>();
}

} // namespace onec::detail
