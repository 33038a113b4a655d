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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStringEncoder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

namespace onec {
namespace detail {

namespace {

const QString kDataFile = QStringLiteral("infobase.db");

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

// --- the records as the tables hold them: one JSON text per element,
// document, balance record and SaveKL line.

QByteArray jsonText(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

QJsonValue parseJson(const QByteArray &text, const QString &file)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError)
        throw Error(QStringLiteral("Информационная база повреждена: %1 (%2)").arg(file, err.errorString()));
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

QByteArray elementRecord(const ElementRec &e)
{
    return jsonText(QJsonObject{{QStringLiteral("catalog"), e.catalog},
                                {QStringLiteral("attributes"), mapToJson(e.attributes)},
                                {QStringLiteral("owner"), refToJson(e.owner)},
                                {QStringLiteral("parent"), refToJson(e.parent)},
                                {QStringLiteral("isGroup"), e.isGroup}});
}

ElementRec elementFrom(int id, const QJsonObject &o)
{
    ElementRec e;
    e.id = id;
    e.catalog = o.value(QStringLiteral("catalog")).toString();
    e.attributes = mapFromJson(o.value(QStringLiteral("attributes")).toObject());
    e.owner = refFromJson(o.value(QStringLiteral("owner")));
    e.parent = refFromJson(o.value(QStringLiteral("parent")));
    e.isGroup = o.value(QStringLiteral("isGroup")).toBool();
    return e;
}

// Documents grow to hundreds of rows and are written at every Записать, so
// their records are written straight as text, in the form valueToJson gives
// and parseJson reads.
void appendJsonText(QByteArray &out, const QString &text)
{
    out += '"';
    // Converted straight into the record; names and codes need no escape.
    const qsizetype at = out.size();
    out.resize(at + 3 * text.size());
    QStringEncoder encoder(QStringConverter::Utf8);
    out.truncate(encoder.appendToBuffer(out.data() + at, text) - out.constData());
    const auto needsEscape = [](char c) { return c == '"' || c == '\\' || uchar(c) < 0x20; };
    if (std::any_of(out.cbegin() + at, out.cend(), needsEscape)) {
        const QByteArray utf8 = out.mid(at);
        out.truncate(at);
        for (const char c : utf8) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (uchar(c) < 0x20)
                    out += "\\u00" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
                else
                    out += c;
            }
        }
    }
    out += '"';
}

void appendJsonValue(QByteArray &out, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        out += "null";
        return;
    }
    if (value.metaType() == QMetaType::fromType<Ref>()) {
        const Ref ref = value.value<Ref>();
        if (ref.catalog.isEmpty() && ref.id == 0) {
            out += "null";
            return;
        }
        out += "{\"ref\":";
        appendJsonText(out, ref.catalog);
        out += ",\"id\":" + QByteArray::number(ref.id) + '}';
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool: out += value.toBool() ? "true" : "false"; return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: out += QByteArray::number(value.toLongLong()); return;
    case QMetaType::Double:
    case QMetaType::Float: {
        // The shortest text that reads back as the same number.
        const double d = value.toDouble();
        if (!std::isfinite(d)) {
            out += "null";
            return;
        }
        char buf[32];
        const auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
        out.append(buf, end - buf);
        return;
    }
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        const QDateTime when = value.metaType().id() == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0))
                                                                        : value.toDateTime();
        out += "{\"date\":";
        appendJsonText(out, when.toString(Qt::ISODate));
        out += '}';
        return;
    }
    default: appendJsonText(out, value.toString()); return;
    }
}

void appendJsonMap(QByteArray &out, const QVariantMap &map)
{
    out += '{';
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it != map.begin())
            out += ',';
        appendJsonText(out, it.key());
        out += ':';
        appendJsonValue(out, it.value());
    }
    out += '}';
}

