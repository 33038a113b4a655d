// The file of an infobase: an SQLite database, kept open once per folder in
// this process, and its loaded copy.
#include "InfobaseData.h"

#include "InfobaseJson.h"

#include "Configurations.h"
#include "Error.h"
#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <sqlite3.h>
#include <unordered_map>
#include <sys/stat.h>
#include <time.h>

namespace onec::detail {

namespace {

const QString kDataFile = QStringLiteral("infobase.db");

QString dataFile(const QString &folder)
{
    return folderKey(folder) + QLatin1Char('/') + kDataFile;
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
    // The writes' statements, each prepared at its first use: an upload
    // writes a document per date, and parsing its statements each time cost
    // as much as running them.
    std::unordered_map<const char *, sqlite3_stmt *> statements; // by the literal's address

    ~Store()
    {
        for (const auto &[sql, st] : statements)
            sqlite3_finalize(st);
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

sqlite3_stmt *prepared(Store &store, const char *sql, const QString &file)
{
    sqlite3_stmt *&st = store.statements[sql];
    if (!st && sqlite3_prepare_v2(store.db, sql, -1, &st, nullptr) != SQLITE_OK)
        fail(store.db, file);
    return st;
}

// Runs one statement with text, integer or blob arguments.
void run(Store &store, const char *sql, const QList<QVariant> &args, const QString &file)
{
    sqlite3_stmt *st = prepared(store, sql, file);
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
    sqlite3_reset(st);
    sqlite3_clear_bindings(st); // the texts bound go with keep
    if (rc != SQLITE_DONE)
        fail(store.db, file);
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

// The coarse clock, read per call: a tick of it late costs nothing here.
qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Another program's change is seen within this time (and a tick of the
// coarse clock): a look at the file per call would cost more than most
// calls.
constexpr qint64 kRecheckNs = 10'000'000;

// The store of the folder with its data current; raises when there is no
// infobase.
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
    run(store, "INSERT OR REPLACE INTO info(key, value) VALUES('configuration', ?)", {configurationName(d.configuration)}, file);
    run(store, "INSERT OR REPLACE INTO info(key, value) VALUES('metadata', ?)",
        {jsonText(QJsonArray::fromStringList(d.metadata))}, file);
    run(store, "INSERT OR REPLACE INTO info(key, value) VALUES('users', ?)", {jsonText(usersJson(d.users))}, file);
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
    run(store, "BEGIN IMMEDIATE", {}, file);
    try {
        const qint64 v = dataVersion(store);
        if (v != store.dataVersion) {
            store.data = readIn(store, key);
            store.dataVersion = v;
        }
        fn(store, file);
        run(store, "COMMIT", {}, file);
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
            run(store, "INSERT OR REPLACE INTO elements(id, record) VALUES(?, ?)", {qint64(id), elementRecord(element)},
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
            run(store, "INSERT OR REPLACE INTO documents(id, record) VALUES(?, ?)",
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
            run(store, "INSERT INTO balances(record) VALUES(?)", {balanceRecord(balance)}, file);
        },
        [&](Data &d) { d.balances.append(balance); });
}

void storeSavedLine(const QString &folder, const QVariantList &line)
{
    write(
        folder,
        [&](Store &store, const QString &file) {
            run(store, "INSERT INTO savedLines(record) VALUES(?)", {lineRecord(line)}, file);
        },
        [&](Data &d) { d.savedLines.append(line); });
}

} // namespace onec::detail
