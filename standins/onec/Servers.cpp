// The automation objects of both servers: the 7.7 application with its
// documents, catalogues, elements and the balance register, and the 1C 8
// application with the module VelmoDovlen.
#include "Configurations.h"
#include "InfobaseData.h"
#include "Runtime.h"

#include "Automation.h"
#include "Regional.h"
#include "Seams.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <typeindex>
#include <unordered_map>
#include <vector>
#include <dlfcn.h>

namespace onec {
namespace detail {

using ole::Args;
using ole::InvokeKind;
using ole::ObjectPtr;
using ole::OleError;
using ole::Variant;

namespace {

QString fold(const QString &s)
{
    return ole::foldedName(s.trimmed());
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Every object of ours logs its calls and can be told to fail, and answers
// only the names 1C has for it, with the argument counts 1C takes.
class StandinObject : public ole::Dispatch {
public:
    explicit StandinObject(QString folder, Platform platform = Platform::V77)
        : m_folder(std::move(folder)), m_platform(platform)
    {
    }

    Variant invoke(InvokeKind kind, const QString &name, Args &args) override
    {
        enterCall(m_folder, describe(), kind, name, args, currentRef());
        // One look at the infobase serves the whole call.
        struct Pin {
            std::shared_ptr<Data> &slot;
            ~Pin() { slot.reset(); }
        } pin{m_pinned};
        if (!m_folder.isEmpty() && !m_pinned)
            m_pinned = load(m_folder);
        const Member *member = nullptr;
        if (m_table) {
            if (!m_table->complete.load(std::memory_order_relaxed))
                m_table->complete.store(true, std::memory_order_release);
            auto it = m_table->members.constFind(key(name));
            member = it == m_table->members.constEnd() ? nullptr : &it.value();
        }
        check(kind, name, args, member);
        // As Dispatch answers: a property read or write, else the method.
        if (kind == InvokeKind::PropertyPut) {
            if (member && member->isProperty && m_slots[member->slot].set) {
                m_slots[member->slot].set(ole::arg(args, 0));
                return {};
            }
            return unknown(kind, name, args);
        }
        if (member && member->isProperty && m_slots[member->slot].get && args.isEmpty())
            return m_slots[member->slot].get();
        if (member && !member->isProperty)
            return m_slots[member->slot].method(args);
        return unknown(kind, name, args);
    }

    // The element the object stands on, for objects that stand on one.
    virtual bool holdsElements() const { return false; }
    virtual Ref currentRef() const { return {}; }
    const QString &folder() const { return m_folder; }

protected:
    std::shared_ptr<Data> data() const { return m_pinned ? m_pinned : load(m_folder); }
    void addElementMembers();
    bool catalogAttribute(const QString &catalog, const QString &name) const
    {
        const KindDef *def = kindDef(data()->configuration, catalog);
        return def && attributeDef(*def, name);
    }
    // A method with its least and greatest number of arguments.
    void method(const QString &name, int least, int most, Method fn)
    {
        declare(name, {least, most, false, 0});
        m_slots.back().method = std::move(fn);
    }
    void property(const QString &name, Getter getter, Setter setter = {})
    {
        declare(name, {0, 0, true, 0});
        m_slots.back().get = std::move(getter);
        m_slots.back().set = std::move(setter);
    }
    // Elements, catalogues and documents answer their attributes' names as
    // members, as 1C does ("Код", MainObj.Отдел()).
    virtual bool hasAttribute(const QString &) const { return false; }
    virtual Variant readAttribute(const QString &name) const;
    Variant unknown(InvokeKind kind, const QString &name, Args &args) override
    {
        if (kind != InvokeKind::PropertyPut && args.isEmpty() && hasAttribute(name))
            return readAttribute(name);
        return ole::Dispatch::unknown(kind, name, args);
    }

    OleError methodNotFound(const QString &name) const
    {
        return OleError((m_platform == Platform::V8 ? QStringLiteral("Метод объекта не обнаружен (%1)")
                                                    : QStringLiteral("Метод не найден (%1)"))
                            .arg(name));
    }
    OleError fieldNotFound(const QString &name) const
    {
        return OleError((m_platform == Platform::V8 ? QStringLiteral("Поле объекта не обнаружено (%1)")
                                                    : QStringLiteral("Поле агрегатного объекта не обнаружено (%1)"))
                            .arg(name));
    }

    QString m_folder;
    Platform m_platform;

private:
    struct Member {
        int least = 0;
        int most = 0;
        bool isProperty = false;
        qsizetype slot = 0; // in m_slots
    };
    // The names of one class and their argument counts, made by its first
    // object: every object of a class declares the same names in the same
    // order, so an object only adds its own functions. Once an object of the
    // class exists the table no longer changes and is read without a lock.
    struct Table {
        QMutex mutex;
        QHash<QString, Member> members; // by folded name
        qsizetype slotCount = 0;
        std::atomic<bool> complete{false}; // an object of the class was called
    };
    struct Slot {
        Method method;
        Getter get;
        Setter set;
    };

    void declare(const QString &name, Member member)
    {
        if (!m_table) {
            static QMutex tablesMutex;
            static std::unordered_map<std::type_index, std::unique_ptr<Table>> tables;
            QMutexLocker lock(&tablesMutex);
            // typeid of the object under construction: the class declaring.
            auto &table = tables[std::type_index(typeid(*this))];
            if (!table)
                table = std::make_unique<Table>();
            m_table = table.get();
            if (m_table->complete.load(std::memory_order_acquire))
                m_slots.reserve(m_table->slotCount);
        }
        member.slot = qsizetype(m_slots.size());
        m_slots.emplace_back();
        if (m_table->complete.load(std::memory_order_acquire))
            return;
        QMutexLocker lock(&m_table->mutex);
        m_table->slotCount = std::max(m_table->slotCount, member.slot + 1);
        // A name declared twice answers as declared last.
        const QString k = key(name);
        auto it = m_table->members.constFind(k);
        if (it == m_table->members.constEnd() || it->slot < member.slot)
            m_table->members.insert(k, member);
    }

    void check(InvokeKind kind, const QString &name, const Args &args, const Member *it) const
    {
        if (it && it->isProperty) {
            if (kind == InvokeKind::Method && !args.isEmpty())
                throw OleError(QStringLiteral("Слишком много фактических параметров (%1)").arg(name));
            return;
        }
        if (!it) {
            if (kind == InvokeKind::PropertyPut || !hasAttribute(name))
                throw kind == InvokeKind::Method ? methodNotFound(name) : fieldNotFound(name);
            if (!args.isEmpty())
                throw OleError(QStringLiteral("Слишком много фактических параметров (%1)").arg(name));
            return;
        }
        if (kind == InvokeKind::PropertyPut)
            throw fieldNotFound(name);
        if (args.size() > it->most)
            throw OleError(QStringLiteral("Слишком много фактических параметров (%1)").arg(name));
        if (args.size() < it->least)
            throw OleError(QStringLiteral("Недостаточно фактических параметров (%1)").arg(name));
    }

    Table *m_table = nullptr;
    std::vector<Slot> m_slots;
    std::shared_ptr<Data> m_pinned;
};

// --- values between the infobase and the automation side

class ElementObject;
ObjectPtr elementObject(const QString &folder, const Ref &ref);

Variant toOle(const QString &folder, const QVariant &value, const QString &emptyCatalog)
{
    if (!value.isValid() || value.isNull())
        return emptyCatalog.isEmpty() ? Variant() : Variant(elementObject(folder, Ref{emptyCatalog, 0}));
    if (value.metaType() == QMetaType::fromType<Ref>())
        return Variant(elementObject(folder, value.value<Ref>()));
    switch (value.metaType().id()) {
    case QMetaType::Bool: return Variant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return Variant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return Variant(value.toDouble());
    case QMetaType::QDateTime: return Variant::date(value.toDateTime());
    case QMetaType::QDate: return Variant::date(value.toDate());
    default: return Variant(value.toString());
    }
}

// The element a value means: an element object, or a catalogue object by
// the element it stands on.
bool refOf(const Variant &value, Ref *ref)
{
    if (!value.isObject())
        return false;
    auto *obj = dynamic_cast<StandinObject *>(value.toObject().get());
    if (!obj || !obj->holdsElements())
        return false;
    *ref = obj->currentRef();
    return true;
}

QVariant fromOle(const Variant &value)
{
    switch (value.valueType()) {
    case Variant::Type::Empty:
    case Variant::Type::Null: return {};
    case Variant::Type::Boolean: return value.toBool();
    case Variant::Type::Integer: return QVariant(value.toInt());
    case Variant::Type::Real:
    case Variant::Type::Currency: return value.toReal();
    case Variant::Type::Date: return value.toDate();
    case Variant::Type::Text: return value.toText();
    case Variant::Type::Object: {
        Ref ref;
        if (refOf(value, &ref))
            return QVariant::fromValue(ref);
        throw OleError(QStringLiteral("Несоответствие типов: объект не может быть значением реквизита"));
    }
    case Variant::Type::ByRef: break;
    }
    return {};
}

// Numbers by value (a text that reads as a number included), texts exactly
// after trimming; a number never equals a text that is no number.
bool sameValue(const QVariant &stored, const Variant &x)
{
    const bool storedNumber = stored.metaType().id() == QMetaType::LongLong || stored.metaType().id() == QMetaType::Int
        || stored.metaType().id() == QMetaType::Double;
    if (storedNumber || x.isNumber()) {
        double a = 0, b = 0;
        const bool okA = storedNumber ? (a = stored.toDouble(), true) : ole::parseNumber(stored.toString(), &a);
        bool okB = true;
        if (x.isNumber())
            b = x.toReal();
        else if (x.isText())
            okB = ole::parseNumber(x.toText(), &b);
        else
            okB = false;
        return okA && okB && a == b;
    }
    if (!x.isText() && !x.isEmpty())
        return false;
    return stored.toString().trimmed() == x.toText().trimmed();
}

class ElementObject : public StandinObject {
public:
    ElementObject(const QString &folder, const Ref &ref)
        : StandinObject(folder), m_ref(ref), m_describe(ref.catalog + QLatin1Char(':') + QString::number(ref.id))
    {
        addElementMembers();
    }
    QString describe() const override { return m_describe; }
    bool holdsElements() const override { return true; }
    Ref currentRef() const override { return m_ref; }

protected:
    bool hasAttribute(const QString &name) const override { return catalogAttribute(m_ref.catalog, name); }

private:
    Ref m_ref;
    QString m_describe;
};

// One object per element while any caller holds it, so that an element
// handed out twice is the same object.
ObjectPtr elementObject(const QString &folder, const Ref &ref)
{
    static QMutex mutex;
    static QHash<QString, std::weak_ptr<ole::Object>> objects;
    QMutexLocker lock(&mutex);
    const QString key = folder + QLatin1Char('|') + fold(ref.catalog) + QLatin1Char('|') + QString::number(ref.id);
    // The latest ones stay alive: an upload asks for the same few elements
    // over and over, and making an object costs more than the call.
    static std::shared_ptr<ole::Object> recent[256];
    static int next = 0;
    if (auto existing = objects.value(key).lock())
        return existing;
    if (objects.size() > 4096) {
        for (auto it = objects.begin(); it != objects.end();)
            it = it->expired() ? objects.erase(it) : std::next(it);
    }
    auto obj = std::make_shared<ElementObject>(folder, ref);
    objects.insert(key, obj);
    recent[next] = obj;
    next = (next + 1) % 256;
    return obj;
}

// Catalogue attributes: the element's value, Empty (references: the empty
// element of their catalogue) when it has none.
Variant StandinObject::readAttribute(const QString &name) const
{
    const Ref ref = currentRef();
    auto d = data();
    if (!hasAttribute(name))
        throw fieldNotFound(name);
    const QString emptyCatalog = d->referenceCatalog(ref.catalog, name);
    if (const ElementRec *e = d->element(ref.id)) {
        bool found = false;
        const QVariant v = attribute(e->attributes, name, &found);
        if (found)
            return toOle(m_folder, v, emptyCatalog);
    }
    return toOle(m_folder, {}, emptyCatalog);
}

void StandinObject::addElementMembers()
{
    method(QStringLiteral("ПолучитьАтрибут"), 1, 1,
              [this](Args &a) { return readAttribute(ole::arg(a, 0).toText()); });
    method(QStringLiteral("ТекущийЭлемент"), 0, 0, [this](Args &) { return Variant(elementObject(m_folder, currentRef())); });
    method(QStringLiteral("Выбран"), 0, 0, [this](Args &) { return Variant(data()->element(currentRef().id) ? 1 : 0); });
    method(QStringLiteral("ЭтоГруппа"), 0, 0, [this](Args &) {
        const ElementRec *e = data()->element(currentRef().id);
        return Variant(e && e->isGroup ? 1 : 0);
    });
    method(QStringLiteral("Владелец"), 0, 0, [this](Args &) {
        const ElementRec *e = data()->element(currentRef().id);
        if (e && e->owner.id != 0)
            return Variant(elementObject(m_folder, e->owner));
        // No owner: the empty element of the catalogue that owns this one.
        const KindDef *def = kindDef(data()->configuration, currentRef().catalog);
        return Variant(elementObject(m_folder, Ref{def && def->owner ? QString::fromUtf8(def->owner) : QString(), 0}));
    });
    method(QStringLiteral("Родитель"), 0, 0, [this](Args &) {
        const ElementRec *e = data()->element(currentRef().id);
        return Variant(elementObject(m_folder, e ? e->parent : Ref{currentRef().catalog, 0}));
    });
    // 1 when one of the element's ancestors is the group given: as an element,
    // or by its number (Номер) or code (Код). An element is not in itself.
    method(QStringLiteral("ПринадлежитГруппе"), 1, 1, [this](Args &a) {
        auto d = data();
        const ElementRec *e = d->element(currentRef().id);
        if (!e)
            return Variant(0);
        const Variant &x = ole::arg(a, 0);
        QSet<int> groups;
        Ref given;
        if (refOf(x, &given)) {
            groups.insert(given.id);
        } else if (!x.isObject()) {
            for (const auto &g : d->elements) {
                if (!sameName(g.catalog, e->catalog))
                    continue;
                bool hasNumber = false;
                const QVariant number = attribute(g.attributes, QStringLiteral("Номер"), &hasNumber);
                const QString code = attribute(g.attributes, QStringLiteral("Код")).toString().trimmed();
                if ((hasNumber && sameValue(number, x)) || (!x.isEmpty() && !code.isEmpty() && sameValue(code, x)))
                    groups.insert(g.id);
            }
        }
        Ref p = e->parent;
        for (int depth = 0; depth < 64 && p.id != 0; ++depth) {
            if (groups.contains(p.id))
                return Variant(1);
            const ElementRec *pe = d->element(p.id);
            p = pe ? pe->parent : Ref{};
        }
        return Variant(0);
    });
}

// --- catalogue

class CatalogObject : public StandinObject {
public:
    CatalogObject(const QString &folder, const QString &catalog) : StandinObject(folder), m_catalog(catalog)
    {
        addElementMembers();
        method(QStringLiteral("ВыбратьЭлементы"), 0, 1, [this](Args &) { return select(); });
        method(QStringLiteral("ПолучитьЭлемент"), 0, 1, [this](Args &) { return next(); });
        method(QStringLiteral("НайтиПоКоду"), 2, 2, [this](Args &a) {
            // Flag 0 is the search the programs ask for; the other searches
            // (within a parent, within an owner) are not modelled.
            const Variant &flag = ole::arg(a, 1);
            if (!flag.isNumber() || flag.toReal() != 0.0)
                throw OleError(QStringLiteral("Неверный флаг поиска (НайтиПоКоду): %1").arg(flag.debugText()));
            return findByCode(ole::arg(a, 0));
        });
        method(QStringLiteral("НайтиПоНаименованию"), 2, 3,
                  [this](Args &a) { return findByName(ole::arg(a, 0).toText(), ole::arg(a, 2).toInt()); });
        method(QStringLiteral("ИспользоватьВладельца"), 0, 2, [this](Args &a) {
            const Variant &owner = ole::arg(a, 0);
            if (owner.isEmpty()) {
                m_ownerSet = false;
                return Variant();
            }
            Ref ref;
            if (!refOf(owner, &ref))
                throw OleError(QStringLiteral("Неверный тип параметра (ИспользоватьВладельца)"));
            m_ownerSet = true;
            m_ownerId = ref.id;
            return Variant();
        });
        method(QStringLiteral("ОбратныйПорядок"), 0, 1, [this](Args &a) {
            m_reverse = a.isEmpty() || ole::arg(a, 0).toInt() != 0;
            return Variant();
        });
    }

    QString describe() const override { return m_catalog; }
    bool holdsElements() const override { return true; }
    Ref currentRef() const override { return Ref{m_catalog, m_current}; }

protected:
    bool hasAttribute(const QString &name) const override { return catalogAttribute(m_catalog, name); }

private:
    bool inScope(const ElementRec &e) const
    {
        return sameName(e.catalog, m_catalog) && (!m_ownerSet || e.owner.id == m_ownerId);
    }

    Variant select()
    {
        auto d = data();
        m_selection.clear();
        for (const auto &e : d->elements)
            if (inScope(e))
                m_selection.append(e.id);
        if (m_reverse)
            std::reverse(m_selection.begin(), m_selection.end());
        m_pos = -1;
        return Variant(m_selection.isEmpty() ? 0 : 1);
    }

    Variant next()
    {
        if (m_pos + 1 < m_selection.size()) {
            m_current = m_selection.at(++m_pos);
            return Variant(1);
        }
        m_pos = m_selection.size();
        if (!behaviour().selectionEndKeepsLast)
            m_current = 0;
        return Variant(0);
    }

    Variant findByCode(const Variant &code)
    {
        auto d = data();
        m_current = 0;
        if (const QList<qsizetype> *found = d->elementsWithCode(m_catalog, code.toText())) {
            for (const qsizetype k : *found) {
                const ElementRec &e = d->elements.at(k);
                if (inScope(e)) {
                    m_current = e.id;
                    break;
                }
            }
        }
        return Variant(m_current ? 1 : 0);
    }

    // Flag 1 finds the exact name only; otherwise, as 1C searches by the
    // first letters, the exact name or else the first name in alphabetical
    // order that begins with the text. Letter case is ignored.
    Variant findByName(const QString &name, qint64 flag)
    {
        const QString wanted = name.trimmed();
        auto d = data();
        m_current = 0;
        const ElementRec *prefix = nullptr;
        for (const auto &e : d->elements) {
            if (!inScope(e))
                continue;
            const QString n = attribute(e.attributes, QStringLiteral("Наименование")).toString().trimmed();
            if (n.compare(wanted, Qt::CaseInsensitive) == 0) {
                m_current = e.id;
                return Variant(1);
            }
            if (flag != 1 && !wanted.isEmpty() && n.startsWith(wanted, Qt::CaseInsensitive)) {
                const QString pn = prefix ? attribute(prefix->attributes, QStringLiteral("Наименование")).toString() : QString();
                if (!prefix || n.compare(pn, Qt::CaseInsensitive) < 0)
                    prefix = &e;
            }
        }
        if (prefix)
            m_current = prefix->id;
        return Variant(m_current ? 1 : 0);
    }

    QString m_catalog;
    QList<int> m_selection;
    int m_pos = -1;
    int m_current = 0;
    bool m_ownerSet = false;
    int m_ownerId = 0;
    bool m_reverse = false;
};

// --- document

class DocumentObject : public StandinObject {
public:
    DocumentObject(const QString &folder, const QString &kind) : StandinObject(folder), m_kind(kind)
    {
        method(QStringLiteral("ВыбратьДокументы"), 0, 2, [this](Args &a) {
            // A date left out leaves that end of the interval open.
            const QDate from = a.size() > 0 ? ole::arg(a, 0).toDate().date() : QDate(1, 1, 1);
            const QDate to = a.size() > 1 ? ole::arg(a, 1).toDate().date() : QDate(9999, 12, 31);
            auto d = data();
            QList<const Infobase::Document *> found;
            for (const auto &doc : d->documents)
                if (sameName(doc.kind, m_kind) && doc.date.date() >= from && doc.date.date() <= to)
                    found.append(&doc);
            std::stable_sort(found.begin(), found.end(), [](auto *x, auto *y) {
                return x->date != y->date ? x->date < y->date : x->id < y->id;
            });
            m_selection.clear();
            for (auto *doc : found)
                m_selection.append(doc->id);
            m_pos = -1;
            return Variant(m_selection.isEmpty() ? 0 : 1);
        });
        method(QStringLiteral("ПолучитьДокумент"), 0, 0, [this](Args &) {
            auto d = data();
            while (m_pos + 1 < m_selection.size()) {
                if (const Infobase::Document *doc = d->document(m_selection.at(++m_pos))) {
                    m_doc = *doc;
                    m_has = true;
                    m_row = -1;
                    return Variant(1);
                }
            }
            m_pos = m_selection.size();
            return Variant(0);
        });
        method(QStringLiteral("Новый"), 0, 0, [this](Args &) {
            m_doc = Infobase::Document{};
            m_doc.kind = m_kind;
            m_doc.date = QDateTime(seams::now().date(), QTime(0, 0));
            m_has = true;
            m_row = -1;
            return Variant();
        });
        method(QStringLiteral("ПометкаУдаления"), 0, 0, [this](Args &) { return Variant(current().markedForDeletion ? 1 : 0); });
        method(QStringLiteral("Проведен"), 0, 0, [this](Args &) { return Variant(current().posted ? 1 : 0); });
        // Un-posting acts on the stored document at once, as in 1C.
        method(QStringLiteral("СделатьНеПроведенным"), 0, 0, [this](Args &) {
            current();
            if (m_doc.id != 0) {
                auto d = data();
                if (const Infobase::Document *stored = d->document(m_doc.id)) {
                    Infobase::Document unposted = *stored;
                    unposted.posted = false;
                    storeDocument(m_folder, unposted);
                }
            }
            m_doc.posted = false;
            return Variant();
        });
        method(QStringLiteral("НоваяСтрока"), 0, 0, [this](Args &) {
            current().rows.append(QVariantMap());
            m_row = int(m_doc.rows.size()) - 1;
            return Variant();
        });
        method(QStringLiteral("УстановитьАтрибут"), 2, 2, [this](Args &a) {
            const QString name = ole::arg(a, 0).toText();
            const QVariant value = fromOle(ole::arg(a, 1));
            Infobase::Document &doc = current();
            const Place where = place(name);
            if (where == Place::Header) {
                setAttribute(doc.header, name, value);
            } else if (where == Place::Row) {
                if (m_row < 0)
                    throw OleError(QStringLiteral("Нет текущей строки документа (%1)").arg(name));
                setAttribute(doc.rows[m_row], name, value);
            } else {
                throw fieldNotFound(name);
            }
            return Variant();
        });
        method(QStringLiteral("ПолучитьАтрибут"), 1, 1, [this](Args &a) { return readAttribute(ole::arg(a, 0).toText()); });
        method(QStringLiteral("Записать"), 0, 0, [this](Args &) {
            // The object takes its new id only once the store has it.
            Infobase::Document written = current();
            storeDocument(m_folder, written);
            m_doc.id = written.id;
            return Variant();
        });
        property(
            QStringLiteral("ДатаДок"), [this] { return m_has ? Variant::date(m_doc.date) : Variant(); },
            [this](const Variant &v) { current().date = v.toDate(); });
    }

    QString describe() const override { return m_kind; }

protected:
    bool hasAttribute(const QString &name) const override { return place(name) != Place::None; }

private:
    enum class Place { None, Header, Row };

    // The kind's definition, looked up once per configuration.
    const KindDef *definition() const
    {
        const Configuration configuration = data()->configuration;
        if (!m_definitionKnown || m_definitionOf != configuration) {
            m_definition = kindDef(configuration, m_kind);
            m_definitionOf = configuration;
            m_definitionKnown = true;
            m_places.clear();
        }
        return m_definition;
    }

    // Where the kind defines the attribute, by the name as the caller wrote
    // it: a document is given the same few names for every row.
    Place place(const QString &name) const
    {
        const KindDef *def = definition();
        if (auto it = m_places.constFind(name); it != m_places.constEnd())
            return it.value();
        const Place where = !def                        ? Place::None
            : attributeDef(*def, name)                  ? Place::Header
            : attributeDef(*def, name, true)            ? Place::Row
                                                        : Place::None;
        if (m_places.size() >= 256)
            m_places.clear();
        m_places.insert(name, where);
        return where;
    }

    Infobase::Document &current()
    {
        if (!m_has)
            throw OleError(QStringLiteral("Документ не выбран (%1)").arg(m_kind));
        return m_doc;
    }

    // The current row's attribute when the row has it, else the header's.
    Variant readAttribute(const QString &name) const override
    {
        if (!hasAttribute(name))
            throw fieldNotFound(name);
        const QString emptyCatalog = data()->referenceCatalog(m_kind, name);
        if (!m_has)
            return toOle(m_folder, {}, emptyCatalog);
        bool found = false;
        if (m_row >= 0) {
            const QVariant v = attribute(m_doc.rows.at(m_row), name, &found);
            if (found)
                return toOle(m_folder, v, emptyCatalog);
        }
        return toOle(m_folder, attribute(m_doc.header, name), emptyCatalog);
    }

    QString m_kind;
    mutable const KindDef *m_definition = nullptr;
    mutable Configuration m_definitionOf = Configuration::Trade;
    mutable bool m_definitionKnown = false;
    mutable QHash<QString, Place> m_places; // of m_definition
    QList<int> m_selection;
    int m_pos = -1;
    bool m_has = false;
    Infobase::Document m_doc;
    int m_row = -1;
};

// --- balance register: dimensions Товар, Отдел, Партия; resource ОстатокТовара

class RegisterObject : public StandinObject {
public:
    RegisterObject(const QString &folder, const QString &reg) : StandinObject(folder), m_reg(reg)
    {
        method(QStringLiteral("УстановитьЗначениеФильтра"), 2, 3, [this](Args &a) {
            const QString dim = dimension(ole::arg(a, 0).toText());
            // Flag 1, the filter by the value given, is the one modelled.
            const Variant &flag = ole::arg(a, 2);
            if (!flag.isNumber() || flag.toReal() != 1.0)
                throw OleError(QStringLiteral("Неверный флаг фильтра (УстановитьЗначениеФильтра): %1").arg(flag.debugText()));
            Ref ref;
            if (!refOf(ole::arg(a, 1), &ref))
                throw OleError(QStringLiteral("Неверное значение фильтра (%1)").arg(ole::arg(a, 0).toText()));
            m_filters.insert(dim, ref.id);
            return Variant();
        });
        method(QStringLiteral("ВыбратьИтоги"), 0, 0, [this](Args &) {
            auto d = data();
            m_selection.clear();
            for (const auto &b : d->balances) {
                if (!sameName(b.reg, m_reg) || !passes(b))
                    continue;
                auto same = std::find_if(m_selection.begin(), m_selection.end(), [&](const BalanceRec &s) {
                    return s.goods.id == b.goods.id && s.department.id == b.department.id && s.batch.id == b.batch.id;
                });
                if (same != m_selection.end())
                    same->remaining += b.remaining;
                else
                    m_selection.append(b);
            }
            m_selection.erase(std::remove_if(m_selection.begin(), m_selection.end(),
                                             [](const BalanceRec &b) { return b.remaining == 0; }),
                              m_selection.end());
            m_pos = -1;
            return Variant(m_selection.isEmpty() ? 0 : 1);
        });
        method(QStringLiteral("ПолучитьИтог"), 0, 0, [this](Args &) {
            if (m_pos + 1 < m_selection.size()) {
                ++m_pos;
                return Variant(1);
            }
            m_pos = m_selection.size();
            return Variant(0);
        });
        method(QStringLiteral("ОстатокТовара"), 0, 0, [this](Args &) { return Variant(record() ? record()->remaining : 0.0); });
        method(QStringLiteral("Товар"), 0, 0, [this](Args &) {
            return dimensionValue(record() ? record()->goods : Ref{}, QStringLiteral("Справочник.Товары"));
        });
        method(QStringLiteral("Отдел"), 0, 0, [this](Args &) {
            return dimensionValue(record() ? record()->department : Ref{}, QStringLiteral("Справочник.Отделы"));
        });
        method(QStringLiteral("Партия"), 0, 0, [this](Args &) {
            return dimensionValue(record() ? record()->batch : Ref{}, QStringLiteral("Справочник.Партии"));
        });
    }

    QString describe() const override { return m_reg; }

private:
    static QString dimension(const QString &name)
    {
        const QString n = fold(name);
        for (const char *dim : {"Товар", "Отдел", "Партия"})
            if (n == fold(QString::fromUtf8(dim)))
                return n;
        throw OleError(QStringLiteral("Измерение регистра не найдено (%1)").arg(name));
    }

    bool passes(const BalanceRec &b) const
    {
        for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
            const Ref &r = it.key() == fold(QStringLiteral("Товар")) ? b.goods
                : it.key() == fold(QStringLiteral("Отдел"))        ? b.department
                                                                    : b.batch;
            if (r.id != it.value())
                return false;
        }
        return true;
    }

    const BalanceRec *record() const
    {
        return m_pos >= 0 && m_pos < m_selection.size() ? &m_selection.at(m_pos) : nullptr;
    }

    Variant dimensionValue(const Ref &ref, const QString &emptyCatalog) const
    {
        if (ref.id == 0)
            return Variant(elementObject(m_folder, Ref{ref.catalog.isEmpty() ? emptyCatalog : ref.catalog, 0}));
        const ElementRec *e = data()->element(ref.id);
        return Variant(elementObject(m_folder, e ? Ref{e->catalog, e->id} : ref));
    }

    QString m_reg;
    QHash<QString, int> m_filters;
    QList<BalanceRec> m_selection;
    int m_pos = -1;
};

// --- 1C 7.7

// The value that "RMTrade" yields and Initialize takes back.
class RMTradeObject : public StandinObject {
public:
    RMTradeObject() : StandinObject(QString()) {}
    QString describe() const override { return QStringLiteral("RMTrade"); }
};

struct Login {
    QString folder;
    QString user;
    QString password;
    bool valid = false;
};

// "/D<folder> /N<user> /P<password>", unquoted: the password is the rest.
Login parseInitParams(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*/D(.*?) /N(.*?) /P(.*)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).trimmed(), m.captured(2), m.captured(3), true};
}

// File="<folder>"; Usr="<user>"; Pwd="<password>"; as the programs build it.
Login parseConnectString(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*File=\"(.*?)\";\\s*Usr=\"(.*?)\";\\s*Pwd=\"(.*)\";?\\s*$"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    return {m.captured(1), m.captured(2), m.captured(3), true};
}

class V77Application : public StandinObject {
public:
    V77Application() : StandinObject(QString())
    {
        method(QStringLiteral("RMTrade"), 0, 0, [this](Args &) {
            if (!m_rmTrade)
                m_rmTrade = std::make_shared<RMTradeObject>();
            return Variant(m_rmTrade);
        });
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
        if (!m_rmTrade || !rm.isObject() || rm.toObject() != m_rmTrade)
            return Variant(false);
        const Login login = parseInitParams(ole::arg(a, 1).toText());
        if (!login.valid || !exists(login.folder))
            return Variant(false);
        // 1C 7.7 cannot read a 1C 8 infobase: as good as no infobase there.
        const auto d = load(login.folder);
        if (d->platform() != Platform::V77 || !d->checkUser(login.user, login.password))
            return Variant(false);
        m_folder = login.folder;
        m_initialized = true;
        return Variant(true);
    }