QByteArray documentRecord(const Infobase::Document &doc)
{
    QByteArray out;
    out.reserve(256 + 128 * doc.rows.size());
    out += "{\"kind\":";
    appendJsonText(out, doc.kind);
    out += ",\"date\":";
    appendJsonText(out, doc.date.toString(Qt::ISODate));
    out += ",\"header\":";
    appendJsonMap(out, doc.header);
    out += ",\"rows\":[";
    for (qsizetype i = 0; i < doc.rows.size(); ++i) {
        if (i)
            out += ',';
        appendJsonMap(out, doc.rows.at(i));
    }
    out += "],\"markedForDeletion\":";
    out += doc.markedForDeletion ? "true" : "false";
    out += ",\"posted\":";
    out += doc.posted ? "true" : "false";
    out += '}';
    return out;
}

Infobase::Document documentFrom(int id, const QJsonObject &o)
{
    Infobase::Document doc;
    doc.id = id;
    doc.kind = o.value(QStringLiteral("kind")).toString();
    doc.date = QDateTime::fromString(o.value(QStringLiteral("date")).toString(), Qt::ISODate);
    doc.header = mapFromJson(o.value(QStringLiteral("header")).toObject());
    for (const auto &r : o.value(QStringLiteral("rows")).toArray())
        doc.rows.append(mapFromJson(r.toObject()));
    doc.markedForDeletion = o.value(QStringLiteral("markedForDeletion")).toBool();
    doc.posted = o.value(QStringLiteral("posted")).toBool();
    return doc;
}

QByteArray balanceRecord(const BalanceRec &b)
{
    return jsonText(QJsonObject{{QStringLiteral("register"), b.reg},
                                {QStringLiteral("goods"), refToJson(b.goods)},
                                {QStringLiteral("department"), refToJson(b.department)},
                                {QStringLiteral("batch"), refToJson(b.batch)},
                                {QStringLiteral("remaining"), b.remaining}});
}

BalanceRec balanceFrom(const QJsonObject &o)
{
    return {o.value(QStringLiteral("register")).toString(), refFromJson(o.value(QStringLiteral("goods"))),
            refFromJson(o.value(QStringLiteral("department"))), refFromJson(o.value(QStringLiteral("batch"))),
            o.value(QStringLiteral("remaining")).toDouble()};
}

QByteArray lineRecord(const QVariantList &line)
{
    QJsonArray a;
    for (const auto &v : line)
        a.append(valueToJson(v));
    return jsonText(a);
}

QJsonArray usersJson(const QList<UserRec> &users)
{
    QJsonArray a;
    for (const auto &u : users)
        a.append(QJsonObject{{QStringLiteral("name"), u.name}, {QStringLiteral("passwordSha256"), u.passwordHash}});
    return a;
}

// --- the file: an SQLite database, kept open once per folder in this
// process. PRAGMA data_version tells when another connection committed.

struct Store {
    sqlite3 *db = nullptr;
    sqlite3_stmt *version = nullptr;
    sqlite3_stmt *nextId = nullptr; // prepared at the first new id
    qint64 dataVersion = -1;
    dev_t device = 0;
    ino_t inode = 0;
    // The file's size and modification time when data_version was last
    // asked; while they stay and were old enough then, nobody wrote since.
    off_t size = -1;
    timespec modified{};
    bool stampTrusted = false;
    qint64 checkedAt = 0; // monotonic ns of the last look at the file
    std::shared_ptr<Data> data;

    ~Store()
    {
        sqlite3_finalize(version);
        sqlite3_finalize(nextId);
        sqlite3_close(db);
    }
};

QRecursiveMutex storeMutex;

QHash<QString, std::shared_ptr<Store>> &stores()
{
    static QHash<QString, std::shared_ptr<Store>> table;
    return table;
}

// The store last asked for by its folder text: nearly every call names the
// same folder as the one before. Forgotten whenever a store leaves stores().
struct LastStore {
    QString folder;
    std::shared_ptr<Store> store;
};
LastStore &lastStore()
{
    static LastStore last;
    return last;
}

