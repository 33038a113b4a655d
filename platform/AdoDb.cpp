#include "AdoDb.h"

#include "Files.h"
#include "Regional.h"
#include "Seams.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <sqlite3.h>

namespace ado {
namespace {

QAtomicInt connectionCounter;

const QRegularExpression &dateTimePattern()
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{2}):(\\d{2}):(\\d{2}))?$"));
    return re;
}

// Jet's CStr for the values a workstation database holds.
void cstrFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    QString text;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
        text = QString::number(sqlite3_value_int64(argv[0]));
        break;
    case SQLITE_FLOAT:
        text = ole::Variant(sqlite3_value_double(argv[0])).toText();
        break;
    default: {
        text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
        // Date and time apart: a QDateTime would look the time zone up per row.
        const auto m = dateTimePattern().match(text);
        if (!m.hasMatch())
            break;
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QTime time = m.lastCapturedIndex() >= 6
            ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt())
            : QTime(0, 0);
        if (date.isValid() && time.isValid())
            text = time == QTime(0, 0) ? regional::formatDate(date)
                                       : regional::formatDate(date) + QLatin1Char(' ') + regional::formatTime(time);
        break;
    }
    }
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Case folding for every script, as Jet compares text.
void foldFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    // Called once per row of a look-up: plain ASCII, most codes and barcodes,
    // folds byte by byte without a trip through QString.
    if (std::all_of(text, text + size, [](char c) { return uchar(c) < 0x80; })) {
        QByteArray folded(text, size);
        for (char &c : folded) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        sqlite3_result_text(context, folded.constData(), size, SQLITE_TRANSIENT);
        return;
    }
    const QByteArray folded = QString::fromUtf8(text, size).toCaseFolded().toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

constexpr int kDefaultLockWait = 2000;
constexpr int kLockPause = 20;

// A long lock wait: pauses of kLockPause ms, the message loop running after
// each, until the budget (milliseconds) is spent.
int responsiveBusyHandler(void *data, int count)
{
    const auto *budget = static_cast<const LockWait::Budget *>(data);
    if ((count + 1) * kLockPause > budget->milliseconds || (budget->stop && budget->stop()))
        return 0;
    seams::sleep(kLockPause);
    QCoreApplication::processEvents();
    return budget->stop && budget->stop() ? 0 : 1;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.data());
    return nullptr;
}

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

QString busyText(const QString &source = {})
{
    return (source.isEmpty() ? QStringLiteral("The database") : QStringLiteral("The database '%1'").arg(source))
        + QStringLiteral(" is busy: another program keeps it locked. Try again later.");
}

QString describe(const QSqlError &e)
{
    if (isBusy(e))
        return busyText();
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.text();
    return text;
}

} // namespace