    Variant create(const QString &kindText)
    {
        if (!m_initialized)
            throw OleError(QStringLiteral("1С:Предприятие не инициализировано"));
        const QString kind = data()->kind(kindText);
        const QString prefix = fold(kindText.section(QLatin1Char('.'), 0, 0));
        if (!kind.isEmpty()) {
            if (prefix == fold(QStringLiteral("Документ")))
                return Variant(std::make_shared<DocumentObject>(m_folder, kind));
            if (prefix == fold(QStringLiteral("Справочник")))
                return Variant(std::make_shared<CatalogObject>(m_folder, kind));
            if (prefix == fold(QStringLiteral("Регистр")))
                return Variant(std::make_shared<RegisterObject>(m_folder, kind));
        }
        throw OleError(QStringLiteral("Метаданные не найдены: %1").arg(kindText));
    }

    std::shared_ptr<RMTradeObject> m_rmTrade;
    bool m_initialized = false;
};

// --- 1C 8: the module VelmoDovlen

Variant moduleOverride(const QString &name, const Args &args, bool *overridden)
{
    const Behaviour b = behaviour();
    auto it = b.moduleFunctions.find(fold(name));
    *overridden = it != b.moduleFunctions.end();
    Args plain;
    for (const auto &v : args)
        plain.append(v.deref());
    return *overridden ? it.value()(plain) : Variant();
}

class ModuleObject : public StandinObject {
public:
    explicit ModuleObject(const QString &folder) : StandinObject(folder, Platform::V8)
    {
        method(QStringLiteral("SaveKL"), 8, 8, [this](Args &a) { return saveKL(a); });
        method(QStringLiteral("GetGoods"), 2, 2, [this](Args &a) { return getGoods(a); });
        method(QStringLiteral("SetDoc"), 4, 4, [this](Args &a) { return setDoc(a); });
    }
    QString describe() const override { return QStringLiteral("VelmoDovlen"); }

private:
    // The line is taken over when the result reads as 0: a zero number or
    // nothing at all.
    Variant saveKL(Args &a)
    {
        bool overridden = false;
        Variant result = moduleOverride(QStringLiteral("SaveKL"), a, &overridden);
        if (!overridden) {
            const Behaviour b = behaviour();
            if (b.saveKLRaises)
                throw OleError(QStringLiteral("{ОбщийМодуль.VelmoDovlen}: ошибка при записи продажи"));
            result = b.saveKLResult;
        }
        const bool accepted = result.isEmpty() || (result.isNumber() && result.toReal() == 0.0);
        if (accepted) {
            QVariantList line;
            for (const auto &v : a)
                line.append(fromOle(v.deref()));
            storeSavedLine(m_folder, line);
        }
        return result;
    }