// folderKey() by the folder text the objects hold: the call per method
// call would cost more than the method.
QString keyOf(const QString &folder)
{
    static QHash<QString, QString> keys;
    auto it = keys.constFind(folder);
    if (it != keys.constEnd())
        return it.value();
    const QString key = folderKey(folder);
    if (keys.size() > 1024)
        keys.clear();
    keys.insert(folder, key);
    return key;
}

[[noreturn]] void fail(sqlite3 *db, const QString &file)
{
    throw Error(QStringLiteral("Не удалось записать информационную базу %1 (%2)")
                    .arg(file, QString::fromUtf8(db ? sqlite3_errmsg(db) : "нет памяти")));
}

void exec(sqlite3 *db, const char *sql, const QString &file)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(db, file);
}

// Runs one statement with text, integer or blob arguments.
void run(sqlite3 *db, const char *sql, const QList<QVariant> &args, const QString &file)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        fail(db, file);
    QList<QByteArray> keep;
    for (int i = 0; i < args.size(); ++i) {
        const QVariant &v = args.at(i);
        if (v.metaType().id() == QMetaType::Int || v.metaType().id() == QMetaType::LongLong) {
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
        } else {
            keep.append(v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
            sqlite3_bind_text(st, i + 1, keep.last().constData(), int(keep.last().size()), SQLITE_STATIC);
        }
    }
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        fail(db, file);
}

const char *kSchema = "CREATE TABLE IF NOT EXISTS info(key TEXT PRIMARY KEY, value TEXT);"
                      "CREATE TABLE IF NOT EXISTS elements(id INTEGER PRIMARY KEY, record TEXT);"
                      "CREATE TABLE IF NOT EXISTS documents(id INTEGER PRIMARY KEY, record TEXT);"
                      "CREATE TABLE IF NOT EXISTS balances(seq INTEGER PRIMARY KEY, record TEXT);"
                      "CREATE TABLE IF NOT EXISTS savedLines(seq INTEGER PRIMARY KEY, record TEXT);";

std::shared_ptr<Store> openStore(const QString &key)
{
    const QString file = key + QLatin1Char('/') + kDataFile;
    auto store = std::make_shared<Store>();
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &store->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw Error(QStringLiteral("Информационная база недоступна: %1").arg(key));
    sqlite3_busy_timeout(store->db, 5000);
    // A stand-in's infobase needs no protection against a power cut; a
    // write must cost what it changes and no disk sync on top.
    exec(store->db, "PRAGMA synchronous=OFF", file);
    if (sqlite3_prepare_v2(store->db, "PRAGMA data_version", -1, &store->version, nullptr) != SQLITE_OK)
        fail(store->db, file);
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    store->device = st.st_dev;
    store->inode = st.st_ino;
    return store;
}

qint64 dataVersion(Store &store)
{
    sqlite3_reset(store.version);
    const qint64 v = sqlite3_step(store.version) == SQLITE_ROW ? sqlite3_column_int64(store.version, 0) : -1;
    sqlite3_reset(store.version);
    return v;
}

