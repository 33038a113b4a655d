#include "TForm1.h"

#include "Files.h"
#include "GetField.h"
#include "PauseHook.h"
#include "Regional.h"
#include "Seams.h"
#include "Workstation.h"

#include <QCoreApplication>
#include <QSet>
#include <QSqlDatabase>
#include <cmath>
#include <sqlite3.h>

namespace {

// Codes are compared as Jet compares text, without regard to letter case.
const QString kPriceLookup = QStringLiteral("SELECT name, price FROM pricelist WHERE velmo_fold(cod) = velmo_fold(?)");
// A bar value may hold several barcodes: a long code is found anywhere in
// it, without regard to letter case, and "%" or "_" in it are plain text.
const QString kPriceLookupWithBarcode = QStringLiteral(
    "SELECT name, price FROM pricelist WHERE velmo_fold(cod) = velmo_fold(?) OR instr(velmo_fold(bar), velmo_fold(?)) > 0");
const QString kItemLookup = QStringLiteral("SELECT * FROM pricelist WHERE velmo_fold(cod) = velmo_fold(?)");
// A row the price index points at, with its code and bar as the database
// compares them, to confirm it.
const QString kPriceRow = QStringLiteral(
    "SELECT name, price, CAST(cod AS TEXT) AS velmo_cod, CAST(bar AS TEXT) AS velmo_bar FROM pricelist WHERE rowid = ?");
// The rowids travel as one JSON array: one statement text whatever the
// order's size.
const QString kItemRows = QStringLiteral("SELECT *, CAST(cod AS TEXT) AS velmo_cod, rowid AS velmo_rowid FROM pricelist "
                                         "WHERE rowid IN (SELECT value FROM json_each(?))");
// Every code stored, in one pass over both tables: the tables have no index
// on kod, so a look-up per candidate would scan them once per taken second.
const QString kCodesTaken = QStringLiteral("SELECT kod FROM Rezerv UNION SELECT kod FROM RezData");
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
    sqlite3 *db = Connection.handle();
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = kCodesTaken.toUtf8();
    if (!db || sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return code; // the inserts meet the same failure
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        taken.insert(QString::fromUtf8(text, text ? sqlite3_column_bytes(stmt, 0) : 0));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return code;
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
    QCoreApplication::processEvents();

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

    // Items are "code-count;"; text after the last ";" is no item.
    const auto forEachItem = [&items](const auto &handle) {
        qsizetype from = 0;
        for (qsizetype semi = items.indexOf(QLatin1Char(';')); semi >= 0;
             from = semi + 1, semi = items.indexOf(QLatin1Char(';'), from)) {
            const QString item = items.mid(from, semi - from);
            const qsizetype dash = item.indexOf(QLatin1Char('-'));
            if (!handle(item, dash < 0 ? QStringLiteral("") : item.left(dash)))
                break;
        }
    };

    // The catalogue rows the order names, read in one statement before the
    // lines are written rather than one statement per line.
    ado::Query rows(Connection);
    QHash<qint64, int> rowAt; // rowid -> record number
    // Columns found once for the whole order, not by name per line.
    int codColumn = -1, nameColumn = -1, barColumn = -1;
    if (indexed) {
        QList<qint64> wanted;
        QSet<qint64> seen;
        forEachItem([&](const QString &, const QString &code) {
            for (const qint64 row : Prices.candidates(code, false)) {
                if (!seen.contains(row)) {
                    seen.insert(row);
                    wanted << row;
                }
            }
            return true;
        });
        try {
            if (!wanted.isEmpty()) {
                QString list = QStringLiteral("[");
                for (const qint64 row : std::as_const(wanted))
                    list += QString::number(row) + QLatin1Char(',');
                list.back() = QLatin1Char(']');
                rows.setSql(kItemRows);
                rows.addParameter(list);
                rows.open();
                const int rowidColumn = rows.columnOf(QStringLiteral("velmo_rowid"));
                codColumn = rows.columnOf(QStringLiteral("velmo_cod"));
                nameColumn = rows.columnOf(QStringLiteral("name"));
                barColumn = rows.columnOf(QStringLiteral("bar"));
                rowAt.reserve(rows.recordCount());
                for (int rec = 1; rec <= rows.recordCount(); ++rec)
                    rowAt.insert(rows.valueAt(rec - 1, rowidColumn).toLongLong(), rec);
            }
        } catch (const std::exception &) {
            indexed = false; // each item is then looked up by the database itself
        }
    }

    // An item whose values are no numbers fails alone, and the rest of the
    // order is written. A statement the database refuses (a full disk, a
    // lock held too long) would leave part of an order, its lines without
    // their header: the order is then lost whole.
    bool lost = false;
    forEachItem([&](const QString &item, const QString &code) {
        const QString countText = ReplaceAll(item, code + QLatin1Char('-'), QString());
        try {
            ado::Query *row = nullptr;
            QVariant name, bar;
            if (indexed) {
                for (const qint64 candidate : Prices.candidates(code, false)) {
                    const int rec = rowAt.value(candidate);
                    if (rec == 0)
                        continue;
                    if (PriceIndex::matches(code, false, rows.valueAt(rec - 1, codColumn), QVariant())) {
                        rows.moveTo(rec);
                        row = &rows;
                        name = rows.valueAt(rec - 1, nameColumn);
                        bar = rows.valueAt(rec - 1, barColumn);
                        break;
                    }
                }
                if (!row)
                    return true; // not in the catalogue: no line, no failure
            } else {
                price.close();
                price.setSql(kItemLookup);
                price.addParameter(code);
                price.open();
                if (price.isEmpty())
                    return true;
                price.first();
                row = &price;
            }
            double counts = 0;
            if (!ole::parseNumber(countText, &counts))
                throw ole::OleError(QStringLiteral("'%1' is not a valid floating point value").arg(countText));
            const double itemPrice = currency(row->field(QStringLiteral("price")).toReal());
            const qint64 otdel = row->field(QStringLiteral("otdel")).toInt();
            const qint64 tip = row->field(QStringLiteral("tip")).toInt();
            // A line or order total that no currency value can hold fails
            // the item as a count that is no number does.
            const double lineTotal = counts * itemPrice;
            if (!inCurrencyRange(lineTotal) || !inCurrencyRange(total + lineTotal))
                throw ole::OleError(QStringLiteral("Arithmetic overflow"));
            AddG.setText(kInsertLine);
            AddG.addParameter(kod);
            AddG.addParameter(code);
            AddG.addParameter(textParameter(textOf(indexed ? name : row->value(QStringLiteral("name")))));
            AddG.addParameter(itemPrice);
            AddG.addParameter(counts);
            AddG.addParameter(textParameter(textOf(indexed ? bar : row->value(QStringLiteral("bar")))));
            AddG.addParameter(otdel);
            AddG.addParameter(textParameter(reg));
            AddG.addParameter(tip);
            AddG.addParameter(textParameter(user));
            AddG.execute();
            total += lineTotal;
        } catch (const ado::DbError &) {
            lost = true;
        } catch (const std::exception &) {
            failed = true;
        }
        return !lost;
    });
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