    const ElementRec *goodsByCode(const Data &d, const QString &code) const
    {
        const QString wanted = code.trimmed();
        if (wanted.isEmpty())
            return nullptr;
        for (const auto &e : d.elements) {
            if (!sameName(e.catalog, QStringLiteral("Справочник.Номенклатура")))
                continue;
            if (attribute(e.attributes, QStringLiteral("Код")).toString().trimmed() == wanted)
                return &e;
            const QStringList bars = attribute(e.attributes, QStringLiteral("Штрихкод"))
                                         .toString()
                                         .split(QRegularExpression(QStringLiteral("[,; ]+")), Qt::SkipEmptyParts);
            if (bars.contains(wanted))
                return &e;
        }
        return nullptr;
    }

    // "<name>|<price>|0|" from Справочник.Номенклатура (Цена), or "0".
    Variant getGoods(Args &a)
    {
        bool overridden = false;
        Variant result = moduleOverride(QStringLiteral("GetGoods"), a, &overridden);
        if (overridden)
            return result;
        auto d = data();
        const ElementRec *e = goodsByCode(*d, ole::arg(a, 1).toText());
        if (!e)
            return Variant("0");
        const QString name = attribute(e->attributes, QStringLiteral("Наименование")).toString();
        const double price = attribute(e->attributes, QStringLiteral("Цена")).toDouble();
        return Variant(name + QLatin1Char('|') + regional::currencyText(price) + QStringLiteral("|0|"));
    }

