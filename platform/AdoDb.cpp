/*
 * Gives an ADO-like access to SQLite workstation databases through Qt's SQL module and the SQLite
 * C API. Connection takes the file from a connection string's "Data Source", opens it, checks it
 * really is a database, registers the SQL functions CStr and velmo_fold, and remembers the device
 * and inode it opened, so reopenIfReplaced can tell a file renamed over the path. Query runs a
 * SELECT and keeps all its rows in memory, read by 1-based record number and by column name as
 * ole::Variant; Command runs one statement. Both go through cached raw statements when every
 * parameter is of a plainly bound kind, and through QSqlQuery otherwise. Each open installs a
 * short busy wait; a LockWait swaps in a longer one that runs the message loop, and restores the
 * short one when it ends.
 */
#include "AdoDb.h"

#include "Files.h"
#include "MessageLoop.h"
#include "Regional.h"
#include "Seams.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <sqlite3.h>
#include <sys/stat.h>

namespace ado {
namespace {

// Gives each Connection its own Qt connection name "ado-N"; only uniqueness is needed, so a
// relaxed increment suffices.
QAtomicInt connectionCounter;

// The stored form of a date, "yyyy-MM-dd" with " HH:mm:ss" (or "T") or
// without: digits only, and at most one line end after it.
bool parseStored(const char *s, size_t n, int parts[6], bool *hasTime)
{
    // Example: "yyyy-MM-dd" plus a line end is 11 bytes; dropping the '\n' leaves 10, the
    // date-only form.
    if (n > 0 && s[n - 1] == '\n')
        --n;
    // Exactly 10 or 19 bytes: any fraction of a second or time zone makes the length differ, and
    // the text is not a stored date.
    if (n != 10 && n != 19)
        return false;
    // Builds the decimal value of a fixed run of digits; a sign, a space or any other byte fails
    // the whole parse.
    const auto digits = [&](size_t at, size_t count, int *value) {
        *value = 0;
        for (size_t k = at; k < at + count; ++k) {
            if (s[k] < '0' || s[k] > '9')
                return false;
            *value = *value * 10 + (s[k] - '0');
        }
        return true;
    };
    if (!digits(0, 4, &parts[0]) || s[4] != '-' || !digits(5, 2, &parts[1]) || s[7] != '-' || !digits(8, 2, &parts[2]))
        return false;
    *hasTime = n == 19;
    // Time parts are zeroed, so a date-only text yields midnight.
    parts[3] = parts[4] = parts[5] = 0;
    // Ranges are not checked here: a month of 13 parses, and the callers reject it through isValid
    // on the QDate and QTime.
    if (*hasTime
        && ((s[10] != ' ' && s[10] != 'T') || !digits(11, 2, &parts[3]) || s[13] != ':' || !digits(14, 2, &parts[4])
            || s[16] != ':' || !digits(17, 2, &parts[5])))
        return false;
    return true;
}

bool parseStored(const char *s, size_t n, QDate *date, QTime *time)
{
    int parts[6];
    bool hasTime = false;
    if (!parseStored(s, n, parts, &hasTime))
        return false;
    *date = QDate(parts[0], parts[1], parts[2]);
    *time = hasTime ? QTime(parts[3], parts[4], parts[5]) : QTime(0, 0);
    return true;
}

// CStr's texts of one connection by the stored text: a statement asks for
// the same few dates on every row, and formatting one costs far more than
// finding it. Kept for the regional formats they were made with.
struct CStrCache {
    // The formats the cached texts were made with; a change of regional settings makes them stale.
    QString dateFormat;
    QString timeFormat;
    QHash<QByteArray, QByteArray> texts;
};

QByteArray cstrText(const char *stored)
{
    // A text that is not a valid stored date comes back unchanged, as its UTF-8.
    QString text = QString::fromUtf8(stored);
    QDate date;
    QTime time;
    const QByteArray utf8 = text.toUtf8();
    // Date and time apart: a QDateTime would look the time zone up per row.
    if (parseStored(utf8.constData(), size_t(utf8.size()), &date, &time) && date.isValid() && time.isValid())
        text = time == QTime(0, 0) ? regional::formatDate(date)
                                   : regional::formatDate(date) + QLatin1Char(' ') + regional::formatTime(time);
    return text.toUtf8();
}

// Jet's CStr for the values a workstation database holds.
void cstrFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    // A NULL argument, or a call with other than one argument, gives NULL.
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER: {
        const QByteArray text = QByteArray::number(sqlite3_value_int64(argv[0]));
        sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return;
    }
    case SQLITE_FLOAT: {
        // A float takes the text of an ole::Variant, so it reads the same as the same number
        // formatted elsewhere through toText.
        const QByteArray text = ole::Variant(sqlite3_value_double(argv[0])).toText().toUtf8();
        sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return;
    }
    default: break;
    }
    // Text and blobs are read as text; a null pointer for a non-NULL value means SQLite ran out of
    // memory, and is reported so.
    const char *stored = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    if (!stored) {
        sqlite3_result_error_nomem(context);
        return;
    }
    // The cache belongs to this connection's registration of CStr and is freed by its destructor
    // callback.
    auto *cache = static_cast<CStrCache *>(sqlite3_user_data(context));
    const RegionalSettings &settings = regional::current();
    if (cache->dateFormat != settings.shortDateFormat || cache->timeFormat != settings.longTimeFormat) {
        cache->texts.clear();
        cache->dateFormat = settings.shortDateFormat;
        cache->timeFormat = settings.longTimeFormat;
    }
    // The lookup key wraps SQLite's buffer without copying; the inserted key is copied, because
    // that buffer is valid only during this call.
    const QByteArray key = QByteArray::fromRawData(stored, qsizetype(std::strlen(stored)));
    auto it = cache->texts.constFind(key);
    if (it == cache->texts.constEnd()) {
        // Past 4096 texts the whole cache is dropped rather than trimmed; it refills with the
        // dates of the statements that follow.
        if (cache->texts.size() >= 4096)
            cache->texts.clear();
        it = cache->texts.insert(QByteArray(key.constData(), key.size()), cstrText(stored));
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, since a later call may clear this cache entry.
    sqlite3_result_text(context, it->constData(), int(it->size()), SQLITE_TRANSIENT);
}

// Case folding for every script, as Jet compares text.
QByteArray foldBytes(const char *text, int size)
{
    // Called once per row of a look-up: plain ASCII, most codes and barcodes,
    // folds byte by byte without a trip through QString.
    if (std::all_of(text, text + size, [](char c) { return uchar(c) < 0x80; })) {
        // Only A to Z change; for an all-ASCII text this equals full Unicode case folding.
        QByteArray folded(text, size);
        for (char &c : folded) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return folded;
    }
    // Other scripts fold through QString, e.g. Cyrillic upper case letters become lower case.
    return QString::fromUtf8(text, size).toCaseFolded().toUtf8();
}

void foldFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    // The size is read after sqlite3_value_text, so that it is the size of the UTF-8 form just
    // fetched.
    const QByteArray folded = foldBytes(text, sqlite3_value_bytes(argv[0]));
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// The default wait lasts 2000 ms in all; kLockPause is the step of a LockWait.
constexpr int kDefaultLockWait = 2000;
constexpr int kLockPause = 20;

// The wait every statement gets, without messages: SQLite's own busy timeout
// with its pauses, but its end measured on the tick count. The pauses are
// real, not the sleep seam's: a test that skips sleeps must still give the
// cashier program the moment its commit takes.
int defaultBusyHandler(void *, int count)
{
    // The pause grows with the retry count; from the last entry on it stays 100 ms. Example: retry
    // 3 waits 10 ms, retry 20 waits 100 ms.
    static constexpr int pauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    // Set on a wait's first call (count 0), so each new lock wait measures its own 2000 ms.
    thread_local qint64 started = 0; // the handler never nests: it runs no messages
    const qint64 now = seams::tickCount();
    if (count == 0)
        started = now;
    // Example: 1990 ms after the start, 10 ms are left, and the pause is cut to those 10 ms.
    const qint64 left = kDefaultLockWait - (now - started);
    // Returning 0 makes SQLite give up and report SQLITE_BUSY.
    if (left <= 0)
        return 0;
    const int pause = pauses[std::min<int>(count, int(std::size(pauses)) - 1)];
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(pause, left)));
    return 1;
}

