// The Infobase handle of tests and tools, and the look-ups of the loaded data.
#include "InfobaseData.h"

#include "Automation.h"
#include "Configurations.h"
#include "Error.h"
#include "Files.h"
#include "Runtime.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <algorithm>

namespace onec {
namespace detail {

// A name containing any dot counts as already qualified. For example, prefix Справочник with "
// Товары " gives "Справочник.Товары", while "Документ.ОтчетККМ" comes back unchanged.
QString withPrefix(const QString &prefix, const QString &name)
{
    const QString n = name.trimmed();
    if (n.contains(QLatin1Char('.')))
        return n;
    return prefix + QLatin1Char('.') + n;
}

QString passwordHash(const QString &password)
{
    // SHA-256 of the UTF-8 bytes as lowercase hex, 64 characters, so checkUser can compare the
    // text directly.
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString Data::kind(const QString &name) const
{
    // Returns the configuration's own spelling, found by a linear scan.
    const QString n = name.trimmed();
    for (const auto &k : metadata)
        if (k.compare(n, Qt::CaseInsensitive) == 0)
            return k;
    return {};
}

void Data::indexElements() const
{
    // Only a change in the count triggers a rebuild. An element edited in place keeps the old keys
    // until elementsChanged sets -1, which never equals a size.
    if (m_indexed == elements.size())
        return;
    m_byId.clear();
    m_byCode.clear();
    for (qsizetype k = 0; k < elements.size(); ++k) {
        const ElementRec &e = elements.at(k);
        // Of two elements with one id the first counts, as a walk finds it.
        if (!m_byId.contains(e.id))
            m_byId.insert(e.id, k);
        // An element without Код is indexed under the empty code. Positions are appended in list
        // order, so the first entry is the earliest added.
        m_byCode[ole::foldedName(e.catalog)][attribute(e.attributes, QStringLiteral("Код")).toString().trimmed()].append(k);
    }
    m_indexed = elements.size();
}

const QList<qsizetype> *Data::elementsWithCode(const QString &catalog, const QString &code) const
{
    return elementsWithFoldedCode(ole::foldedName(catalog), code);
}

const QList<qsizetype> *Data::elementsWithFoldedCode(const QString &foldedCatalog, const QString &code) const
{
    indexElements();
    const auto codes = m_byCode.constFind(foldedCatalog);
    if (codes == m_byCode.constEnd())
        return nullptr;
    // Trimmed here as at indexing, so " 001 " finds the code "001".
    const auto it = codes->constFind(code.trimmed());
    return it == codes->constEnd() ? nullptr : &it.value();
}

const ElementRec *Data::element(int id) const
{
    // Id 0 is the unset reference; it answers null without building the index.
    if (id == 0)
        return nullptr;
    indexElements();
    auto it = m_byId.constFind(id);
    return it == m_byId.constEnd() ? nullptr : &elements.at(it.value());
}

const ElementRec *Data::element(const Ref &ref) const
{
    const ElementRec *e = element(ref.id);
    // An empty catalogue accepts the element of any catalogue; a named one must match, ignoring
    // case, or the answer is null.
    if (e && !ref.catalog.isEmpty() && e->catalog.compare(ref.catalog, Qt::CaseInsensitive) != 0)
        return nullptr;
    return e;
}

// A linear scan. The pointer is into documents and must not be kept past a change of that list.
Infobase::Document *Data::document(int id)
{
    for (auto &d : documents)
        if (d.id == id)
            return &d;
    return nullptr;
}

bool Data::checkUser(const QString &name, const QString &password) const
{
    if (users.isEmpty())
        return true; // an infobase without a user list lets everyone in
    for (const auto &u : users)
        if (u.name.compare(name, Qt::CaseInsensitive) == 0)
            return u.passwordHash == passwordHash(password);
    return false;
}

namespace {

// Letter case ignored, one UTF-16 unit against one as QString::compare does:
// texts of different lengths never match, and a row's names mostly differ
// in length.
bool sameKey(const QString &a, const QString &b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QVariant attribute(const QVariantMap &map, const QString &name, bool *found)
{
    if (found)
        *found = false;
    // The exact key is found by the map's ordered search; the case-insensitive walk runs only when
    // that misses.
    auto it = map.find(name);
    if (it == map.end()) {
        for (it = map.begin(); it != map.end(); ++it)
            if (sameKey(it.key(), name))
                break;
    }
    if (it == map.end())
        return {};
    if (found)
        *found = true;
    return it.value();
}

void setAttribute(QVariantMap &map, const QString &name, const QVariant &value)
{
    // The caller's spelling is nearly always the stored one; a new name goes
    // where the one search for it ended.
    const auto at = map.lowerBound(name);
    // Exact spelling: the value is replaced in place.
    if (at != map.end() && at.key() == name) {
        at.value() = value;
        return;
    }
    for (auto it = map.begin(); it != map.end(); ++it) {
        // A different spelling keeps the stored key. For example, setting "цена" on a map holding
        // "Цена" changes the value under "Цена".
        if (sameKey(it.key(), name)) {
            it.value() = value;
            return;
        }
    }
    // at was found for this name, so the insert is placed at the right position without a second
    // search.
    map.insert(at, name, value);
}

QString Data::referenceCatalog(const QString &kind, const QString &attribute) const
{
    // Header attributes are tried before row attributes. The result is empty for an unknown kind,
    // an unknown attribute or one that is not a reference.
    const KindDef *def = kindDef(configuration, kind);
    if (!def)
        return {};
    const AttributeDef *a = attributeDef(*def, attribute);
    if (!a)
        a = attributeDef(*def, attribute, true);
    return a && a->catalog ? QString::fromUtf8(a->catalog) : QString();
}

} // namespace detail

using namespace detail;

namespace {

QString catalogKind(const QString &name) { return withPrefix(QStringLiteral("Справочник"), name); }
QString documentKind(const QString &name) { return withPrefix(QStringLiteral("Документ"), name); }
QString registerKind(const QString &name) { return withPrefix(QStringLiteral("Регистр"), name); }

// The configuration's kind, as it declares it; a fixture that names a kind
// or an attribute the configuration lacks is a fault of the fixture.
QString declaredKind(const Data &d, const QString &kind)
{
    // Resolves to the declared spelling, so stored kinds match the configuration's case.
    const QString k = d.kind(kind);
    if (k.isEmpty())
        throw Error(QStringLiteral("В конфигурации «%1» нет объекта %2").arg(configurationName(d.configuration), kind));
    return k;
}

void checkAttributes(const Data &d, const QString &kind, const QVariantMap &attributes, bool rows = false)
{
    const KindDef *def = kindDef(d.configuration, kind);
    // Without a definition every attribute fails, but an empty map passes.
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        if (!def || !attributeDef(*def, it.key(), rows))
            throw Error(QStringLiteral("У объекта %1 нет реквизита %2").arg(kind, it.key()));
}

} // namespace

Infobase Infobase::create(const QString &folder, Configuration configuration)
{
    Data d;
    d.configuration = configuration;
    // The new infobase declares every kind of its configuration.
    for (const auto &def : kindsOf(configuration))
        d.metadata.append(QString::fromUtf8(def.kind));
    // The call log is closed and deleted before the file is replaced, so the new infobase starts
    // with no recorded calls.
    closeCallLog(folder);
    QFile::remove(folderKey(folder) + QStringLiteral("/calls.log"));
    detail::create(folder, d);
    return Infobase(folderKey(folder));
}

Infobase Infobase::open(const QString &folder)
{
    load(folder); // raises when there is none
    return Infobase(folderKey(folder));
}

bool Infobase::exists(const QString &folder)
{
    return detail::exists(folder);
}

QString Infobase::folder() const
{
    return m_folder;
}

Configuration Infobase::configuration() const
{
    return load(m_folder)->configuration;
}

void Infobase::addUser(const QString &name, const QString &password)
{
    // Changes a copy: storeInfo applies it to the loaded data only after a successful write.
    Data info = *load(m_folder);
    bool known = false;
    for (auto &u : info.users) {
        // Every user of that name, ignoring case, gets the new hash; a user is added only when
        // none matched.
        if (u.name.compare(name, Qt::CaseInsensitive) == 0) {
            u.passwordHash = passwordHash(password);
            known = true;
        }
    }
    if (!known)
        info.users.append({name, passwordHash(password)});
    storeInfo(m_folder, info);
}

QStringList Infobase::metadata() const
{
    return load(m_folder)->metadata;
}

// Without a prefix every kind of that name goes.
void Infobase::removeKind(const QString &kind)
{
    const QString name = kind.trimmed();
    Data info = *load(m_folder);
    // "ОтчетККМ" removes Документ.ОтчетККМ and any other kind whose part after the first dot is
    // that name. "Документ.ОтчетККМ" removes only itself.
    info.metadata.removeIf([&](const QString &k) {
        return k.compare(name, Qt::CaseInsensitive) == 0
            || (!name.contains(QLatin1Char('.')) && k.section(QLatin1Char('.'), 1).compare(name, Qt::CaseInsensitive) == 0);
    });
    storeInfo(m_folder, info);
}

Ref Infobase::addElement(const QString &catalog, const QVariantMap &attributes, Ref owner, Ref parentGroup,
                         bool isGroup)
{
    auto d = load(m_folder);
    ElementRec e;
    // The catalogue must be declared and the attributes defined for it. The owner and parent are
    // stored without checks, and the id is allocated by storeElement.
    e.catalog = declaredKind(*d, catalogKind(catalog));
    checkAttributes(*d, e.catalog, attributes);
    e.attributes = attributes;
    e.owner = owner;
    e.parent = parentGroup;
    e.isGroup = isGroup;
    storeElement(m_folder, e);
    return Ref{e.catalog, e.id};
}

QVariantMap Infobase::element(const Ref &ref) const
{
    auto d = load(m_folder);
    const ElementRec *e = d->element(ref);
    return e ? e->attributes : QVariantMap();
}

QList<Ref> Infobase::elements(const QString &catalog) const
{
    auto d = load(m_folder);
    const QString kind = catalogKind(catalog);
    QList<Ref> refs;
    // Matches the prefixed name, ignoring case, and keeps storage order.
    for (const auto &e : d->elements)
        if (e.catalog.compare(kind, Qt::CaseInsensitive) == 0)
            refs.append(Ref{e.catalog, e.id});
    return refs;
}

Ref Infobase::findByCode(const QString &catalog, const QString &code) const
{
    auto d = load(m_folder);
    const QList<qsizetype> *found = d->elementsWithCode(catalogKind(catalog), code);
    if (!found)
        return {};
    // The earliest-added element with that code wins; an empty Ref means none.
    const ElementRec &e = d->elements.at(found->first());
    return Ref{e.catalog, e.id};
}

Ref Infobase::owner(const Ref &ref) const
{
    auto d = load(m_folder);
    const ElementRec *e = d->element(ref);
    return e ? e->owner : Ref{};
}

Ref Infobase::parent(const Ref &ref) const
{
    auto d = load(m_folder);
    const ElementRec *e = d->element(ref);
    return e ? e->parent : Ref{};
}

int Infobase::addDocument(const QString &kind, const QDateTime &date, const QVariantMap &header,
                          const QList<QVariantMap> &rows, bool markedForDeletion, bool posted)
{
    auto d = load(m_folder);
    Document doc;
    // Header attributes are checked against the header's definition and each row against the row
    // definition; any miss raises before anything is stored.
    doc.kind = declaredKind(*d, documentKind(kind));
    checkAttributes(*d, doc.kind, header);
    for (const auto &row : rows)
        checkAttributes(*d, doc.kind, row, true);
    doc.date = date;
    doc.header = header;
    doc.rows = rows;
    doc.markedForDeletion = markedForDeletion;
    doc.posted = posted;
    storeDocument(m_folder, doc);
    return doc.id;
}

QList<Infobase::Document> Infobase::documents(const QString &kind) const
{
    auto d = load(m_folder);
    const QString k = documentKind(kind);
    QList<Document> list;
    for (const auto &doc : d->documents)
        if (doc.kind.compare(k, Qt::CaseInsensitive) == 0)
            list.append(doc);
    // The same order as ВыбратьДокументы: by date, then by id.
    std::stable_sort(list.begin(), list.end(), [](const Document &a, const Document &b) {
        return a.date != b.date ? a.date < b.date : a.id < b.id;
    });
    return list;
}

Infobase::Document Infobase::document(int id) const
{
    auto d = load(m_folder);
    const Document *doc = d->document(id);
    // An unknown id gives a default Document with id 0.
    return doc ? *doc : Document{};
}

void Infobase::addBalance(const QString &reg, const Ref &goods, const Ref &department, const Ref &batch,
                          double remaining)
{
    auto d = load(m_folder);
    // Only the register is checked against the configuration; the references are stored as given.
    const BalanceRec b{declaredKind(*d, registerKind(reg)), goods, department, batch, remaining};
    storeBalance(m_folder, b);
}

QList<QVariantList> Infobase::savedLines() const
{
    return load(m_folder)->savedLines;
}

} // namespace onec