    // An order (Документ.ЗаказПокупателя) with one row per known item of
    // "code-count;..." and its number as text; "0" when no item is known.
    Variant setDoc(Args &a)
    {
        bool overridden = false;
        Variant result = moduleOverride(QStringLiteral("SetDoc"), a, &overridden);
        if (overridden)
            return result;
        auto d = data();
        const QString kind = d->kind(QString::fromUtf8(kOrderKind));
        if (kind.isEmpty())
            throw OleError(QStringLiteral("Метаданные не найдены: %1").arg(QString::fromUtf8(kOrderKind)));
        QList<QVariantMap> rows;
        double total = 0;
        QString items = ole::arg(a, 3).toText();
        while (items.contains(QLatin1Char(';'))) {
            const QString item = items.section(QLatin1Char(';'), 0, 0);
            items = items.mid(item.size() + 1);
            const int dash = item.indexOf(QLatin1Char('-'));
            if (dash < 0)
                continue;
            const ElementRec *e = goodsByCode(*d, item.left(dash));
            double count = 0;
            if (!e || !ole::parseNumber(item.mid(dash + 1), &count))
                continue;
            const double price = attribute(e->attributes, QStringLiteral("Цена")).toDouble();
            rows.append(QVariantMap{{QStringLiteral("Номенклатура"), QVariant::fromValue(Ref{e->catalog, e->id})},
                                    {QStringLiteral("Количество"), count},
                                    {QStringLiteral("Цена"), price},
                                    {QStringLiteral("Сумма"), price * count}});
            total += price * count;
        }
        if (rows.isEmpty())
            return Variant("0");
        int orders = 0;
        for (const auto &doc : d->documents)
            orders += sameName(doc.kind, kind) ? 1 : 0;
        Infobase::Document doc;
        doc.kind = kind;
        doc.date = seams::now();
        const QString number = QStringLiteral("%1").arg(orders + 1, 9, 10, QLatin1Char('0'));
        doc.header = QVariantMap{{QStringLiteral("Номер"), number},
                                 {QStringLiteral("Фирма"), ole::arg(a, 0).toText()},
                                 {QStringLiteral("Склад"), ole::arg(a, 1).toText()},
                                 {QStringLiteral("ККМ"), ole::arg(a, 2).toText()},
                                 {QStringLiteral("СуммаДокумента"), total}};
        doc.rows = rows;
        storeDocument(m_folder, doc);
        return Variant(number);
    }
};

class V82Application : public StandinObject {
public:
    V82Application() : StandinObject(QString(), Platform::V8)
    {
        method(QStringLiteral("Connect"), 1, 1, [this](Args &a) { return connect(ole::arg(a, 0).toText()); });
        property(
            QStringLiteral("visible"), [this] { return Variant(m_visible); },
            [this](const Variant &v) { m_visible = v.toBool(); });
        method(QStringLiteral("VelmoDovlen"), 0, 0, [this](Args &) {
            if (!m_connected)
                throw OleError(QStringLiteral("Соединение с информационной базой не установлено"));
            if (behaviour().moduleMissing)
                throw OleError(QStringLiteral("Неизвестное имя: VelmoDovlen"));
            return Variant(ObjectPtr(std::make_shared<ModuleObject>(m_folder)));
        });
    }