// Reads the whole file inside a transaction the caller holds.
std::shared_ptr<Data> readIn(Store &store, const QString &key)
{
    const QString file = key + QLatin1Char('/') + kDataFile;
    auto d = std::make_shared<Data>();
    auto rows = [&](const char *sql, auto each) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(store.db, sql, -1, &st, nullptr) != SQLITE_OK)
            throw Error(QStringLiteral("Информационная база повреждена: %1").arg(file));
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
            each(sqlite3_column_int64(st, 0), QByteArray(text ? text : "", sqlite3_column_bytes(st, 1)));
        }
        sqlite3_finalize(st);
    };
    {
        bool configured = false;
        rows("SELECT 0, key || char(10) || value FROM info", [&](qint64, const QByteArray &kv) {
            const QByteArray name = kv.left(kv.indexOf('\n'));
            const QByteArray value = kv.mid(kv.indexOf('\n') + 1);
            if (name == "configuration")
                configured = configurationFromName(QString::fromUtf8(value), &d->configuration);
            else if (name == "metadata")
                for (const auto &v : parseJson(value, file).toArray())
                    d->metadata.append(v.toString());
            else if (name == "users")
                for (const auto &v : parseJson(value, file).toArray())
                    d->users.append({v.toObject().value(QStringLiteral("name")).toString(),
                                     v.toObject().value(QStringLiteral("passwordSha256")).toString()});
        });
        if (!configured)
            throw Error(QStringLiteral("Информационная база повреждена: %1 (нет конфигурации)").arg(file));
        rows("SELECT id, record FROM elements ORDER BY id", [&](qint64 id, const QByteArray &r) {
            d->elements.append(elementFrom(int(id), parseJson(r, file).toObject()));
        });
        rows("SELECT id, record FROM documents ORDER BY id", [&](qint64 id, const QByteArray &r) {
            d->documents.append(documentFrom(int(id), parseJson(r, file).toObject()));
        });
        rows("SELECT seq, record FROM balances ORDER BY seq",
             [&](qint64, const QByteArray &r) { d->balances.append(balanceFrom(parseJson(r, file).toObject())); });
        rows("SELECT seq, record FROM savedLines ORDER BY seq", [&](qint64, const QByteArray &r) {
            QVariantList line;
            for (const auto &a : parseJson(r, file).toArray())
                line.append(valueFromJson(a));
            d->savedLines.append(line);
        });
    }
    return d;
}

