// The base object's attribute reads and the members of objects that stand on an element.
#include "StandinObject.h"

#include <QSet>

namespace onec::detail {

// Catalogue attributes: the element's value, Empty (references: the empty
// element of their catalogue) when it has none.
Variant StandinObject::readAttribute(const QString &name) const
{
    const Ref ref = currentRef();
    auto d = data();
    const AttributeInfo a = attributeInfo(*d, ref.catalog, name);
    if (!a.defined)
        throw fieldNotFound(name);
    if (const ElementRec *e = d->element(ref.id)) {
        bool found = false;
        const QVariant v = attribute(e->attributes, name, &found);
        if (found)
            return toOle(m_folder, v, a.emptyCatalog);
    }
    return toOle(m_folder, {}, a.emptyCatalog);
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

} // namespace onec::detail
