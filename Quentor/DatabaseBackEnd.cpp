#include "TForm1.h"

#include "Files.h"
#include "GetField.h"
#include "MessageLoop.h"
#include "PauseHook.h"
#include "Regional.h"
#include "Seams.h"
#include "Workstation.h"

#include <QSet>
#include <QSqlDatabase>
#include <QStringView>
#include <QUtf8StringView>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <vector>

namespace {

// Codes are compared as Jet compares text, without regard to letter case.
const QString kPriceLookup = QStringLiteral("SELECT name, price FROM pricelist WHERE velmo_fold(cod) = velmo_fold(?)");
// A bar value may hold several barcodes: a long code is found anywhere in
// it, without regard to letter case, and "%" or "_" in it are plain text.
const QString kPriceLookupWithBarcode = QStringLiteral(
    "SELECT name, price FROM pricelist WHERE velmo_fold(cod) = velmo_fold(?) OR instr(velmo_fold(bar), velmo_fold(?)) > 0");
const QString kItemLookup = QStringLiteral("SELECT * FROM pricelist WHERE velmo_fold(cod) = velmo_fold(?)");
// The catalogue row of an order's line that the price index points at.
const QString kItemRow =
    QStringLiteral("SELECT CAST(cod AS TEXT), name, bar, price, otdel, tip FROM pricelist WHERE rowid = ?");
enum ItemColumn { kItemCod, kItemName, kItemBar, kItemPrice, kItemOtdel, kItemTip };
// A row the price index points at, with its code and bar as the database
// compares them, to confirm it.
const QString kPriceRow = QStringLiteral(
    "SELECT name, price, CAST(cod AS TEXT) AS velmo_cod, CAST(bar AS TEXT) AS velmo_bar FROM pricelist WHERE rowid = ?");
// Every code stored, in one pass over both tables: the tables have no index
// on kod, so a look-up per candidate would scan them once per taken second.
// Duplicates are left to the caller, which skips a line's code repeated
// from the line before cheaper than the database would sort them out.
const QString kCodesTaken = QStringLiteral("SELECT kod FROM Rezerv UNION ALL SELECT kod FROM RezData");
const QString kInsertLine = QStringLiteral(
    "INSERT INTO RezData (kod, cod, name, price, counts, bar, otdel, nmKKM, tip, dop) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kInsertOrder = QStringLiteral("INSERT INTO Rezerv (kod, operator, Summa, karta) VALUES (?, ?, ?, ?)");

constexpr int kBarcodeLength = 13;
constexpr int kSecondsPerDay = 86400;
// The currency type's range: 922,337,203,685,477.5807 either way.
constexpr double kCurrencyMax = 922337203685477.5807;

// A price as the currency type holds it: ten-thousandths.
double currency(double value)
{
    return std::round(value * 10000.0) / 10000.0;
}

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// A text column gets empty text, never NULL: a null QString binds as NULL.
QString textParameter(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

bool inCurrencyRange(double value)
{
    return std::isfinite(value) && std::fabs(value) <= kCurrencyMax;
}

// A read of one look-up sees one state of the database, the index's check
// included; a connection that is not open gives no transaction, and the
// look-up fails in its turn.
class ReadTransaction {
public:
    explicit ReadTransaction(ado::Connection &connection)
    {
        if (connection.connected() && !connection.inTransaction())
            m_db = connection.database();
        m_open = m_db.isValid() && m_db.transaction();
    }
    ~ReadTransaction()
    {
        if (m_open)
            m_db.rollback();
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    QSqlDatabase m_db;
    bool m_open = false;
};

// A statement of one order on the connection's handle, finalized with the
// order: nothing between its begin and its commit runs the message loop, so
// the connection cannot close under it.
class OrderStatement {
public:
    OrderStatement(ado::Connection &connection, const QString &sql)
        : m_connection(connection)
        , m_sql(sql)
    {
    }
    ~OrderStatement() { sqlite3_finalize(m_statement); }
    OrderStatement(const OrderStatement &) = delete;
    OrderStatement &operator=(const OrderStatement &) = delete;

    // Prepared at the first use; DbError when the database refuses it.
    sqlite3_stmt *get()
    {
        if (m_statement)
            return m_statement;
        sqlite3 *db = m_connection.handle();
        const QByteArray utf8 = m_sql.toUtf8();
        if (!db || sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            throw ado::DbError(db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no database"));
        }
        return m_statement;
    }
    // Steps it; DbError unless it gave a row or finished.
    int step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail();
        return rc;
    }
    // Holds nothing open any more, so the transaction can end.
    void reset()
    {
        if (m_statement)
            sqlite3_reset(m_statement);
    }
    [[noreturn]] void fail() const
    {
        throw ado::DbError(QString::fromUtf8(sqlite3_errmsg(m_connection.handle())));
    }

private:
    ado::Connection &m_connection;
    QString m_sql;
    sqlite3_stmt *m_statement = nullptr;
};

// A line is written on the C API, its values bound as the Qt SQL driver
// would bind them, so that the rows are the same as through a command.

// Text SQLite stores as its UTF-8, unless it would take the UTF-16 of a
// command its own way: no valid UTF-16, or a byte order mark first, which
// it drops.
bool storedAsUtf8(QStringView text)
{
    return text.isValidUtf16() && !text.startsWith(QChar(0xFEFF)) && !text.startsWith(QChar(0xFFFE));
}

bool bindText(sqlite3_stmt *statement, int index, QStringView text)
{
    if (storedAsUtf8(text)) {
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    return sqlite3_bind_text16(statement, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT)
        == SQLITE_OK;
}

// A text made UTF-8 once for every line of an order.
class OrderText {
public:
    explicit OrderText(const QString &text)
        : m_text(textParameter(text))
        , m_plain(storedAsUtf8(m_text))
        , m_utf8(m_plain ? m_text.toUtf8() : QByteArray())
    {
    }
    bool bind(sqlite3_stmt *statement, int index) const
    {
        if (!m_plain)
            return bindText(statement, index, m_text);
        return sqlite3_bind_text(statement, index, m_utf8.constData(), int(m_utf8.size()), SQLITE_STATIC) == SQLITE_OK;
    }

private:
    QString m_text;
    bool m_plain;
    QByteArray m_utf8;
};

// Stored UTF-8 that SQLite reads into the same text as UTF-16: valid, and
// without the noncharacters U+FFFE and U+FFFF, which it reads as U+FFFD.
bool readsAsStored(QByteArrayView utf8)
{
    if (!QUtf8StringView(utf8.data(), utf8.size()).isValidUtf8())
        return false;
    // Both begin with EF, which in valid UTF-8 leads two more bytes.
    const char *p = utf8.data();
    const char *const end = p + utf8.size();
    for (; (p = static_cast<const char *>(std::memchr(p, '\xEF', size_t(end - p)))); ++p) {
        if (p[1] == '\xBF' && (p[2] == '\xBE' || p[2] == '\xBF'))
            return false;
    }
    return true;
}

// ... and that comes back the same when that text is bound again, which
// drops a byte order mark first.
bool samePassedThrough(QByteArrayView utf8)
{
    return readsAsStored(utf8) && !utf8.startsWith("\xEF\xBB\xBF");
}

// A text column of the catalogue row into a text column of the line.
bool bindStoredText(sqlite3_stmt *statement, int index, sqlite3_stmt *row, int column)
{
    if (sqlite3_column_type(row, column) == SQLITE_TEXT) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, column));
        const QByteArrayView utf8(text ? text : "", sqlite3_column_bytes(row, column));
        if (samePassedThrough(utf8))
            return sqlite3_bind_text(statement, index, utf8.data(), int(utf8.size()), SQLITE_STATIC) == SQLITE_OK;
    }
    return bindText(statement, index, textParameter(textOf(ado::columnValue(row, column))));
}

enum class Indexed { Unavailable, Found, Missing };

// Opens query on the first row whose code is code (or, withBarcode, whose
// bar holds it), found through the index.
Indexed openIndexedRow(const PriceIndex &index, bool current, ado::Query &query, const QString &sql,
                       const QString &code, bool withBarcode)
{
    if (!current || !PriceIndex::searchable(code, withBarcode))
        return Indexed::Unavailable;
    for (const qint64 row : index.candidates(code, withBarcode)) {
        query.setSql(sql);
        query.addParameter(row);
        query.open();
        if (!query.isEmpty()
            && PriceIndex::matches(code, withBarcode, query.value(QStringLiteral("velmo_cod")),
                                   query.value(QStringLiteral("velmo_bar"))))
            return Indexed::Found;
    }
    query.close();
    return Indexed::Missing;
}

} // namespace

void TForm1::OpenConnection(const QString &folder)
{
    Connection.close();
    Connection.setConnectionString(
        WorkstationDbConnection(folder, Settings().dbPassword()));
    Connection.open();
}

void TForm1::PointConnection(const QString &folder)
{
    const QString target = files::withTrailingBackslash(folder);
    // A connection that failed to open is tried again on the next request
    // for its folder, not left closed until another folder comes along.
    if (target == DbFolder && Connection.connected()) {
        // The file at the path may have been replaced since the last request.
        Connection.reopenIfReplaced();
        return;
    }
    DbFolder = target;
    OpenConnection(target);
}

QString TForm1::GetGoodsDb(const QString &folder, const QString &code)
{
    try {
        PointConnection(folder);
    } catch (const std::exception &) {
        // The look-up below fails in its turn.
    }
    try {
        const ReadTransaction snapshot(Connection);
        const bool withBarcode = code.size() >= kBarcodeLength;
        price.close();
        const Indexed indexed =
            openIndexedRow(Prices, Prices.refresh(Connection), price, kPriceRow, code, withBarcode);
        if (indexed == Indexed::Missing)
            return {};
        if (indexed == Indexed::Unavailable) {
            if (withBarcode) {
                price.setSql(kPriceLookupWithBarcode);
                price.addParameter(code);
                price.addParameter(code);
            } else {
                price.setSql(kPriceLookup);
                price.addParameter(code);
            }
            price.open();
        }
        if (price.isEmpty())
            return {};
        price.first();
        const QString name = textOf(price.value(QStringLiteral("name")));
        const double value = price.field(QStringLiteral("price")).toReal();
        return name + QLatin1Char('|') + regional::currencyText(currency(value)) + QStringLiteral("|0|");
    } catch (const std::exception &) {
        return {};
    }
}

QString TForm1::DocumentCode(const QTime &now)
{
    const auto codeAt = [](const QTime &time) {
        return QStringLiteral("83") + regional::formatTime(time).remove(QLatin1Char(':'));
    };
    const QString code = codeAt(now);
    if (!Connection.connected())
        return code;
    // Two orders begun in one second, or at the time of day of an order still
    // stored, would share a code and so their lines: the order takes the next
    // second whose code the database does not hold yet.
    QSet<QString> taken;
    price.close();
    // Read straight from the database: every stored line passes here once
    // per order, and a row of values per line would cost more than the scan.
    OrderStatement codes(Connection, kCodesTaken);
    try {
        sqlite3_stmt *stmt = codes.get();
        QByteArray last;
        bool first = true;
        while (codes.step() == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            const QByteArrayView kod(text, text ? sqlite3_column_bytes(stmt, 0) : 0);
            if (!first && kod == last)
                continue;
            first = false;
            last = kod.toByteArray();
            taken.insert(QString::fromUtf8(kod));
        }
    } catch (const ado::DbError &) {
        return code; // the inserts meet the same failure
    }
    for (int s = 0; s < kSecondsPerDay; ++s) {
        const QString candidate = codeAt(now.addSecs(s));
        if (!taken.contains(candidate))
            return candidate;
    }
    return {}; // every code of the day is stored
}

QString TForm1::SetDocDb(const QString &folder, const QString &reg, const QString &items,
                         const QString &terminalName, const QString &user)
{
    // The order is begun before its folder is reached, which may take a
    // while on a share: the code carries that moment.
    const QTime begun = seams::now().time();
    bool failed = false;
    double total = 0;
    try {
        PointConnection(folder);
    } catch (const std::exception &) {
        failed = true;
    }

    // The message loop runs before the order begins: whatever runs in it
    // (another program's read, a dialog, a close) meets no part of this
    // order, and nothing lies between the commit and the reply.
    processMessages();

    // The code, the lines and the header in one transaction: a kill at any
    // moment leaves the whole order or nothing. The write lock is taken
    // first, so the code chosen is still free when the order commits.
    ado::Command control(Connection);
    bool inTransaction = false;
    if (Connection.connected()) {
        try {
            control.setText(QStringLiteral("BEGIN IMMEDIATE"));
            control.execute();
            inTransaction = true;
        } catch (const std::exception &) {
            failed = true;
        }
    }
    if (!inTransaction)
        return {}; // nothing can be written whole: nothing is written
    const auto rollback = [&] {
        if (!Connection.inTransaction())
            return;
        try {
            control.setText(QStringLiteral("ROLLBACK"));
            control.execute();
        } catch (const std::exception &) {
        }
    };

    const QString kod = DocumentCode(begun);
    if (kod.isEmpty()) {
        rollback(); // no code left that would keep this order's lines apart
        return {};
    }

    bool indexed = false;
    try {
        indexed = Prices.refresh(Connection);
    } catch (const std::exception &) {
        // Each item is then looked up by the database itself.
    }

    // Each line's catalogue row is read by the rowid the index gives, and
    // the line written, on the C API: a row of values per line through Qt
    // SQL would cost more than the line's insert.
    OrderStatement itemRows(Connection, kItemRow);
    sqlite3_stmt *itemRow = nullptr;
    bool dateColumn[kItemTip + 1] = {};
    if (indexed) {
        try {
            itemRow = itemRows.get();
            for (const int column : {kItemPrice, kItemOtdel, kItemTip})
                dateColumn[column] = ado::isDateColumn(itemRow, column);
        } catch (const ado::DbError &) {
            indexed = false; // a catalogue of other columns: the database looks each item up itself
        }
    }
    OrderStatement lines(Connection, kInsertLine);
    const OrderText kodText(kod), regText(reg), userText(user);
    QByteArray folded, buffer;
    std::vector<qint64> rowids;

    // An item whose values are no numbers fails alone, and the rest of the
    // order is written. A statement the database refuses (a full disk, a
    // lock held too long) would leave part of an order, its lines without
    // their header: the order is then lost whole.
    bool lost = false;
    // Items are "code-count;"; text after the last ";" is no item.
    qsizetype from = 0;
    for (qsizetype semi = items.indexOf(QLatin1Char(';')); semi >= 0 && !lost;
         from = semi + 1, semi = items.indexOf(QLatin1Char(';'), from)) {
        const QStringView item = QStringView(items).sliced(from, semi - from);
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        const QStringView code = dash < 0 ? QStringView(u"") : item.first(dash);
        sqlite3_stmt *row = nullptr;
        try {
            if (indexed) {
                const QByteArrayView key = PriceIndex::fold(code, &folded);
                Prices.codeCandidates(key, &rowids);
                for (const qint64 rowid : rowids) {
                    sqlite3_reset(itemRow);
                    sqlite3_bind_int64(itemRow, 1, rowid);
                    if (itemRows.step() == SQLITE_DONE)
                        continue;
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(itemRow, kItemCod));
                    if (!text)
                        continue; // NULL equals nothing
                    const QByteArrayView cod(text, sqlite3_column_bytes(itemRow, kItemCod));
                    // A code the database reads otherwise is compared as that text.
                    if (readsAsStored(cod) ? PriceIndex::codeMatches(key, cod, &buffer)
                                           : PriceIndex::matches(code.toString(), false,
                                                                 ado::columnValue(itemRow, kItemCod), QVariant())) {
                        row = itemRow;
                        break;
                    }
                }
                if (!row)
                    continue; // not in the catalogue: no line, no failure
            } else {
                price.close();
                price.setSql(kItemLookup);
                price.addParameter(code.toString());
                price.open();
                if (price.isEmpty())
                    continue;
                price.first();
            }
            // The count is the item with every "code-" in it taken out.
            const QString countText = dash < 0 ? item.toString()
                                               : ReplaceAll(item.sliced(dash + 1).toString(),
                                                            code.toString() + QLatin1Char('-'), QString());
            double counts = 0;
            if (!ole::parseNumber(countText, &counts))
                throw ole::OleError(QStringLiteral("'%1' is not a valid floating point value").arg(countText));
            const auto field = [&](int column, const char *name) {
                return row ? ado::fieldValue(ado::columnValue(row, column), dateColumn[column])
                           : price.field(QLatin1String(name));
            };
            const double itemPrice = currency(field(kItemPrice, "price").toReal());
            const qint64 otdel = field(kItemOtdel, "otdel").toInt();
            const qint64 tip = field(kItemTip, "tip").toInt();
            // A line or order total that no currency value can hold fails
            // the item as a count that is no number does.
            const double lineTotal = counts * itemPrice;
            if (!inCurrencyRange(lineTotal) || !inCurrencyRange(total + lineTotal))
                throw ole::OleError(QStringLiteral("Arithmetic overflow"));
            sqlite3_stmt *insertLine = lines.get();
            sqlite3_reset(insertLine);
            const bool bound = kodText.bind(insertLine, 1) && bindText(insertLine, 2, code)
                && (row ? bindStoredText(insertLine, 3, row, kItemName)
                        : bindText(insertLine, 3, textParameter(textOf(price.value(QStringLiteral("name"))))))
                && sqlite3_bind_double(insertLine, 4, itemPrice) == SQLITE_OK
                && sqlite3_bind_double(insertLine, 5, counts) == SQLITE_OK
                && (row ? bindStoredText(insertLine, 6, row, kItemBar)
                        : bindText(insertLine, 6, textParameter(textOf(price.value(QStringLiteral("bar"))))))
                && sqlite3_bind_int64(insertLine, 7, otdel) == SQLITE_OK && regText.bind(insertLine, 8)
                && sqlite3_bind_int64(insertLine, 9, tip) == SQLITE_OK && userText.bind(insertLine, 10);
            if (!bound)
                lines.fail();
            lines.step();
            sqlite3_reset(insertLine);
            if (row)
                sqlite3_reset(row);
            total += lineTotal;
        } catch (const ado::DbError &) {
            lost = true;
        } catch (const std::exception &) {
            failed = true;
        }
    }
    itemRows.reset();
    lines.reset();
    pausehook::at("order-lines-written");

    if (!lost) {
        try {
            AddG.setText(kInsertOrder);
            AddG.addParameter(kod);
            AddG.addParameter(QStringLiteral("Velmo Terminal №") + terminalName);
            AddG.addParameter(regional::currencyText(total, QLatin1Char('.')));
            AddG.addParameter(QStringLiteral(""));
            AddG.execute();
        } catch (const std::exception &) {
            lost = true;
        }
    }
    if (!lost) {
        try {
            control.setText(QStringLiteral("COMMIT"));
            control.execute();
        } catch (const std::exception &) {
            lost = true;
        }
    }
    if (lost) {
        rollback();
        failed = true;
    }
    pausehook::at("order-committed");
    return failed ? QString() : kod;
}