void rollback(Store &store)
{
    if (!sqlite3_get_autocommit(store.db))
        sqlite3_exec(store.db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::shared_ptr<Data> readAll(Store &store, const QString &key)
{
    exec(store.db, "BEGIN", key + QLatin1Char('/') + kDataFile);
    std::shared_ptr<Data> d;
    try {
        d = readIn(store, key);
    } catch (...) {
        rollback(store);
        throw;
    }
    exec(store.db, "COMMIT", key + QLatin1Char('/') + kDataFile);
    return d;
}

// The store of the folder with its data current; raises when there is no
// infobase.
qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Another program's change is seen within this time: a look at the file
// per call would cost more than most calls.
constexpr qint64 kRecheckNs = 10'000'000;

Store &current(const QString &folder)
{
    const qint64 now = monotonicNs();
    LastStore &last = lastStore();
    if (last.store && last.store->data && now - last.store->checkedAt < kRecheckNs && last.folder == folder)
        return *last.store;
    const QString key = keyOf(folder);
    if (auto it = stores().constFind(key); it != stores().constEnd() && it.value()->data
        && now - it.value()->checkedAt < kRecheckNs) {
        last = {folder, it.value()};
        return *it.value();
    }
    last = {};
    const QString file = key + QLatin1Char('/') + kDataFile;
    struct stat st {};
    const bool present = ::stat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode);
    auto it = stores().find(key);
    // Replaced or removed by another program: what we hold is gone.
    if (it != stores().end() && (!present || it.value()->device != st.st_dev || it.value()->inode != st.st_ino)) {
        stores().erase(it);
        it = stores().end();
    }
    if (!present)
        throw Error(QStringLiteral("Информационная база не найдена: %1").arg(folder));
    if (it == stores().end())
        it = stores().insert(key, openStore(key));
    Store &store = *it.value();
    // Asking SQLite takes file locks; the stamp of the file answers most
    // calls. A file written within the last tick of the file system's clock
    // may change again without its stamp changing, so SQLite decides then.
    store.checkedAt = now;
    last = {folder, it.value()};
    if (store.data && store.stampTrusted && store.size == st.st_size && store.modified.tv_sec == st.st_mtim.tv_sec
        && store.modified.tv_nsec == st.st_mtim.tv_nsec)
        return store;
    const qint64 v = dataVersion(store);
    if (!store.data || v != store.dataVersion) {
        store.data = readAll(store, key);
        store.dataVersion = v;
    }
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    store.size = st.st_size;
    store.modified = st.st_mtim;
    // The tick is 10 ms at most (HZ=100); twice that is safe.
    store.stampTrusted = (qint64(wall.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 + (wall.tv_nsec - st.st_mtim.tv_nsec)
        > 20'000'000;
    return store;
}

void writeInfo(Store &store, const Data &d, const QString &file)
{
    run(store.db, "INSERT OR REPLACE INTO info(key, value) VALUES('configuration', ?)", {configurationName(d.configuration)}, file);
    run(store.db, "INSERT OR REPLACE INTO info(key, value) VALUES('metadata', ?)",
        {jsonText(QJsonArray::fromStringList(d.metadata))}, file);
    run(store.db, "INSERT OR REPLACE INTO info(key, value) VALUES('users', ?)", {jsonText(usersJson(d.users))}, file);
}

// The next id of an element or document, read inside the write transaction.
int nextId(Store &store, const QString &file)
{
    if (!store.nextId
        && sqlite3_prepare_v2(store.db,
                              "SELECT 1 + max(coalesce((SELECT max(id) FROM elements), 0), "
                              "coalesce((SELECT max(id) FROM documents), 0))",
                              -1, &store.nextId, nullptr)
            != SQLITE_OK)
        fail(store.db, file);
    sqlite3_stmt *st = store.nextId;
    const int rc = sqlite3_step(st);
    const int id = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
    sqlite3_reset(st);
    if (rc != SQLITE_ROW)
        fail(store.db, file);
    return id;
}

// Runs one change in a write transaction of the folder's file; `apply` then
// brings the loaded copy up to date, only once the commit went through. A
// commit of another process since our last look is read in first, under
// the write lock, so the copy misses nothing.
template <typename Fn, typename Apply>
void write(const QString &folder, Fn fn, Apply apply)
{
    QMutexLocker lock(&storeMutex);
    Store &store = current(folder);
    const QString key = keyOf(folder);
    const QString file = key + QLatin1Char('/') + kDataFile;
    exec(store.db, "BEGIN IMMEDIATE", file);
    try {
        const qint64 v = dataVersion(store);
        if (v != store.dataVersion) {
            store.data = readIn(store, key);
            store.dataVersion = v;
        }
        fn(store, file);
        exec(store.db, "COMMIT", file);
    } catch (...) {
        rollback(store);
        throw;
    }
    apply(*store.data);
    store.dataVersion = dataVersion(store);
    store.stampTrusted = false; // our own write moved the stamp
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
    return current(folder).data;
}

void create(const QString &folder, const Data &data)
{
    QMutexLocker lock(&storeMutex);
    const QString key = folderKey(folder);
    const QString file = key + QLatin1Char('/') + kDataFile;
    stores().remove(key);
    lastStore() = {};
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QString::fromLatin1(suffix));
    QDir().mkpath(key);
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK) {
            sqlite3_close(db);
            throw Error(QStringLiteral("Не удалось записать информационную базу %1").arg(key));
        }
        const bool ok = sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!ok)
            throw Error(QStringLiteral("Не удалось записать информационную базу %1").arg(key));
    }
    auto store = openStore(key);
    exec(store->db, "BEGIN", file);
    writeInfo(*store, data, file);
    exec(store->db, "COMMIT", file);
    store->data = std::make_shared<Data>(data);
    store->dataVersion = dataVersion(*store);
    stores().insert(key, store);
}

void storeInfo(const QString &folder, const Data &info)
{
    write(
        folder, [&](Store &store, const QString &file) { writeInfo(store, info, file); },
        [&](Data &d) {
            d.configuration = info.configuration;
            d.metadata = info.metadata;
            d.users = info.users;
        });
}

void storeElement(const QString &folder, ElementRec &element)
{
    int id = element.id;
    write(
        folder,
        [&](Store &store, const QString &file) {
            if (id == 0)
                id = nextId(store, file);
            run(store.db, "INSERT OR REPLACE INTO elements(id, record) VALUES(?, ?)", {qint64(id), elementRecord(element)},
                file);
        },
        [&](Data &d) {
            element.id = id;
            for (auto &e : d.elements) {
                if (e.id == id) {
                    e = element;
                    d.elementsChanged();
                    return;
                }
            }
            d.elements.append(element);
        });
}

