/*
 * Builds the SQL on table kl that the sales uploads run, binds its parameters, and does variant
 * arithmetic on the returned values. linesSql and openLines agree on the bind order: register,
 * then date text, then excluded numbers. PendingLines answers the per-date lines query from one
 * read of all pending lines, and falls back to the statement itself when a date is asked for
 * twice. WriteLock holds an exclusive transaction from construction until markAndCommit commits;
 * destroying the lock rolls back whatever is left.
 */
#include "SalesLines.h"

#include "Regional.h"

#include <QFile>
#include <QThread>

namespace sales {

QString datesSql()
{
    return QStringLiteral("SELECT DISTINCT DataCh FROM kl WHERE \"Возврат\"=0 AND \"Выгружен\"=0 ORDER BY DataCh");
}

QString linesSql(Columns columns, bool oneRegister, int excluded)
{
    QString sql = columns == Columns::All
        ? QStringLiteral("SELECT * FROM kl WHERE ")
        : QStringLiteral("SELECT cod, tip, price, counts, \"№\", discount FROM kl WHERE ");
    // The register condition comes first, so its placeholder is the first one; this is why
    // openLines binds kassa before the date.
    if (oneRegister)
        sql += QStringLiteral("velmo_fold(nmKKM)=velmo_fold(?) AND ");
    sql += QStringLiteral("\"Возврат\"=0 AND \"Выгружен\"=0 AND CStr(DataCh)=?");
    // With no excluded lines, no NOT IN clause is added; with 2, the tail is AND "№" NOT IN (?,?).
    if (excluded > 0) {
        QStringList marks(excluded, QStringLiteral("?"));
        sql += QStringLiteral(" AND \"№\" NOT IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return sql;
}

QString markSql()
{
    return QStringLiteral("UPDATE kl SET \"Выгружен\"=1 WHERE \"№\"=?");
}

namespace {

void run(ado::Command &command, const QString &sql)
{
    command.setText(sql);
    command.execute();
}

} // namespace

WriteLock::WriteLock(ado::Connection &connection, std::function<bool()> stop)
    : m_connection(connection)
    , m_wait(connection, kMarkLockWait, std::move(stop))
{
    // begin() runs in the body, after the wait member has been built from the connection; a
    // failure there leaves m_held false and m_error set, and no exception leaves the constructor.
    m_held = begin();
}

WriteLock::~WriteLock()
{
    // rollback() does nothing once the transaction is committed, so a committed lock leaves the
    // database as committed.
    rollback();
}

bool WriteLock::begin()
{
    ado::Command control(m_connection);
    try {
        run(control, QStringLiteral("BEGIN EXCLUSIVE"));
        return true;
    } catch (const ado::DbError &e) {
        m_error = e.message();
        return false;
    }
}

void WriteLock::rollback()
{
    if (!m_connection.connected() || !m_connection.inTransaction())
        return;
    ado::Command control(m_connection);
    try {
        run(control, QStringLiteral("ROLLBACK"));
    } catch (const ado::DbError &) {
    }
}

QList<qint64> WriteLock::markAndCommit(ado::Command &mark, const QList<qint64> &numbers)
{
    if (!m_held)
        return {};
    ado::Command control(m_connection);
    const auto markOne = [&](qint64 number) {
        mark.setText(markSql());
        mark.addParameter(number);
        mark.execute();
    };
    QList<qint64> marked;
    // All the marks under one savepoint first: a savepoint per line costs
    // more than its mark. When one fails, the batch is undone and the marks
    // are made one by one as below, the failed one not made again.
    bool batched = false;
    // failed is set to each index before its mark, so after an exception it names the mark that
    // threw; if SAVEPOINT or RELEASE threw instead, it is -1, and every line is then tried singly.
    qsizetype failed = -1; // the mark that failed in the batch
    try {
        run(control, QStringLiteral("SAVEPOINT marks"));
        for (qsizetype k = 0; k < numbers.size(); ++k) {
            failed = k;
            markOne(numbers.at(k));
        }
        failed = -1;
        run(control, QStringLiteral("RELEASE marks"));
        marked = numbers;
        batched = true;
    } catch (const ado::DbError &) {
        try {
            // A failure that ended the whole transaction also took the batch's marks with it, so
            // starting a fresh exclusive transaction is enough before the one-by-one pass.
            if (m_connection.inTransaction()) {
                run(control, QStringLiteral("ROLLBACK TO marks"));
                run(control, QStringLiteral("RELEASE marks"));
            } else {
                run(control, QStringLiteral("BEGIN EXCLUSIVE"));
            }
        } catch (const ado::DbError &) {
            rollback();
            m_held = false;
            return {};
        }
    }
    // Example: numbers 7, 8, 9, with the mark of 8 failing in the batch: failed is 1 and the batch
    // is undone, then 7 and 9 are each marked under their own savepoint, and 7, 9 is returned.
    for (qsizetype k = 0; !batched && k < numbers.size(); ++k) {
        if (k == failed)
            continue;
        const qint64 number = numbers.at(k);
        try {
            run(control, QStringLiteral("SAVEPOINT mark"));
            markOne(number);
            run(control, QStringLiteral("RELEASE mark"));
            marked << number;
            continue;
        } catch (const ado::DbError &) {
        }
        try {
            if (m_connection.inTransaction()) {
                run(control, QStringLiteral("ROLLBACK TO mark"));
                run(control, QStringLiteral("RELEASE mark"));
            } else {
                // Some failures roll the whole transaction back: the marks
                // that went through are made again.
                run(control, QStringLiteral("BEGIN EXCLUSIVE"));
                for (const qint64 again : std::as_const(marked))
                    markOne(again);
            }
        } catch (const ado::DbError &) {
            // If the recovery itself fails, the transaction is rolled back, the lock is given up
            // and no line counts as marked; a failed commit below does the same.
            rollback();
            m_held = false;
            return {};
        }
    }
    try {
        run(control, QStringLiteral("COMMIT"));
    } catch (const ado::DbError &) {
        rollback();
        m_held = false;
        return {};
    }
    // After the commit the lock is no longer held, so a second call marks nothing.
    m_held = false;
    return marked;
}

void holdAt(const char *moment)
{
    static const QByteArray hold = qgetenv("VELMO_TEST_HOLD");
    static bool held = false;
    const int colon = hold.indexOf(':');
    // Without a colon, or for another moment, nothing happens; VELMO_TEST_HOLD=marks:hold.flag
    // holds at holdAt("marks"). The variable is read once per process.
    if (held || colon < 0 || hold.left(colon) != moment)
        return;
    held = true;
    const QString file = QString::fromLocal8Bit(hold.mid(colon + 1));
    {
        // The marker is closed at the end of this block, before the wait; if it cannot be created
        // there is no wait, but the single hold is used up.
        QFile marker(file);
        if (!marker.open(QIODevice::WriteOnly))
            return;
    }
    while (QFile::exists(file))
        QThread::msleep(5);
}

int percent(qint64 j, qint64 n)
{
    // (200j + n) / (2n) equals floor(100j/n + 1/2): j = 1, n = 8 gives 208 / 16 = 13 for 12.5; j =
    // 1, n = 3 gives 203 / 6 = 33.
    return n <= 0 ? 0 : int((200 * j + n) / (2 * n));
}

bool allRegisters(const QString &kassa, bool alsoNineDigitOne)
{
    // An empty value or 00001 selects every register; 000000001 does so only when alsoNineDigitOne
    // is set.
    return kassa.isEmpty() || kassa == QLatin1String("00001")
        || (alsoNineDigitOne && kassa == QLatin1String("000000001"));
}

void openLines(ado::Query &kl, Columns columns, const QString &kassa, const QString &dateText, bool alsoNineDigitOne,
               const QList<qint64> &excluded)
{
    const bool one = !allRegisters(kassa, alsoNineDigitOne);
    kl.setSql(linesSql(columns, one, int(excluded.size())));
    if (one)
        kl.addParameter(kassa);
    kl.addParameter(dateText);
    for (const qint64 number : excluded)
        kl.addParameter(number);
    kl.open();
}

namespace {

// Every pending line with its date as the lines statement's CStr(DataCh)
// gives it and its register folded as velmo_fold(nmKKM) does.
QString pendingSql(Columns columns)
{
    // The two helper columns come last, so the leading columns match the lines statement; read()
    // subtracts them from the field count.
    return (columns == Columns::All ? QStringLiteral("SELECT *")
                                    : QStringLiteral("SELECT cod, tip, price, counts, \"№\", discount"))
        + QStringLiteral(", CStr(DataCh) AS velmo_date, velmo_fold(nmKKM) AS velmo_register FROM kl "
                         "WHERE \"Возврат\"=0 AND \"Выгружен\"=0");
}

} // namespace

PendingLines::PendingLines(Columns columns, bool alsoNineDigitOne, const QList<qint64> &excluded)
    : m_columns(columns)
    , m_alsoNineDigitOne(alsoNineDigitOne)
    , m_excluded(excluded)
{
}

PendingLines::~PendingLines() = default;

void PendingLines::read(ado::Connection &connection)
{
    m_all = std::make_unique<ado::Query>(connection);
    m_all->setSql(pendingSql(m_columns));
    m_all->open();
    // The data version is taken right after the read, so openLines can tell when another commit
    // has made the rows stale.
    m_version = connection.dataVersion();
    m_visibleColumns = int(m_all->fieldNames().size()) - 2;
    m_byDate.clear();
    const int date = m_all->columnOf(QStringLiteral("velmo_date"));
    const int number = m_all->columnOf(QStringLiteral("№"));
    const QSet<qint64> excluded(m_excluded.begin(), m_excluded.end());
    for (int r = 0; r < m_all->recordCount(); ++r) {
        const QVariant text = m_all->valueAt(r, date);
        if (!text.isNull() && !excluded.contains(m_all->valueAt(r, number).toLongLong()))
            m_byDate[text.toString()].append(r);
    }
}

void PendingLines::openLines(ado::Query &kl, const QString &kassa, const QString &dateText)
{
    if (m_handedOut.contains(dateText)) {
        sales::openLines(kl, m_columns, kassa, dateText, m_alsoNineDigitOne, m_excluded);
        return;
    }
    ado::Connection &connection = kl.connection();
    // Reads again when nothing has been read yet, when kl uses another connection, or when the
    // data version has moved since the read.
    if (!m_all || &m_all->connection() != &connection || connection.dataVersion() != m_version)
        read(connection);
    m_handedOut.insert(dateText);
    // take() removes the date's rows from the index; the handed-out set then sends any repeat of
    // this date to the statement.
    QList<int> rows = m_byDate.take(dateText);
    if (!allRegisters(kassa, m_alsoNineDigitOne)) {
        // velmo_fold(nmKKM)=velmo_fold(?): a Null register matches nothing.
        const QString wanted = ado::foldText(kassa);
        const int reg = m_all->columnOf(QStringLiteral("velmo_register"));
        rows.removeIf([&](int r) {
            const QVariant v = m_all->valueAt(r, reg);
            return v.isNull() || v.toString() != wanted;
        });
    }
    // Only the first m_visibleColumns columns are shown, which hides velmo_date and
    // velmo_register.
    kl.openRows(*m_all, rows, m_visibleColumns);
}

QString dateText(const ole::Variant &dataCh)
{
    // An empty sale date reads as day 0 of the date scale, which no CStr of
    // a stored value equals, so its lines are never taken.
    if (dataCh.isNull() || dataCh.isEmpty())
        return regional::formatDate(QDate(1899, 12, 30));
    return regional::formatDate(dataCh.toDate().date());
}

namespace {

bool whole(const ole::Variant &v)
{
    const auto t = v.valueType();
    return t == ole::Variant::Type::Integer || t == ole::Variant::Type::Boolean
        || t == ole::Variant::Type::Empty;
}

bool nullIn(const ole::Variant &a, const ole::Variant &b)
{
    return a.isNull() || b.isNull();
}

} // namespace

ole::Variant mul(const ole::Variant &a, const ole::Variant &b)
{
    if (nullIn(a, b))
        return ole::Variant::null();
    if (whole(a) && whole(b)) {
        qint64 r;
        // An overflowing whole-number product, or any real operand, gives the real product: 3 * 4
        // gives the whole 12, and 3 * 2.5 gives 7.5.
        if (!__builtin_mul_overflow(a.toInt(), b.toInt(), &r))
            return ole::Variant(r);
    }
    return ole::Variant(a.toReal() * b.toReal());
}

ole::Variant sub(const ole::Variant &a, const ole::Variant &b)
{
    if (nullIn(a, b))
        return ole::Variant::null();
    if (whole(a) && whole(b)) {
        qint64 r;
        if (!__builtin_sub_overflow(a.toInt(), b.toInt(), &r))
            return ole::Variant(r);
    }
    return ole::Variant(a.toReal() - b.toReal());
}

ole::Variant div(const ole::Variant &a, const ole::Variant &b)
{
    if (nullIn(a, b))
        return ole::Variant::null();
    // Division is always done in reals, so 7 / 2 gives 3.5 even for two whole numbers.
    return ole::Variant(a.toReal() / b.toReal());
}

} // namespace sales
