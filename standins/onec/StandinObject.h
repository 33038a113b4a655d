#pragma once

// What every automation object of both servers shares: the call log entry,
// the names 1C has for the object with their argument counts, the look at
// the infobase per call, and the values between the infobase and the
// automation side.
#include "Configurations.h"
#include "InfobaseData.h"
#include "Runtime.h"

#include "Automation.h"

#include <QHash>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace onec::detail {

using ole::Args;
using ole::InvokeKind;
using ole::ObjectPtr;
using ole::OleError;
using ole::Variant;

inline QString fold(const QString &s)
{
    return ole::foldedName(s.trimmed());
}

inline bool sameName(const QString &a, const QString &b)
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
            member = find(name);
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
    // Whether the object has the attribute, and the catalogue whose empty
    // element reads for it unset, for the object's kind (the same for every
    // call on one object). Kept by the name as the caller wrote it, for the
    // configuration it was found in: a row reads the same few names.
    struct AttributeInfo {
        bool defined = false;
        QString emptyCatalog;
    };
    AttributeInfo attributeInfo(const Data &d, const QString &kind, const QString &name) const
    {
        if (!m_attributesKnown || m_attributesOf != d.configuration) {
            m_attributes.clear();
            m_attributesOf = d.configuration;
            m_attributesKnown = true;
        }
        if (auto it = m_attributes.constFind(name); it != m_attributes.constEnd())
            return it.value();
        AttributeInfo info;
        info.defined = hasAttribute(name);
        if (info.defined)
            info.emptyCatalog = d.referenceCatalog(kind, name);
        if (m_attributes.size() >= 256)
            m_attributes.clear();
        m_attributes.insert(name, info);
        return info;
    }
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

    // The member the name means, ignoring case as 1C does. The callers name
    // members through literals, so the same text comes again and again:
    // the member each text last meant is kept by the exact text, in front of
    // the fold and the look-up by the folded name.
    const Member *find(const QString &name)
    {
        const qsizetype n = name.size();
        const unsigned h = n == 0 ? 0 : unsigned(n) * 7u + name.front().unicode() + name.back().unicode();
        Recent &recent = m_recent[h % std::size(m_recent)];
        if (recent.known && recent.name == name)
            return recent.member;
        auto it = m_table->members.constFind(key(name));
        recent.name = name;
        recent.member = it == m_table->members.constEnd() ? nullptr : &it.value();
        recent.known = true;
        return recent.member;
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

    struct Recent {
        QString name; // exactly as the caller wrote it
        const Member *member = nullptr; // in the class's table; null for none
        bool known = false;
    };

    mutable QHash<QString, AttributeInfo> m_attributes; // of m_attributesOf
    mutable Configuration m_attributesOf = Configuration::Trade;
    mutable bool m_attributesKnown = false;
    Table *m_table = nullptr;
    Recent m_recent[16];
    std::vector<Slot> m_slots;
    std::shared_ptr<Data> m_pinned;
};

// --- values between the infobase and the automation side

// One object per element while any caller holds it, so that an element
// handed out twice is the same object.
ObjectPtr elementObject(const QString &folder, const Ref &ref);

// A stored value as 1C hands it out; Empty, or the empty element of
// emptyCatalog when one is given, for no value.
Variant toOle(const QString &folder, const QVariant &value, const QString &emptyCatalog);
// The element a value means: an element object, or a catalogue object by
// the element it stands on.
bool refOf(const Variant &value, Ref *ref);
QVariant fromOle(const Variant &value);
// Numbers by value (a text that reads as a number included), texts exactly
// after trimming; a number never equals a text that is no number.
bool sameValue(const QVariant &stored, const Variant &x);

// The objects CreateObject and the applications hand out.
ObjectPtr catalogObject(const QString &folder, const QString &catalog);
ObjectPtr documentObject(const QString &folder, const QString &kind);
ObjectPtr registerObject(const QString &folder, const QString &reg);
ObjectPtr moduleObject(const QString &folder);
ObjectPtr v77Application();
ObjectPtr v82Application();

} // namespace onec::detail