// A long lock wait: pauses of kLockPause ms, the message loop running after
// each, until the budget (milliseconds) is spent.
int responsiveBusyHandler(void *data, int count)
{
    const auto *budget = static_cast<const LockWait::Budget *>(data);
    // Checked before pausing: with a budget of 1000 ms, counts 0 to 49 pause (50 × 20 = 1000 is
    // not over it), and count 50 stops the wait.
    if ((count + 1) * kLockPause > budget->milliseconds || (budget->stop && budget->stop()))
        return 0;
    seams::sleep(kLockPause);
    // The message loop runs between retries; the stop test is asked again after it, because a
    // close taken there must end the wait at once.
    processMessages();
    return budget->stop && budget->stop() ? 0 : 1;
}

// The driver hands the raw sqlite3 pointer only under that type name; any other driver gives
// nullptr, and the callers take the Qt path.
sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.data());
    return nullptr;
}

// QSqlQuery binds positional parameters from 0, in list order.
void bindAll(QSqlQuery &q, const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
}

// SQLITE_BUSY, SQLITE_LOCKED: another program holds the database.
bool isBusy(const QSqlError &e)
{
    return e.nativeErrorCode() == QLatin1String("5") || e.nativeErrorCode() == QLatin1String("6");
}

// With a source, the message names the database file; without one, it names none.
QString busyText(const QString &source = {})
{
    return (source.isEmpty() ? QStringLiteral("База данных") : QStringLiteral("База данных %1").arg(source))
        + QStringLiteral(" занята другой программой, повторите позже.");
}

