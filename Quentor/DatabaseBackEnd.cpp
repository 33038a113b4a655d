#include "TForm1.h"

#include "Files.h"
#include "GetField.h"
#include "Regional.h"
#include "Seams.h"
#include "Workstation.h"

#include <QCoreApplication>
#include <QSet>
#include <QSqlDatabase>
#include <cmath>

namespace {

// Codes are compared as Jet compares text, without regard to letter case.
const QString kPriceLookup = QStringLiteral("SELECT name, price FROM pricelist WHERE velmo_fold(cod) = velmo_fold(?)");
// A bar value may hold several barcodes: a long code is found anywhere in
// it, without regard to letter case, and "%" or "_" in it are plain text.
const QString kPriceLookupWithBarcode = QStringLiteral(
    "SELECT name, price FROM pricelist WHERE velmo_fold(cod) = velmo_fold(?) OR instr(velmo_fold(bar), velmo_fold(?)) > 0");
const QString kItemLookup = QStringLiteral("SELECT * FROM pricelist WHERE velmo_fold(cod) = velmo_fold(?)");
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

} // namespace

void TForm1::OpenConnection(const QString &folder)
{
    Connection.close();
    Connection.setConnectionString(
        WorkstationDbConnection(folder, Setting(kDbPasswordValue, kDefaultDbPassword)));
    Connection.open();
}

void TForm1::PointConnection(const QString &folder)
{
    const QString target = files::withTrailingBackslash(folder);
    // A connection that failed to open is tried again on the next request
    // for its folder, not left closed until another folder comes along.
    if (target == DbFolder && Connection.connected())
        return;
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
        price.close();
        if (code.size() >= kBarcodeLength) {
            price.setSql(kPriceLookupWithBarcode);
            price.addParameter(code);
            price.addParameter(code);
        } else {
            price.setSql(kPriceLookup);
            price.addParameter(code);
        }
        price.open();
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
    try {
        price.close();
        price.setSql(kCodesTaken);
        price.open();
        for (price.first(); !price.eof(); price.next())
            taken.insert(textOf(price.value(QStringLiteral("kod"))));
    } catch (const std::exception &) {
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
    const QString kod = DocumentCode(begun);
    if (kod.isEmpty())
        return {}; // no code left that would keep this order's lines apart

    // The lines go in as one transaction: a commit each would sync the disk
    // once per line while the terminals wait.
    QSqlDatabase db;
    if (Connection.connected())
        db = Connection.database();
    const bool inTransaction = db.isValid() && db.transaction();

    // Items are "code-count;"; text after the last ";" is no item.
    qsizetype from = 0;
    for (qsizetype semi = items.indexOf(QLatin1Char(';')); semi >= 0;
         from = semi + 1, semi = items.indexOf(QLatin1Char(';'), from)) {
        const QString item = items.mid(from, semi - from);
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        const QString code = dash < 0 ? QStringLiteral("") : item.left(dash);
        const QString countText = ReplaceAll(item, code + QLatin1Char('-'), QString());
        try {
            price.close();
            price.setSql(kItemLookup);
            price.addParameter(code);
            price.open();
            if (price.isEmpty())
                continue; // not in the catalogue: no line, no failure
            price.first();
            double counts = 0;
            if (!ole::parseNumber(countText, &counts))
                throw ole::OleError(QStringLiteral("'%1' is not a valid floating point value").arg(countText));
            const double itemPrice = currency(price.field(QStringLiteral("price")).toReal());
            const qint64 otdel = price.field(QStringLiteral("otdel")).toInt();
            const qint64 tip = price.field(QStringLiteral("tip")).toInt();
            // A line or order total that no currency value can hold fails
            // the item as a count that is no number does.
            const double lineTotal = counts * itemPrice;
            if (!inCurrencyRange(lineTotal) || !inCurrencyRange(total + lineTotal))
                throw ole::OleError(QStringLiteral("Arithmetic overflow"));
            AddG.setText(kInsertLine);
            AddG.addParameter(kod);
            AddG.addParameter(code);
            AddG.addParameter(textParameter(textOf(price.value(QStringLiteral("name")))));
            AddG.addParameter(itemPrice);
            AddG.addParameter(counts);
            AddG.addParameter(textParameter(textOf(price.value(QStringLiteral("bar")))));
            AddG.addParameter(otdel);
            AddG.addParameter(textParameter(reg));
            AddG.addParameter(tip);
            AddG.addParameter(textParameter(user));
            AddG.execute();
            total += lineTotal;
        } catch (const std::exception &) {
            failed = true;
        }
    }
    if (inTransaction && !db.commit()) {
        db.rollback();
        failed = true;
    }

    QCoreApplication::processEvents();

    try {
        AddG.setText(kInsertOrder);
        AddG.addParameter(kod);
        AddG.addParameter(QStringLiteral("Velmo Terminal №") + terminalName);
        AddG.addParameter(regional::currencyText(total, QLatin1Char('.')));
        AddG.addParameter(QStringLiteral(""));
        AddG.execute();
    } catch (const std::exception &) {
        failed = true;
    }
    return failed ? QString() : kod;
}
