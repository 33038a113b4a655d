// The document objects: selection by date, rows, attributes and the write.
#include "StandinObject.h"

#include "Seams.h"

namespace onec::detail {

namespace {

// A cursor over the stored documents of one kind that also holds one working copy, selected or
// new; header and row edits change only that copy until Записать stores it.
class DocumentObject : public StandinObject {
public:
    DocumentObject(const QString &folder, const QString &kind) : StandinObject(folder), m_kind(kind)
    {
        // Takes the ids of this kind whose date falls in the interval, counting both ends, with
        // time of day ignored. It returns 1 when any matched and leaves the cursor before the
        // first, so ПолучитьДокумент must be called to load one.
        method(QStringLiteral("ВыбратьДокументы"), 0, 2, [this](Args &a) {
            // A date left out leaves that end of the interval open.
            const QDate from = a.size() > 0 ? ole::arg(a, 0).toDate().date() : QDate(1, 1, 1);
            const QDate to = a.size() > 1 ? ole::arg(a, 1).toDate().date() : QDate(9999, 12, 31);
            auto d = data();
            QList<const Infobase::Document *> found;
            for (const auto &doc : d->documents)
                if (sameName(doc.kind, m_kind) && doc.date.date() >= from && doc.date.date() <= to)
                    found.append(&doc);
            // Documents of the same moment come out by id, so repeated selections walk in one
            // order.
            std::stable_sort(found.begin(), found.end(), [](auto *x, auto *y) {
                return x->date != y->date ? x->date < y->date : x->id < y->id;
            });
            m_selection.clear();
            for (auto *doc : found)
                m_selection.append(doc->id);
            // -1 lets the first ПолучитьДокумент step to index 0.
            m_pos = -1;
            return Variant(m_selection.isEmpty() ? 0 : 1);
        });
        // Skips ids that no longer resolve in the store. Once the list is spent, m_pos stays at
        // its size, so every later call answers 0 until a new selection.
        method(QStringLiteral("ПолучитьДокумент"), 0, 0, [this](Args &) {
            auto d = data();
            while (m_pos + 1 < m_selection.size()) {
                if (const Infobase::Document *doc = d->document(m_selection.at(++m_pos))) {
                    // A copy: edits leave the loaded data untouched until Записать.
                    m_doc = *doc;
                    m_has = true;
                    m_row = -1;
                    return Variant(1);
                }
            }
            m_pos = m_selection.size();
            return Variant(0);
        });
        // Id 0 marks the copy as new, so the first Записать allocates its id; the date is today at
        // midnight.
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
            // Called only so that an object without a document raises.
            current();
            // A new, never-written document has nothing stored to un-post; only the copy changes.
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
            // current() runs before m_doc.rows is touched, so with no document this raises instead
            // of adding a row to an empty copy.
            current().rows.append(QVariantMap());
            m_row = int(m_doc.rows.size()) - 1;
            return Variant();
        });
        method(QStringLiteral("УстановитьАтрибут"), 2, 2, [this](Args &a) {
            const QString name = ole::arg(a, 0).toText();
            const QVariant value = fromOle(ole::arg(a, 1));
            Infobase::Document &doc = current();
            // A name defined both in the header and in the rows goes to the header, because place
            // checks the header first.
            const Place where = place(name);
            if (where == Place::Header) {
                setAttribute(doc.header, name, value);
            } else if (where == Place::Row) {
                // After ПолучитьДокумент or Новый there is no current row until НоваяСтрока.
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
            // For a new document the store sets written.id; copying it back makes the next
            // Записать update that record rather than add another.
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
    // Answers from the kind's definition alone, whether or not a document is held.
    bool hasAttribute(const QString &name) const override { return place(name) != Place::None; }

private:
    enum class Place { None, Header, Row };

    // The kind's definition, looked up once per configuration.
    const KindDef *definition() const
    {
        const Configuration configuration = data()->configuration;
        // A change of the loaded configuration redefines the kind, and the cached places of the
        // old definition go with it.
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
        // definition() runs before the cache look-up so that a stale m_places is cleared first.
        const KindDef *def = definition();
        if (auto it = m_places.constFind(name); it != m_places.constEnd())
            return it.value();
        const Place where = !def                        ? Place::None
            : attributeDef(*def, name)                  ? Place::Header
            : attributeDef(*def, name, true)            ? Place::Row
                                                        : Place::None;
        // The cache is dropped whole at 256 names rather than trimmed one by one.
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
        // An unknown name raises even when no document is held; without one the attribute reads as
        // its empty value.
        const AttributeInfo a = attributeInfo(*data(), m_kind, name);
        if (!a.defined)
            throw fieldNotFound(name);
        const QString &emptyCatalog = a.emptyCatalog;
        if (!m_has)
            return toOle(m_folder, {}, emptyCatalog);
        bool found = false;
        if (m_row >= 0) {
            // found tells a row that stores a null apart from a row without the name; only the
            // latter falls back to the header.
            const QVariant v = attribute(m_doc.rows.at(m_row), name, &found);
            if (found)
                return toOle(m_folder, v, emptyCatalog);
        }
        return toOle(m_folder, attribute(m_doc.header, name), emptyCatalog);
    }

    QString m_kind;
    // Mutable because the const definition() and place() fill these caches.
    mutable const KindDef *m_definition = nullptr;
    mutable Configuration m_definitionOf = Configuration::Trade;
    mutable bool m_definitionKnown = false;
    // Keyed by the caller's spelling: "Цена" and "цена" take two entries with the same place.
    mutable QHash<QString, Place> m_places; // of m_definition
    // Ids of the last selection; m_pos indexes it, -1 before the first and its size once spent.
    QList<int> m_selection;
    int m_pos = -1;
    bool m_has = false;
    Infobase::Document m_doc;
    int m_row = -1;
};

} // namespace

// Each call makes a separate object with its own cursor and working copy.
ObjectPtr documentObject(const QString &folder, const QString &kind)
{
    return std::make_shared<DocumentObject>(folder, kind);
}

} // namespace onec::detail