// The database's own error text is preferred; Qt's text stands in only when the driver gives none.
QString describe(const QSqlError &e)
{
    if (isBusy(e))
        return busyText();
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.text();
    return text;
}

// False when the path cannot be stat'ed, e.g. it is missing; the device and inode are then left as
// they were.
bool fileIdentity(const QString &path, quint64 *device, quint64 *inode)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
}

} // namespace

// The same folding as the SQL function velmo_fold, so keys folded in C++ compare equal to those
// folded in a statement.
QByteArray foldUtf8(QByteArrayView utf8)
{
    return foldBytes(utf8.data(), int(utf8.size()));
}

// Writes the 19-character form that parseStored reads back.
QString dateTimeToDb(const QDateTime &value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Any other form, or an impossible date or time, gives a null QDateTime.
QDateTime dateTimeFromDb(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QDate date;
    QTime time;
    if (!parseStored(utf8.constData(), size_t(utf8.size()), &date, &time) || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QString foldText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return QString::fromUtf8(foldBytes(utf8.constData(), int(utf8.size())));
}

Connection::Connection()
    : m_name(QStringLiteral("ado-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

// The last QSqlDatabase copy is dropped before removeDatabase, since Qt keeps a connection in use
// while a copy of it exists.
Connection::~Connection()
{
    close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

// The string changes only while the connection is closed; PointConnection closes before it sets
// one.
void Connection::setConnectionString(const QString &text)
{
    if (m_open)
        throw DbError(QStringLiteral("Operation is not allowed when the object is open"));
    m_connectionString = text;
}

// Keys are trimmed and compared without case; values are not trimmed; the first matching key wins,
// and a missing one gives the empty text. Example: `Provider=X;Data Source="a;b.db"` gives
// "a;b.db" for "data source".
QString Connection::element(const QString &connectionText, const QString &name)
{
    // name=value;name=value, a value possibly in double quotes with doubled
    // inner quotes.
    int i = 0;
    const int n = connectionText.size();
    while (i < n) {
        const int eq = connectionText.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const QString key = connectionText.mid(i, eq - i).trimmed();
        int j = eq + 1;
        QString value;
        if (j < n && connectionText.at(j) == QLatin1Char('"')) {
            ++j;
            while (j < n) {
                if (connectionText.at(j) == QLatin1Char('"')) {
                    // A doubled quote inside a quoted value stands for one quote character.
                    if (j + 1 < n && connectionText.at(j + 1) == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += connectionText.at(j++);
            }
            // Anything between the closing quote and the next ';' is skipped.
            const int semi = connectionText.indexOf(QLatin1Char(';'), j);
            j = semi < 0 ? n : semi;
        } else {
            const int semi = connectionText.indexOf(QLatin1Char(';'), j);
            const int end = semi < 0 ? n : semi;
            value = connectionText.mid(j, end - j);
            j = end;
        }
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
        i = j + 1;
    }
    return {};
}

void Connection::open()
{
    // Already open: the connection string is not read again.
    if (m_open)
        return;
    QString refusal;
    // The data source is turned into a local path; a path this system refuses to reach is thrown
    // with its own refusal text.
    const QString source = files::nativePath(element(m_connectionString, QStringLiteral("Data Source")), &refusal);
    if (!refusal.isEmpty())
        throw DbError(refusal);
    // A missing path or a folder gives the same message as an absent file.
    if (source.isEmpty() || !QFileInfo(source).isFile())
        throw DbError(QStringLiteral("Could not find file '%1'.").arg(source));
    // The identity is that of the file opened: one renamed over the path
    // while it was being opened makes the open start again.
    for (int attempt = 0;; ++attempt) {
        quint64 device = 0, inode = 0;
        const bool before = fileIdentity(source, &device, &inode);
        openOnce(source);
        quint64 deviceAfter = 0, inodeAfter = 0;
        // The identity is kept when it is the same before and after the open; on the third attempt
        // it is kept whatever it is, so at most three opens are made.
        if ((before && fileIdentity(source, &deviceAfter, &inodeAfter) && device == deviceAfter && inode == inodeAfter)
            || attempt == 2) {
            m_device = device;
            m_inode = inode;
            break;
        }
        // Closed before the next attempt, so that openOnce starts from a closed handle.
        close();
    }
    m_source = source;
    // Counts every completed open.
    ++m_generation;
}

void Connection::openOnce(const QString &source)
{
    // A reopen reuses the Qt connection already registered under m_name; false keeps database()
    // from opening it here.
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                      : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(source);
    if (!db.open())
        throw DbError(QStringLiteral("Cannot open database '%1': %2").arg(source, describe(db.lastError())));
    // The busy handler belongs to the handle, so every open has to install it again.
    if (sqlite3 *opened = handleOf(db))
        sqlite3_busy_handler(opened, defaultBusyHandler, nullptr);
    // SQLite reads the file lazily, so an open succeeds even on a file that is no database; this
    // probe makes it read the file, and a busy file or a foreign format shows up here.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        const QSqlError error = probe.lastError();
        // The probe is finished and the database closed before throwing, so that nothing keeps the
        // file open.
        probe.finish();
        db.close();
        if (isBusy(error))
            throw DbError(busyText(source));
        throw DbError(QStringLiteral("Unrecognized database format '%1': %2").arg(source, describe(error)));
    }
    probe.finish();
    sqlite3 *h = handleOf(db);
    // CStr gets a fresh cache per handle, freed by the callback when the handle closes; velmo_fold
    // is deterministic, so SQLite may use it in index expressions.
    if (!h
        || sqlite3_create_function_v2(h, "CStr", 1, SQLITE_UTF8, new CStrCache, cstrFunction, nullptr, nullptr,
                                      [](void *cache) { delete static_cast<CStrCache *>(cache); })
            != SQLITE_OK
        || sqlite3_create_function_v2(h, "velmo_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction,
                                      nullptr, nullptr, nullptr)
            != SQLITE_OK) {
        db.close();
        throw DbError(QStringLiteral("Cannot open database '%1': the connection takes no functions").arg(source));
    }
    // The state is set only after every step succeeded: a throw above leaves the connection
    // closed.
    m_db = db;
    m_handle = h;
    m_open = true;
}

bool Connection::reopenIfReplaced()
{
    // A closed connection, or one inside a transaction, is not touched: reopening would drop the
    // open transaction.
    if (!m_open || inTransaction())
        return false;
    quint64 device = 0, inode = 0;
    if (!fileIdentity(m_source, &device, &inode)) {
        // A path that is gone closes the connection before throwing, so no one goes on using the
        // old file.
        close();
        throw DbError(QStringLiteral("Could not find file '%1'.").arg(m_source));
    }
    // The same device and inode: the open file is still the one at the path.
    if (device == m_device && inode == m_inode)
        return false;
    close();
    open();
    return true;
}

sqlite3 *Connection::handle() const
{
    return m_handle;
}

void Connection::close()
{
    if (!m_open)
        return;
    // The raw statements are finalized before Qt closes the handle, so none of them outlives it.
    finalizePrepared();
    m_handle = nullptr;
    m_db.close();
    m_open = false;
}

bool Connection::connected() const
{
    return m_open;
}

QSqlDatabase Connection::database() const
{
    // Throws on a closed connection; other methods call it only for that check.
    if (!m_open)
        throw DbError(QStringLiteral("Operation is not allowed when the object is closed"));
    return m_db;
}

qint64 Connection::dataVersion() const
{
    sqlite3 *h = m_open ? handleOf(database()) : nullptr;
    sqlite3_stmt *st = nullptr;
    if (!h || sqlite3_prepare_v2(h, "PRAGMA data_version", -1, &st, nullptr) != SQLITE_OK)
        return -1;
    const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
}

namespace {

// The values a parameter takes, as Qt's SQLite driver binds them; false for
// a kind it binds otherwise.
bool bindPlain(sqlite3_stmt *st, int index, const QVariant &v)
{
    // An invalid or null value binds SQL NULL.
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(st, index) == SQLITE_OK;
    switch (v.typeId()) {
    case QMetaType::Bool:
    // A bool binds as the integer 0 or 1.
    case QMetaType::Int: return sqlite3_bind_int(st, index, v.toInt()) == SQLITE_OK;
    case QMetaType::UInt:
    // An unsigned int binds as 64-bit, so values above INT_MAX keep their value.
    case QMetaType::LongLong: return sqlite3_bind_int64(st, index, v.toLongLong()) == SQLITE_OK;
    case QMetaType::Double: return sqlite3_bind_double(st, index, v.toDouble()) == SQLITE_OK;
    case QMetaType::QString: {
        const QString &text = *static_cast<const QString *>(v.constData());
        // A null QString binds NULL, an empty non-null one binds the empty text.
        if (text.isNull())
            return sqlite3_bind_null(st, index) == SQLITE_OK;
        // The length is in bytes: two per QChar. SQLITE_TRANSIENT copies the text, since the
        // QVariant may go away before the step.
        return sqlite3_bind_text16(st, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT)
            == SQLITE_OK;
    }
    // Other kinds are not bound here; bindsPlainly keeps them off this path unless they are null,
    // and those return at the top.
    default: return false;
    }
}

QString errorText(sqlite3 *h, int rc)
{
    // Extended codes are reduced to their primary code, so every busy or locked variant gets the
    // busy message.
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return busyText();
    return QString::fromUtf8(sqlite3_errmsg(h));
}

// Whether every parameter is of a kind bindPlain binds.
bool bindsPlainly(const QVariantList &parameters)
{
    return std::all_of(parameters.begin(), parameters.end(), [](const QVariant &v) {
        switch (v.typeId()) {
        // An invalid QVariant counts as plain: bindPlain binds it as NULL.
        case QMetaType::UnknownType:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QString: return true;
        // A null value of any other type passes too, since it binds as NULL.
        default: return v.isNull();
        }
    });
}

sqlite3_stmt *prepareOn(sqlite3 *h, const QString &sql)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &st, nullptr);
    if (rc != SQLITE_OK) {
        // Finalizing is harmless on a null statement, and frees one that failed part way.
        sqlite3_finalize(st);
        throw DbError(errorText(h, rc));
    }
    return st;
}

} // namespace

void Connection::finalizeRunStatements()
{
    // Only run()'s statements go; those owned by queries stay prepared.
    for (sqlite3_stmt *st : std::as_const(m_prepared))
        sqlite3_finalize(st);
    m_prepared.clear();
}

void Connection::finalizePrepared()
{
    finalizeRunStatements();
    for (const OwnedStatement &owned : std::as_const(m_owned))
        sqlite3_finalize(owned.statement);
    m_owned.clear();
}

sqlite3_stmt *Connection::statementOf(const void *owner, const QString &sql)
{
    if (!m_open || !m_handle)
        database(); // raises
    auto it = m_owned.find(owner);
    // One statement per owner, prepared again only when that owner's SQL text changes; the old one
    // is finalized then.
    if (it != m_owned.end() && it->sql == sql)
        return it->statement;
    sqlite3_stmt *st = prepareOn(m_handle, sql);
    if (it != m_owned.end()) {
        sqlite3_finalize(it->statement);
        *it = {sql, st};
    } else {
        m_owned.insert(owner, {sql, st});
    }
    return st;
}

void Connection::releaseStatement(const void *owner)
{
    if (auto it = m_owned.find(owner); it != m_owned.end()) {
        sqlite3_finalize(it->statement);
        m_owned.erase(it);
    }
}

int Connection::run(const QString &sql, const QVariantList &parameters)
{
    sqlite3 *h = m_handle;
    if (!m_open)
        database(); // raises
    // No raw handle, or a parameter of another kind: the statement goes through QSqlQuery,
    // prepared anew each time.
    if (!h || !bindsPlainly(parameters)) {
        // Other kinds of values bind as Qt binds them.
        QSqlQuery q(database());
        if (!q.prepare(sql))
            throw DbError(describe(q.lastError()));
        bindAll(q, parameters);
        if (!q.exec())
            throw DbError(describe(q.lastError()));
        return q.numRowsAffected();
    }
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        // At 64 cached texts the whole cache is finalized, and the statements fill it again.
        if (m_prepared.size() >= 64)
            finalizeRunStatements(); // the queries' own statements stay
        it = m_prepared.insert(sql, prepareOn(h, sql));
    }
    sqlite3_stmt *st = it.value();
    // Reset and cleared, so a value bound by an earlier run cannot carry over: a placeholder
    // without a parameter binds NULL.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (int i = 0; i < parameters.size(); ++i)
        bindPlain(st, i + 1, parameters.at(i));
    int rc = sqlite3_step(st);
    // Rows of a statement that returns them are stepped through and dropped.
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(st);
    // The error text is taken before the reset.
    const QString error = rc == SQLITE_DONE ? QString() : errorText(h, rc);
    // Reset, so that the statement holds nothing open between runs.
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        throw DbError(error);
    // The count of rows the statement changed, from SQLite.
    return sqlite3_changes(h);
}

bool Connection::inTransaction() const
{
    // Autocommit is off only between a BEGIN and its end.
    return m_handle && sqlite3_get_autocommit(m_handle) == 0;
}

LockWait::LockWait(Connection &connection, int milliseconds, std::function<bool()> stop)
    : m_connection(connection)
{
    // The budget is a member, passed by address: it has to live as long as the handler, and the
    // destructor takes the handler out again.
    if (sqlite3 *h = handleOf(connection.database())) {
        m_budget = {milliseconds, std::move(stop)};
        sqlite3_busy_handler(h, responsiveBusyHandler, &m_budget);
    }
}

LockWait::~LockWait()
{
    // A closed connection has no handler to restore; a later open installs the default one anyway.
    if (!m_connection.connected())
        return;
    if (sqlite3 *h = handleOf(m_connection.database()))
        sqlite3_busy_handler(h, defaultBusyHandler, nullptr);
}

Query::Query(Connection &connection)
    : m_connection(connection)
{
}

void Query::setSql(const QString &sql)
{
    // Earlier parameters are dropped with the SQL: call setSql, then addParameter, then open.
    close();
    m_sql = sql;
    m_parameters.clear();
}

void Query::addParameter(const QVariant &value)
{
    m_parameters.append(value);
}

bool isDateColumn(sqlite3_stmt *statement, int column)
{
    const char *decl = sqlite3_column_decltype(statement, column);
    const QByteArray d = QByteArray(decl ? decl : "").toUpper();
    // A declared type with DATE or TIME, e.g. DATETIME or TIMESTAMP, makes a date column; an
    // expression has no declared type, so CStr(x) stays text.
    return d.contains("DATE") || d.contains("TIME");
}

Query::~Query()
{
    // The statement prepared for this query is finalized with it.
    m_connection.releaseStatement(this);
}

void Query::open()
{
    // Every open reads the full result into memory and stands on record 1.
    close();
    sqlite3 *h = m_connection.connected() ? m_connection.handle() : nullptr;
    if (!h || !bindsPlainly(m_parameters)) {
        openThroughQt();
        return;
    }
    // A query opened again with the same SQL reuses its prepared statement.
    sqlite3_stmt *st = m_connection.statementOf(this, m_sql);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // Reset however it ends, so that the statement holds nothing open.
    const auto done = qScopeGuard([st] { sqlite3_reset(st); });
    for (int i = 0; i < m_parameters.size(); ++i)
        bindPlain(st, i + 1, m_parameters.at(i));
    const int count = sqlite3_column_count(st);
    for (int i = 0; i < count; ++i) {
        // Without the quotes of a quoted name, as the driver names columns.
        const auto *name = static_cast<const QChar *>(sqlite3_column_name16(st, i));
        // Quotes are removed from a quoted name, as the driver names the column.
        m_columns << QString(name).remove(QLatin1Char('"'));
        m_dateColumns << isDateColumn(st, i);
    }
    int rc = sqlite3_step(st);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        QVariantList row;
        row.reserve(count);
        for (int i = 0; i < count; ++i)
            row.append(columnValue(st, i));
        m_rows.append(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        // The error text is taken first; close then drops the rows read so far.
        const QString error = errorText(h, rc);
        close();
        throw DbError(error);
    }
    m_recNo = 0;
    m_active = true;
}

void Query::openThroughQt()
{
    QSqlQuery q(m_connection.database());
    // Forward only, since each row is copied once.
    q.setForwardOnly(true);
    if (!q.prepare(m_sql))
        throw DbError(describe(q.lastError()));
    bindAll(q, m_parameters);
    if (!q.exec())
        throw DbError(describe(q.lastError()));
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        m_columns << rec.fieldName(i);
    // Date columns by their declared type, which only the C API tells.
    m_dateColumns = QList<bool>(rec.count(), false);
    // A second prepare only to read the declared types; if it fails, every column stays a non-date
    // one.
    if (sqlite3 *h = handleOf(m_connection.database())) {
        sqlite3_stmt *st = nullptr;
        const QByteArray utf8 = m_sql.toUtf8();
        if (sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &st, nullptr) == SQLITE_OK && st) {
            for (int i = 0; i < rec.count() && i < sqlite3_column_count(st); ++i)
                m_dateColumns[i] = isDateColumn(st, i);
        }
        sqlite3_finalize(st);
    }
    while (q.next()) {
        QVariantList row;
        row.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            row.append(q.value(i));
        m_rows.append(row);
    }
    // An error during next() is seen only through lastError, after the loop.
    if (q.lastError().isValid()) {
        const QString error = describe(q.lastError());
        close();
        throw DbError(error);
    }
    m_recNo = 0;
    m_active = true;
}

void Query::close()
{
    // Clears only the rows in memory; the owned statement stays prepared for the next open.
    m_columns.clear();
    m_dateColumns.clear();
    m_rows.clear();
    m_recNo = 0;
    m_active = false;
}

void Query::moveTo(int recNo)
{
    // 1-based: records 1 to the row count. A record outside them throws ADO's end-of-set message.
    if (recNo < 1 || recNo > m_rows.size())
        throw DbError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."));
    m_recNo = recNo - 1;
}

int Query::columnIndex(const QString &name) const
{
    // Most names are asked for as the statement spells them.
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i) == name)
            return i;
    // Then case-insensitively; the first match wins.
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    // "kl.cod" names the column cod.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Example: "kl.cod" finds no column by its whole name and tries "cod".
    if (dot >= 0)
        return columnIndex(name.mid(dot + 1));
    throw DbError(QStringLiteral("Field '%1' not found").arg(name));
}