    QString describe() const override { return QStringLiteral("V82.Application"); }

    Variant invoke(InvokeKind kind, const QString &name, Args &args) override
    {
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
        const Behaviour b = behaviour();
        if (b.connectRaises)
            throw OleError(QStringLiteral("Ошибка соединения с информационной базой"));
        const Login login = parseConnectString(text);
        if (!login.valid)
            throw OleError(QStringLiteral("Неверная строка соединения"));
        // A 7.7 infobase is no infobase to 1C 8: the same refusal as a wrong path.
        if (!exists(login.folder) || load(login.folder)->platform() != Platform::V8)
            throw OleError(QStringLiteral("Информационная база не обнаружена"));
        if (!load(login.folder)->checkUser(login.user, login.password))
            throw OleError(QStringLiteral("Идентификация пользователя не выполнена"));
        m_folder = login.folder;
        m_connected = true;
        if (b.connectReturnsEmpty)
            return Variant();
        return Variant(shared_from_this());
    }

    bool m_visible = true;
    bool m_connected = false;
};

} // namespace
} // namespace detail

void registerServers()
{
    ole::registerServer(QStringLiteral("V77.Application"), [] { return std::make_shared<detail::V77Application>(); });
    ole::registerServer(QStringLiteral("V82.Application"), [] { return std::make_shared<detail::V82Application>(); });
}

QString libraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&registerServers), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
    return {};
}

} // namespace onec

extern "C" __attribute__((visibility("default"))) void velmo_register_automation()
{
    onec::registerServers();
}
