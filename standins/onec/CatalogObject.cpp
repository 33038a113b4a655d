// The catalogue objects: selection, search by code and by name, owners.
#include "StandinObject.h"

namespace onec::detail {

namespace {

// One catalogue's cursor. select copies the ids in scope and next steps through them, while the
// searches set the current element directly. currentRef reports the current element as catalogue
// plus id, with id 0 meaning no element.
class CatalogObject : public StandinObject {
public:
    CatalogObject(const QString &folder, const QString &catalog)
        : StandinObject(folder), m_catalog(catalog), m_foldedCatalog(ole::foldedName(catalog))
    {
        addElementMembers();
        // Both accept at most one argument and ignore it.
        method(QStringLiteral("ВыбратьЭлементы"), 0, 1, [this](Args &) { return select(); });
        method(QStringLiteral("ПолучитьЭлемент"), 0, 1, [this](Args &) { return next(); });
        method(QStringLiteral("НайтиПоКоду"), 2, 2, [this](Args &a) {
            // Flag 0 is the search the programs ask for; the other searches
            // (within a parent, within an owner) are not modelled.
            const Variant &flag = ole::arg(a, 1);
            // The flag must be the number 0. A text "0" or a flag 1 is refused with an OleError
            // that shows the value.
            if (!flag.isNumber() || flag.toReal() != 0.0)
                throw OleError(QStringLiteral("Неверный флаг поиска (НайтиПоКоду): %1").arg(flag.debugText()));
            return findByCode(ole::arg(a, 0));
        });
        method(QStringLiteral("НайтиПоНаименованию"), 2, 3,
                  [this](Args &a) { return findByName(ole::arg(a, 0).toText(), ole::arg(a, 2).toInt()); });
        method(QStringLiteral("ИспользоватьВладельца"), 0, 2, [this](Args &a) {
            const Variant &owner = ole::arg(a, 0);
            // An Empty owner turns the owner filter off. Any other value must be a reference, and
            // its id then limits select and both searches.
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
            // Called with no argument it turns reverse order on. Only the next select applies it;
            // the current selection keeps its order.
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
        // With an owner set, an element of the right catalogue but another owner is out of scope.
        return sameName(e.catalog, m_catalog) && (!m_ownerSet || e.owner.id == m_ownerId);
    }

    Variant select()
    {
        // The selection holds ids taken now, so elements added later appear only after the next
        // select.
        auto d = data();
        m_selection.clear();
        for (const auto &e : d->elements)
            if (inScope(e))
                m_selection.append(e.id);
        if (m_reverse)
            std::reverse(m_selection.begin(), m_selection.end());
        // Set to -1 so that the first next makes selection element 0 current.
        m_pos = -1;
        return Variant(m_selection.isEmpty() ? 0 : 1);
    }

    Variant next()
    {
        if (m_pos + 1 < m_selection.size()) {
            m_current = m_selection.at(++m_pos);
            return Variant(1);
        }
        // m_pos stays at the size, so further calls return 0 as well. Whether the last element
        // stays current depends on behaviour().selectionEndKeepsLast.
        m_pos = m_selection.size();
        if (!behaviour().selectionEndKeepsLast)
            m_current = 0;
        return Variant(0);
    }

    Variant findByCode(const Variant &code)
    {
        auto d = data();
        // Cleared first, so a failed search leaves no current element.
        m_current = 0;
        // The first element with this code that is in scope wins. For example, with two elements
        // coded "001" under owners 5 and 7 and owner 7 set, the second one is picked.
        if (const QList<qsizetype> *found = d->elementsWithFoldedCode(m_foldedCatalog, code.toText())) {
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
            // Example: for wanted "ab" with names "Abc" and "abacus", both start with "ab", and
            // "abacus" sorts first ignoring case. It becomes current unless an element named
            // exactly "ab" turns up later in the loop, since an exact match returns at once.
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
    QString m_foldedCatalog; // the index's key of it: a search per sale line
    QList<int> m_selection;
    int m_pos = -1;
    int m_current = 0;
    bool m_ownerSet = false;
    int m_ownerId = 0;
    bool m_reverse = false;
};

} // namespace

ObjectPtr catalogObject(const QString &folder, const QString &catalog)
{
    return std::make_shared<CatalogObject>(folder, catalog);
}

} // namespace onec::detail