void storeDocument(const QString &folder, Infobase::Document &document)
{
    int id = document.id;
    write(
        folder,
        [&](Store &store, const QString &file) {
            if (id == 0)
                id = nextId(store, file);
            run(store.db, "INSERT OR REPLACE INTO documents(id, record) VALUES(?, ?)",
                {qint64(id), documentRecord(document)}, file);
        },
        [&](Data &d) {
            document.id = id;
            if (Infobase::Document *stored = d.document(id))
                *stored = document;
            else
                d.documents.append(document);
        });
}

void storeBalance(const QString &folder, const BalanceRec &balance)
{
    write(
        folder,
        [&](Store &store, const QString &file) {
            run(store.db, "INSERT INTO balances(record) VALUES(?)", {balanceRecord(balance)}, file);
        },
        [&](Data &d) { d.balances.append(balance); });
}

void storeSavedLine(const QString &folder, const QVariantList &line)
{
    write(
        folder,
        [&](Store &store, const QString &file) {
            run(store.db, "INSERT INTO savedLines(record) VALUES(?)", {lineRecord(line)}, file);
        },
        [&](Data &d) { d.savedLines.append(line); });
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

namespace {

QString codeKey(const QString &catalog, const QString &code)
{
    return ole::foldedName(catalog) + QChar(0x1f) + code;
}

} // namespace

void Data::indexElements() const
{
    if (m_indexed == elements.size())
        return;
    m_byId.clear();
    m_byCode.clear();
    for (qsizetype k = 0; k < elements.size(); ++k) {
        const ElementRec &e = elements.at(k);
        // Of two elements with one id the first counts, as a walk finds it.
        if (!m_byId.contains(e.id))
            m_byId.insert(e.id, k);
        m_byCode[codeKey(e.catalog, attribute(e.attributes, QStringLiteral("Код")).toString().trimmed())].append(k);
    }
    m_indexed = elements.size();
}

const QList<qsizetype> *Data::elementsWithCode(const QString &catalog, const QString &code) const
{
    indexElements();
    auto it = m_byCode.constFind(codeKey(catalog, code.trimmed()));
    return it == m_byCode.constEnd() ? nullptr : &it.value();
}

const ElementRec *Data::element(int id) const
{
    if (id == 0)
        return nullptr;
    indexElements();
    auto it = m_byId.constFind(id);
    return it == m_byId.constEnd() ? nullptr : &elements.at(it.value());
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
    // The caller's spelling is nearly always the stored one.
    if (auto exact = map.find(name); exact != map.end()) {
        exact.value() = value;
        return;
    }
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            it.value() = value;
            return;
        }
    }
    map.insert(name, value);
}

QString Data::referenceCatalog(const QString &kind, const QString &attribute) const
{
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
    const QString k = d.kind(kind);
    if (k.isEmpty())
        throw Error(QStringLiteral("В конфигурации «%1» нет объекта %2").arg(configurationName(d.configuration), kind));
    return k;
}

void checkAttributes(const Data &d, const QString &kind, const QVariantMap &attributes, bool rows = false)
{
    const KindDef *def = kindDef(d.configuration, kind);
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        if (!def || !attributeDef(*def, it.key(), rows))
            throw Error(QStringLiteral("У объекта %1 нет реквизита %2").arg(kind, it.key()));
}

} // namespace

Infobase Infobase::create(const QString &folder, Configuration configuration)
{
    Data d;
    d.configuration = configuration;
    for (const auto &def : kindsOf(configuration))
        d.metadata.append(QString::fromUtf8(def.kind));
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
    Data info = *load(m_folder);
    bool known = false;
    for (auto &u : info.users) {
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
    auto d = load(m_folder);
    const BalanceRec b{declaredKind(*d, registerKind(reg)), goods, department, batch, remaining};
    storeBalance(m_folder, b);
}

QList<QVariantList> Infobase::savedLines() const
{
    return load(m_folder)->savedLines;
}

} // namespace onec
