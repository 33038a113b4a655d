#include "InfobaseData.h"

#include "Error.h"
#include "Files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <algorithm>

namespace onec {
namespace detail {

namespace {

const QString kDataFile = QStringLiteral("infobase.json");

QString dataFile(const QString &folder)
{
    return folderKey(folder) + QLatin1Char('/') + kDataFile;
}

// --- values in JSON: numbers, texts and booleans as they are, dates and
// elements as small objects.

QJsonValue refToJson(const Ref &ref)
{
    if (ref.catalog.isEmpty() && ref.id == 0)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("ref"), ref.catalog}, {QStringLiteral("id"), ref.id}};
}

Ref refFromJson(const QJsonValue &v)
{
    const QJsonObject o = v.toObject();
    return Ref{o.value(QStringLiteral("ref")).toString(), o.value(QStringLiteral("id")).toInt()};
}

QJsonValue valueToJson(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue::Null;
    if (value.metaType() == QMetaType::fromType<Ref>())
        return refToJson(value.value<Ref>());
    switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    case QMetaType::QDateTime:
        return QJsonObject{{QStringLiteral("date"), value.toDateTime().toString(Qt::ISODate)}};
    case QMetaType::QDate:
        return QJsonObject{
            {QStringLiteral("date"), QDateTime(value.toDate(), QTime(0, 0)).toString(Qt::ISODate)}};
    default: return value.toString();
    }
}

QVariant valueFromJson(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    case QJsonValue::Bool: return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        const qint64 i = v.toInteger();
        if (double(i) == d)
            return QVariant(i);
        return d;
    }
    case QJsonValue::String: return v.toString();
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        if (o.contains(QStringLiteral("ref")))
            return QVariant::fromValue(refFromJson(v));
        if (o.contains(QStringLiteral("date")))
            return QDateTime::fromString(o.value(QStringLiteral("date")).toString(), Qt::ISODate);
        return {};
    }
    case QJsonValue::Array: return {};
    }
    return {};
}

QJsonObject mapToJson(const QVariantMap &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), valueToJson(it.value()));
    return o;
}

QVariantMap mapFromJson(const QJsonObject &o)
{
    QVariantMap map;
    for (auto it = o.begin(); it != o.end(); ++it)
        map.insert(it.key(), valueFromJson(it.value()));
    return map;
}

