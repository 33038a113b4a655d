#pragma once

#include "Error.h"
#include "Variant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// The database components of the programs (TADOConnection, TADOQuery,
// TADOCommand) over the workstation database velmo.mdb, which on this
// platform is a SQLite 3 file. The connection text keeps the Jet form; its
// Data Source names the file. Every value travels as a bound parameter.
//
// Jet date columns are stored as ISO text ("2010-03-15 00:00:00") in columns
// declared DATETIME; reads give them back as date variants, and the SQL
// function CStr() formats them with the regional settings, as Jet's CStr does.
//
// Jet's "=" on text ignores letter case, SQLite's does not: a statement that
// must find what Jet finds compares velmo_fold(column) = velmo_fold(?), the
// SQL function that folds the case of every script (SQLite's lower() knows
// only ASCII). CStr and velmo_fold are registered on every connection.
namespace ado {

// The fold of velmo_fold, for code that compares outside SQL: UTF-8 in, UTF-8
// out, letter case folded in every script.
QByteArray foldUtf8(QByteArrayView utf8);

class DbError : public Error {
public:
    using Error::Error;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setConnectionString(const QString &text);
    QString connectionString() const { return m_connectionString; }

    // Connected := true. A missing file, a file that is no database or a
    // locked one raise DbError; nothing is ever created.
    void open();
    void close();
    bool connected() const;

    QSqlDatabase database() const;

    // Whether a transaction is open on the connection (also after a failed
    // statement rolled it back: then false).
    bool inTransaction() const;

    // A connection left open across operations keeps the file it opened,
    // also after another one was renamed over its path (a restore, a copy,
    // a compaction). This looks at the path once (device and inode) and,
    // when another file is there now, reopens on it; true when it did.
    // Nothing changes inside a transaction. A path with no file closes the
    // connection and raises DbError.
    bool reopenIfReplaced();
    // The device and inode of the file the connection opened (0 when closed).
    std::pair<quint64, quint64> openedFile() const
    {
        return m_open ? std::pair{m_device, m_inode} : std::pair<quint64, quint64>{};
    }
    // Counts the opens: what was read before another open may not hold.
    quint64 generation() const { return m_generation; }
    sqlite3 *handle() const;

    // One element of a connection text ("Data Source"), unquoted.
    static QString element(const QString &connectionText, const QString &name);

    // PRAGMA data_version: changes when another connection committed to the
    // database since it was last asked on this one.
    qint64 dataVersion() const;

    // Runs a statement that returns no rows, prepared once while the
    // connection stays open: one run per line must not be parsed per line.
    // Gives the rows changed; DbError on failure.
    int run(const QString &sql, const QVariantList &parameters);

    // The statement of one owner (a query), prepared once while its text and
    // the connection stay: a query opened again and again is parsed once.
    // Each owner has its own, so a query opened inside another's lock wait
    // never steps a statement that is running. Finalized when the
    // connection closes or the owner lets it go; DbError when it does not
    // prepare.
    ::sqlite3_stmt *statementOf(const void *owner, const QString &sql);
    void releaseStatement(const void *owner);

private:
    void openOnce(const QString &source);
    struct OwnedStatement {
        QString sql;
        ::sqlite3_stmt *statement = nullptr;
    };

    QString m_name;
    QString m_connectionString;
    QSqlDatabase m_db; // kept: looking it up by name takes a global lock
    QString m_source;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    quint64 m_generation = 0;
    bool m_open = false;
    ::sqlite3 *m_handle = nullptr;
    QHash<QString, ::sqlite3_stmt *> m_prepared;
    QHash<const void *, OwnedStatement> m_owned;
    void finalizeRunStatements(); // those of run()
    void finalizePrepared();      // and the queries' too
};

// While it lives, statements on the connection wait up to the given time for a
// lock that another program (the cashier's) holds on the database, the message
// loop running in between, before they fail; otherwise they wait 2 s on the
// tick count (seams::tickCount) without handling messages. The wait counts its pauses, each a sleep through the
// seam, so tests that skip sleeps do not wait. When `stop` answers true after
// a pass of the message loop (the program is closing), the wait ends at once
// and the statement fails as if the budget were spent.
class LockWait {
public:
    LockWait(Connection &connection, int milliseconds, std::function<bool()> stop = {});
    ~LockWait();
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

    struct Budget {
        int milliseconds = 0;
        std::function<bool()> stop;
    };

private:
    Connection &m_connection;
    Budget m_budget;
};

// A statement opened to a row set, all rows fetched at open (a client cursor).
// Rows hold the values as Qt's SQLite driver gives them (a NULL is a null
// text), read straight through SQLite's C API.
class Query {
public:
    explicit Query(Connection &connection);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void setSql(const QString &sql); // closes the query; clears the parameters
    QString sql() const { return m_sql; }
    void addParameter(const QVariant &value); // binds the next "?"

    void open();
    void close();
    bool active() const { return m_active; }

    int recordCount() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    void first() { m_recNo = 0; }
    void next() { ++m_recNo; }
    bool eof() const { return m_recNo >= m_rows.size(); }
    void moveTo(int recNo); // 1-based, as RecNo

    // Opens on some rows of another open query (0-based, in the order given)
    // and its first `columns` columns, as a statement selecting just those
    // rows would give them. The rows are shared with the other query, not
    // copied.
    void openRows(const Query &source, const QList<int> &rows, int columns);
    // Row (0-based) and column of the rows fetched, as stored.
    QVariant valueAt(int row, int column) const { return m_rows.at(row).at(column); }
    int columnOf(const QString &name) const { return columnIndex(name); }
    Connection &connection() const { return m_connection; }

    QStringList fieldNames() const { return m_columns; }
    // The current row's column, found without regard to letter case.
    ole::Variant field(const QString &name) const;
    QVariant value(const QString &name) const;

private:
    int columnIndex(const QString &name) const;
    void openThroughQt(); // parameters of kinds the C API path does not bind

    Connection &m_connection;
    QString m_sql;
    QVariantList m_parameters;
    QStringList m_columns;
    QList<bool> m_dateColumns;
    QList<QVariantList> m_rows;
    int m_recNo = 0;
    bool m_active = false;
};

// A statement that changes rows.
class Command {
public:
    explicit Command(Connection &connection);

    void setText(const QString &sql); // clears the parameters
    QString text() const { return m_sql; }
    void addParameter(const QVariant &value);
    int execute(); // rows affected; DbError on failure

private:
    Connection &m_connection;
    QString m_sql;
    QVariantList m_parameters;
};

// Whether a column of a statement is declared a date, as Jet's date columns
// are: its stored text then reads as a date.
bool isDateColumn(sqlite3_stmt *statement, int column);

// A column of the row a statement stands on, as Qt's SQLite driver reads it
// into a row: a number as its kind, a NULL as a null text, a blob as bytes,
// other values as text.
QVariant columnValue(sqlite3_stmt *statement, int column);

// A value as a query's field gives it: NULL, a number as its kind, and
// other values as text, a date column's stored text as a date.
ole::Variant fieldValue(const QVariant &stored, bool dateColumn);

// A DATETIME value as stored, and back.
QString dateTimeToDb(const QDateTime &value);
QDateTime dateTimeFromDb(const QString &text);

// The text as velmo_fold() folds it in a statement.
QString foldText(const QString &text);

} // namespace ado