QVariant Query::value(const QString &name) const
{
    // The current record is checked before the name, unlike field.
    if (!m_active || eof())
        throw DbError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."));
    return m_rows.at(m_recNo).at(columnIndex(name));
}

void Query::openRows(const Query &source, const QList<int> &rows, int columns)
{
    // Makes this query a view of chosen rows of source, with 0-based row indexes into source, and
    // the first `columns` names.
    close();
    m_sql = source.m_sql;
    m_columns = source.m_columns.mid(0, columns);
    m_dateColumns = source.m_dateColumns.mid(0, columns);
    // The columns past `columns` stay in the shared rows, out of reach of
    // every look-up by name.
    m_rows.reserve(rows.size());
    for (const int r : rows)
        m_rows.append(source.m_rows.at(r));
    m_recNo = 0;
    m_active = true;
}

ole::Variant Query::field(const QString &name) const
{
    // The name is checked first, so an unknown field throws even without a current record.
    const int column = columnIndex(name);
    if (!m_active || eof())
        throw DbError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."));
    return fieldValue(m_rows.at(m_recNo).at(column), m_dateColumns.value(column));
}

QVariant columnValue(sqlite3_stmt *st, int column)
{
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(st, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, column));
    // NULL comes as a null QString QVariant, as Qt's driver gives it.
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, column)),
                                   sqlite3_column_bytes(st, column)));
    default: {
        // Plain ASCII, most codes and dates, reads the same either way;
        // anything else through SQLite's own UTF-16, as the driver reads it.
        const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        const int size = sqlite3_column_bytes(st, column);
        // A NUL byte also sends the text to the UTF-16 path; Latin-1 reading of pure ASCII equals
        // UTF-8.
        if (utf8 && std::all_of(utf8, utf8 + size, [](char c) { return c != 0 && uchar(c) < 0x80; }))
            return QVariant(QString::fromLatin1(utf8, size));
        const auto *text = static_cast<const QChar *>(sqlite3_column_text16(st, column));
        // The byte count halved is the number of QChars.
        return QVariant(QString(text, sqlite3_column_bytes16(st, column) / qsizetype(sizeof(QChar))));
    }
    }
}

ole::Variant fieldValue(const QVariant &v, bool dateColumn)
{
    if (v.isNull())
        return ole::Variant::null();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Every integer kind comes out as a 64-bit integer.
        return ole::Variant(v.toLongLong());
    case QMetaType::Double:
        return ole::Variant(v.toDouble());
    case QMetaType::Bool:
        return ole::Variant(v.toBool());
    default: break;
    }
    const QString text = v.toString();
    // Only text in a date column is parsed: "yyyy-MM-dd HH:mm:ss" in a DATETIME column becomes a
    // date, while the same text in a TEXT column, or an unparsable text, stays a string.
    if (dateColumn) {
        const QDateTime dt = dateTimeFromDb(text);
        if (dt.isValid())
            return ole::Variant::date(dt);
    }
    return ole::Variant(text);
}

Command::Command(Connection &connection)
    : m_connection(connection)
{
}

void Command::setText(const QString &sql)
{
    m_sql = sql;
    // A new text drops the parameters added before it.
    m_parameters.clear();
}

void Command::addParameter(const QVariant &value)
{
    m_parameters.append(value);
}

int Command::execute()
{
    // Returns the number of changed rows; any failure comes as DbError.
    return m_connection.run(m_sql, m_parameters);
}

} // namespace ado