QByteArray toJson(const Data &d)
{
    QJsonObject root;
    root.insert(QStringLiteral("metadata"), QJsonArray::fromStringList(d.metadata));
    QJsonArray users;
    for (const auto &u : d.users)
        users.append(QJsonObject{{QStringLiteral("name"), u.name}, {QStringLiteral("passwordSha256"), u.passwordHash}});
    root.insert(QStringLiteral("users"), users);
    root.insert(QStringLiteral("nextId"), d.nextId);
    QJsonArray elements;
    for (const auto &e : d.elements) {
        elements.append(QJsonObject{{QStringLiteral("id"), e.id},
                                    {QStringLiteral("catalog"), e.catalog},
                                    {QStringLiteral("attributes"), mapToJson(e.attributes)},
                                    {QStringLiteral("owner"), refToJson(e.owner)},
                                    {QStringLiteral("parent"), refToJson(e.parent)},
                                    {QStringLiteral("isGroup"), e.isGroup}});
    }
    root.insert(QStringLiteral("elements"), elements);
    QJsonArray documents;
    for (const auto &doc : d.documents) {
        QJsonArray rows;
        for (const auto &r : doc.rows)
            rows.append(mapToJson(r));
        documents.append(QJsonObject{{QStringLiteral("id"), doc.id},
                                     {QStringLiteral("kind"), doc.kind},
                                     {QStringLiteral("date"), doc.date.toString(Qt::ISODate)},
                                     {QStringLiteral("header"), mapToJson(doc.header)},
                                     {QStringLiteral("rows"), rows},
                                     {QStringLiteral("markedForDeletion"), doc.markedForDeletion},
                                     {QStringLiteral("posted"), doc.posted}});
    }
    root.insert(QStringLiteral("documents"), documents);
    QJsonArray balances;
    for (const auto &b : d.balances) {
        balances.append(QJsonObject{{QStringLiteral("register"), b.reg},
                                    {QStringLiteral("goods"), refToJson(b.goods)},
                                    {QStringLiteral("department"), refToJson(b.department)},
                                    {QStringLiteral("batch"), refToJson(b.batch)},
                                    {QStringLiteral("remaining"), b.remaining}});
    }
    root.insert(QStringLiteral("balances"), balances);
    QJsonArray lines;
    for (const auto &line : d.savedLines) {
        QJsonArray a;
        for (const auto &v : line)
            a.append(valueToJson(v));
        lines.append(a);
    }
    root.insert(QStringLiteral("savedLines"), lines);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Data fromJson(const QByteArray &bytes, const QString &file)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw Error(QStringLiteral("Информационная база повреждена: %1 (%2)").arg(file, err.errorString()));
    const QJsonObject root = doc.object();
    Data d;
    for (const auto &v : root.value(QStringLiteral("metadata")).toArray())
        d.metadata.append(v.toString());
    for (const auto &v : root.value(QStringLiteral("users")).toArray()) {
        const QJsonObject o = v.toObject();
        d.users.append({o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("passwordSha256")).toString()});
    }
    d.nextId = std::max(1, root.value(QStringLiteral("nextId")).toInt(1));
    for (const auto &v : root.value(QStringLiteral("elements")).toArray()) {
        const QJsonObject o = v.toObject();
        ElementRec e;
        e.id = o.value(QStringLiteral("id")).toInt();
        e.catalog = o.value(QStringLiteral("catalog")).toString();
        e.attributes = mapFromJson(o.value(QStringLiteral("attributes")).toObject());
        e.owner = refFromJson(o.value(QStringLiteral("owner")));
        e.parent = refFromJson(o.value(QStringLiteral("parent")));
        e.isGroup = o.value(QStringLiteral("isGroup")).toBool();
        d.nextId = std::max(d.nextId, e.id + 1);
        d.elements.append(e);
    }
    for (const auto &v : root.value(QStringLiteral("documents")).toArray()) {
        const QJsonObject o = v.toObject();
        Infobase::Document doc;
        doc.id = o.value(QStringLiteral("id")).toInt();
        doc.kind = o.value(QStringLiteral("kind")).toString();
        doc.date = QDateTime::fromString(o.value(QStringLiteral("date")).toString(), Qt::ISODate);
        doc.header = mapFromJson(o.value(QStringLiteral("header")).toObject());
        for (const auto &r : o.value(QStringLiteral("rows")).toArray())
            doc.rows.append(mapFromJson(r.toObject()));
        doc.markedForDeletion = o.value(QStringLiteral("markedForDeletion")).toBool();
        doc.posted = o.value(QStringLiteral("posted")).toBool();
        d.nextId = std::max(d.nextId, doc.id + 1);
        d.documents.append(doc);
    }
    for (const auto &v : root.value(QStringLiteral("balances")).toArray()) {
        const QJsonObject o = v.toObject();
        d.balances.append({o.value(QStringLiteral("register")).toString(), refFromJson(o.value(QStringLiteral("goods"))),
                           refFromJson(o.value(QStringLiteral("department"))),
                           refFromJson(o.value(QStringLiteral("batch"))), o.value(QStringLiteral("remaining")).toDouble()});
    }
    for (const auto &v : root.value(QStringLiteral("savedLines")).toArray()) {
        QVariantList line;
        for (const auto &a : v.toArray())
            line.append(valueFromJson(a));
        d.savedLines.append(line);
    }
    return d;
}

struct Cached {
    std::shared_ptr<Data> data;
    QDateTime modified;
    qint64 size = -1;
};

QRecursiveMutex storeMutex;

QHash<QString, Cached> &store()
{
    static QHash<QString, Cached> table;
    return table;
}

void remember(const QString &key, std::shared_ptr<Data> data)
{
    QFileInfo info(key + QLatin1Char('/') + kDataFile);
    store().insert(key, Cached{std::move(data), info.lastModified(), info.size()});
}

void writeFile(const QString &key, const Data &data)
{
    QDir().mkpath(key);
    QSaveFile out(key + QLatin1Char('/') + kDataFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(toJson(data)) < 0 || !out.commit())
        throw Error(QStringLiteral("Не удалось записать информационную базу %1").arg(key));
}

} // namespace