QString dateTimeToDb(const QDateTime &value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime dateTimeFromDb(const QString &text)
{
    const auto m = dateTimePattern().match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QTime time(0, 0);
    if (m.lastCapturedIndex() >= 6)
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

Connection::Connection()
    : m_name(QStringLiteral("ado-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

Connection::~Connection()
{
    close();
    QSqlDatabase::removeDatabase(m_name);
}

void Connection::setConnectionString(const QString &text)
{
    if (m_open)
        throw DbError(QStringLiteral("Operation is not allowed when the object is open"));
    m_connectionString = text;
}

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
    if (m_open)
        return;
    const QString source = files::nativePath(element(m_connectionString, QStringLiteral("Data Source")));
    if (source.isEmpty() || !QFileInfo(source).isFile())
        throw DbError(QStringLiteral("Could not find file '%1'.").arg(source));
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                      : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(source);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kDefaultLockWait));
    if (!db.open())
        throw DbError(QStringLiteral("Cannot open database '%1': %2").arg(source, describe(db.lastError())));
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        const QSqlError error = probe.lastError();
        probe.finish();
        db.close();
        if (isBusy(error))
            throw DbError(busyText(source));
        throw DbError(QStringLiteral("Unrecognized database format '%1': %2").arg(source, describe(error)));
    }
    probe.finish();
    sqlite3 *h = handleOf(db);
    if (!h || sqlite3_create_function_v2(h, "CStr", 1, SQLITE_UTF8, nullptr, cstrFunction, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_create_function_v2(h, "velmo_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction,
                                      nullptr, nullptr, nullptr)
            != SQLITE_OK) {
        db.close();
        throw DbError(QStringLiteral("Cannot open database '%1': the connection takes no functions").arg(source));
    }
    m_open = true;
}

void Connection::close()
{
    if (!m_open)
        return;
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::database(m_name, false).close();
    m_open = false;
}

bool Connection::connected() const
{
    return m_open;
}

QSqlDatabase Connection::database() const
{
    if (!m_open)
        throw DbError(QStringLiteral("Operation is not allowed when the object is closed"));
    return QSqlDatabase::database(m_name, false);
}

bool Connection::inTransaction() const
{
    sqlite3 *h = m_open ? handleOf(database()) : nullptr;
    return h && sqlite3_get_autocommit(h) == 0;
}

LockWait::LockWait(Connection &connection, int milliseconds, std::function<bool()> stop)
    : m_connection(connection)
{
    if (sqlite3 *h = handleOf(connection.database())) {
        m_budget = {milliseconds, std::move(stop)};
        sqlite3_busy_handler(h, responsiveBusyHandler, &m_budget);
    }
}

LockWait::~LockWait()
{
    if (!m_connection.connected())
        return;
    if (sqlite3 *h = handleOf(m_connection.database()))
        sqlite3_busy_timeout(h, kDefaultLockWait);
}

Query::Query(Connection &connection)
    : m_connection(connection)
{
}

void Query::setSql(const QString &sql)
{
    close();
    m_sql = sql;
    m_parameters.clear();
}

void Query::addParameter(const QVariant &value)
{
    m_parameters.append(value);
}

void Query::open()
{
    close();
    QSqlDatabase db = m_connection.database();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(m_sql))
        throw DbError(describe(q.lastError()));
    bindAll(q, m_parameters);
    if (!q.exec())
        throw DbError(describe(q.lastError()));
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        m_columns << rec.fieldName(i);
    m_dateColumns = QList<bool>(rec.count(), false);
    if (sqlite3 *h = handleOf(db)) {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray utf8 = m_sql.toUtf8();
        if (sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &stmt, nullptr) == SQLITE_OK && stmt) {
            for (int i = 0; i < rec.count() && i < sqlite3_column_count(stmt); ++i) {
                const char *decl = sqlite3_column_decltype(stmt, i);
                const QByteArray d = QByteArray(decl ? decl : "").toUpper();
                m_dateColumns[i] = d.contains("DATE") || d.contains("TIME");
            }
        }
        sqlite3_finalize(stmt);
    }
    while (q.next()) {
        QVariantList row;
        row.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            row.append(q.value(i));
        m_rows.append(row);
    }
    if (q.lastError().isValid())
        throw DbError(describe(q.lastError()));
    m_recNo = 0;
    m_active = true;
}

void Query::close()
{
    m_columns.clear();
    m_dateColumns.clear();
    m_rows.clear();
    m_recNo = 0;
    m_active = false;
}

void Query::moveTo(int recNo)
{
    if (recNo < 1 || recNo > m_rows.size())
        throw DbError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."));
    m_recNo = recNo - 1;
}

int Query::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    // "kl.cod" names the column cod.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        return columnIndex(name.mid(dot + 1));
    throw DbError(QStringLiteral("Field '%1' not found").arg(name));
}

QVariant Query::value(const QString &name) const
{
    if (!m_active || eof())
        throw DbError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."));
    return m_rows.at(m_recNo).at(columnIndex(name));
}

ole::Variant Query::field(const QString &name) const
{
    const int column = columnIndex(name);
    const QVariant v = value(name);
    if (v.isNull())
        return ole::Variant::null();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return ole::Variant(v.toLongLong());
    case QMetaType::Double:
        return ole::Variant(v.toDouble());
    case QMetaType::Bool:
        return ole::Variant(v.toBool());
    default: break;
    }
    const QString text = v.toString();
    if (m_dateColumns.value(column)) {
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
    m_parameters.clear();
}

void Command::addParameter(const QVariant &value)
{
    m_parameters.append(value);
}

int Command::execute()
{
    QSqlQuery q(m_connection.database());
    if (!q.prepare(m_sql))
        throw DbError(describe(q.lastError()));
    bindAll(q, m_parameters);
    if (!q.exec())
        throw DbError(describe(q.lastError()));
    return q.numRowsAffected();
}

} // namespace ado