QString folderKey(const QString &folder)
{
    QString path = folder.trimmed();
    if (path.startsWith(QLatin1String("\\\\")) || path.contains(QLatin1Char('\\')))
        path = files::nativePath(path);
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool exists(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return false;
    return QFileInfo(dataFile(folder)).isFile();
}

std::shared_ptr<Data> load(const QString &folder)
{
    QMutexLocker lock(&storeMutex);
    const QString key = folderKey(folder);
    const QString file = key + QLatin1Char('/') + kDataFile;
    QFileInfo info(file);
    if (!info.isFile())
        throw Error(QStringLiteral("Информационная база не найдена: %1").arg(folder));
    auto it = store().find(key);
    if (it != store().end() && it->modified == info.lastModified() && it->size == info.size())
        return it->data;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Информационная база недоступна: %1").arg(folder));
    auto data = std::make_shared<Data>(fromJson(in.readAll(), file));
    remember(key, data);
    return data;
}

void save(const QString &folder)
{
    QMutexLocker lock(&storeMutex);
    const QString key = folderKey(folder);
    auto it = store().find(key);
    if (it == store().end())
        return;
    auto data = it->data;
    writeFile(key, *data);
    remember(key, data);
}

void replace(const QString &folder, const Data &data)
{
    QMutexLocker lock(&storeMutex);
    const QString key = folderKey(folder);
    writeFile(key, data);
    remember(key, std::make_shared<Data>(data));
}

QString withPrefix(const QString &prefix, const QString &name)
{
    const QString n = name.trimmed();
    if (n.contains(QLatin1Char('.')))
        return n;
    return prefix + QLatin1Char('.') + n;
}

QString passwordHash(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString Data::kind(const QString &name) const
{
    const QString n = name.trimmed();
    for (const auto &k : metadata)
        if (k.compare(n, Qt::CaseInsensitive) == 0)
            return k;
    return {};
}

const ElementRec *Data::element(int id) const
{
    if (id == 0)
        return nullptr;
    for (const auto &e : elements)
        if (e.id == id)
            return &e;
    return nullptr;
}

const ElementRec *Data::element(const Ref &ref) const
{
    const ElementRec *e = element(ref.id);
    if (e && !ref.catalog.isEmpty() && e->catalog.compare(ref.catalog, Qt::CaseInsensitive) != 0)
        return nullptr;
    return e;
}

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

QVariant attribute(const QVariantMap &map, const QString &name, bool *found)
{
    if (found)
        *found = false;
    auto it = map.find(name);
    if (it == map.end()) {
        for (it = map.begin(); it != map.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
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
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            it.value() = value;
            return;
        }
    }
    map.insert(name, value);
}

QString referenceCatalog(const QString &kind, const QString &attribute)
{
    struct Entry {
        const char *kind;
        const char *attribute;
        const char *catalog;
    };
    static const Entry table[] = {
        {"Документ.ОтчетККМ", "Фирма", "Справочник.Фирмы"},
        {"Документ.ОтчетККМ", "Склад", "Справочник.Склады"},
        {"Документ.ОтчетККМ", "Касса", "Справочник.Кассы"},
        {"Документ.ОтчетККМ", "Валюта", "Справочник.Валюты"},
        {"Документ.ОтчетККМ", "Номенклатура", "Справочник.Номенклатура"},
        {"Документ.ОтчетККМ", "Единица", "Справочник.Единицы"},
        {"Документ.МарочныйОтчет", "Подразделение", "Справочник.Подразделения"},
        {"Документ.МарочныйОтчет", "Сотрудник", "Справочник.Сотрудники"},
        {"Документ.ПродажиЗаСмену", "Фирма", "Справочник.Фирмы"},
        {"Документ.ПродажиЗаСмену", "Отдел", "Справочник.Отделы"},
        {"Документ.ПродажиЗаСмену", "ККМ", "Справочник.КассовыеАппараты"},
        {"Документ.ПродажиЗаСмену", "Товар", "Справочник.Товары"},
        {"Документ.ПродажиЗаСмену", "ОтделСтр", "Справочник.Отделы"},
        {"Документ.ПродажиЗаСмену", "Серия", "Справочник.Серии"},
        {"Документ.ПродажиЗаСмену", "Партия", "Справочник.Партии"},
        {"Документ.ПродажиЗаСмену", "Единица", "Справочник.Единицы"},
        {"Справочник.Номенклатура", "БазоваяЕдиница", "Справочник.Единицы"},
    };
    for (const auto &e : table)
        if (kind.compare(QString::fromUtf8(e.kind), Qt::CaseInsensitive) == 0
            && attribute.compare(QString::fromUtf8(e.attribute), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(e.catalog);
    return {};
}

} // namespace detail

using namespace detail;

namespace {

// Loads, lets the caller change the data, saves.
template <typename Fn>
auto change(const QString &folder, Fn fn)
{
    auto data = load(folder);
    if constexpr (std::is_void_v<decltype(fn(*data))>) {
        fn(*data);
        save(folder);
    } else {
        auto result = fn(*data);
        save(folder);
        return result;
    }
}

QString declared(Data &d, const QString &kind)
{
    QString k = d.kind(kind);
    if (k.isEmpty()) {
        d.metadata.append(kind.trimmed());
        k = kind.trimmed();
    }
    return k;
}

QString catalogKind(const QString &name) { return withPrefix(QStringLiteral("Справочник"), name); }
QString documentKind(const QString &name) { return withPrefix(QStringLiteral("Документ"), name); }
QString registerKind(const QString &name) { return withPrefix(QStringLiteral("Регистр"), name); }

} // namespace

QStringList Infobase::standardMetadata()
{
    static const char *kinds[] = {
        "Документ.ОтчетККМ", "Документ.МарочныйОтчет", "Документ.ПродажиЗаСмену", kOrderKind,
        "Справочник.Фирмы", "Справочник.Склады", "Справочник.Кассы", "Справочник.Валюты",
        "Справочник.Номенклатура", "Справочник.Единицы", "Справочник.Подразделения",
        "Справочник.Сотрудники", "Справочник.ПродуктыПитания", "Справочник.Блюда",
        "Справочник.ПрайсЛист", "Справочник.Товары", "Справочник.Серии", "Справочник.Партии",
        "Справочник.Отделы", "Справочник.КассовыеАппараты", "Регистр.ОстаткиТоваров",
    };
    QStringList list;
    for (const char *k : kinds)
        list.append(QString::fromUtf8(k));
    return list;
}

Infobase Infobase::create(const QString &folder)
{
    Data d;
    d.metadata = standardMetadata();
    replace(folder, d);
    QFile::remove(folderKey(folder) + QStringLiteral("/calls.log"));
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

void Infobase::addUser(const QString &name, const QString &password)
{
    change(m_folder, [&](Data &d) {
        for (auto &u : d.users) {
            if (u.name.compare(name, Qt::CaseInsensitive) == 0) {
                u.passwordHash = passwordHash(password);
                return;
            }
        }
        d.users.append({name, passwordHash(password)});
    });
}

QStringList Infobase::metadata() const
{
    return load(m_folder)->metadata;
}

void Infobase::declare(const QString &kind)
{
    change(m_folder, [&](Data &d) { declared(d, catalogKind(kind)); });
}

// Without a prefix every kind of that name goes.
void Infobase::removeKind(const QString &kind)
{
    const QString name = kind.trimmed();
    change(m_folder, [&](Data &d) {
        d.metadata.removeIf([&](const QString &k) {
            return k.compare(name, Qt::CaseInsensitive) == 0
                || (!name.contains(QLatin1Char('.')) && k.section(QLatin1Char('.'), 1).compare(name, Qt::CaseInsensitive) == 0);
        });
    });
}

Ref Infobase::addElement(const QString &catalog, const QVariantMap &attributes, Ref owner, Ref parentGroup,
                         bool isGroup)
{
    return change(m_folder, [&](Data &d) {
        ElementRec e;
        e.id = d.takeId();
        e.catalog = declared(d, catalogKind(catalog));
        e.attributes = attributes;
        e.owner = owner;
        e.parent = parentGroup;
        e.isGroup = isGroup;
        d.elements.append(e);
        return Ref{e.catalog, e.id};
    });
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
    for (const auto &e : d->elements)
        if (e.catalog.compare(kind, Qt::CaseInsensitive) == 0)
            refs.append(Ref{e.catalog, e.id});
    return refs;
}

Ref Infobase::findByCode(const QString &catalog, const QString &code) const
{
    auto d = load(m_folder);
    const QString kind = catalogKind(catalog);
    for (const auto &e : d->elements)
        if (e.catalog.compare(kind, Qt::CaseInsensitive) == 0
            && attribute(e.attributes, QStringLiteral("Код")).toString().trimmed() == code.trimmed())
            return Ref{e.catalog, e.id};
    return {};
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
    return change(m_folder, [&](Data &d) {
        Document doc;
        doc.id = d.takeId();
        doc.kind = declared(d, documentKind(kind));
        doc.date = date;
        doc.header = header;
        doc.rows = rows;
        doc.markedForDeletion = markedForDeletion;
        doc.posted = posted;
        d.documents.append(doc);
        return doc.id;
    });
}

QList<Infobase::Document> Infobase::documents(const QString &kind) const
{
    auto d = load(m_folder);
    const QString k = documentKind(kind);
    QList<Document> list;
    for (const auto &doc : d->documents)
        if (doc.kind.compare(k, Qt::CaseInsensitive) == 0)
            list.append(doc);
    std::stable_sort(list.begin(), list.end(), [](const Document &a, const Document &b) {
        return a.date != b.date ? a.date < b.date : a.id < b.id;
    });
    return list;
}

Infobase::Document Infobase::document(int id) const
{
    auto d = load(m_folder);
    const Document *doc = d->document(id);
    return doc ? *doc : Document{};
}

void Infobase::addBalance(const QString &reg, const Ref &goods, const Ref &department, const Ref &batch,
                          double remaining)
{
    change(m_folder, [&](Data &d) {
        d.balances.append({declared(d, registerKind(reg)), goods, department, batch, remaining});
    });
}

QList<QVariantList> Infobase::savedLines() const
{
    return load(m_folder)->savedLines;
}

void Infobase::save() const
{
    load(m_folder);
    detail::save(m_folder);
}

} // namespace onec
