#include "PriceIndex.h"

#include "AdoDb.h"

#include <QByteArrayView>
#include <algorithm>
#include <sqlite3.h>

namespace {

// Barcodes are found by the first kWindow bytes of the folded code; codes
// this short or shorter are never looked for in bar.
constexpr qsizetype kWindow = 13;

quint64 hashOf(QByteArrayView bytes)
{
    // FNV-1a: cheap and well spread over short codes.
    quint64 h = 14695981039346656037ULL;
    for (const char c : bytes) {
        h ^= uchar(c);
        h *= 1099511628211ULL;
    }
    return h;
}

struct Statement {
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt); }
    sqlite3_stmt *stmt = nullptr;
};

QByteArrayView columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QByteArrayView(text, sqlite3_column_bytes(stmt, column));
}

// The rows of one hash, lowest rowid first.
std::pair<std::vector<std::pair<quint64, qint64>>::const_iterator, std::vector<std::pair<quint64, qint64>>::const_iterator>
rowsOf(const std::vector<std::pair<quint64, qint64>> &entries, quint64 hash)
{
    const auto from = std::lower_bound(entries.begin(), entries.end(), std::make_pair(hash, qint64(INT64_MIN)));
    const auto to = std::upper_bound(from, entries.end(), std::make_pair(hash, qint64(INT64_MAX)));
    return {from, to};
}

} // namespace

bool PriceIndex::refresh(ado::Connection &connection)
{
    const qint64 version = connection.dataVersion();
    if (m_valid && m_generation == connection.generation() && m_version == version)
        return true;
    m_valid = false;
    if (!build(connection))
        return false;
    m_generation = connection.generation();
    m_version = version;
    m_valid = true;
    return true;
}

bool PriceIndex::build(ado::Connection &connection)
{
    m_codes.clear();
    m_bars.clear();
    Statement all(connection.handle(), "SELECT rowid, cod, bar FROM pricelist");
    if (!all.stmt)
        return false;
    int rc;
    while ((rc = sqlite3_step(all.stmt)) == SQLITE_ROW) {
        const qint64 rowid = sqlite3_column_int64(all.stmt, 0);
        // NULL equals nothing, as in SQL.
        if (sqlite3_column_type(all.stmt, 1) != SQLITE_NULL)
            m_codes.emplace_back(hashOf(ado::foldText(columnText(all.stmt, 1))), rowid);
        if (sqlite3_column_type(all.stmt, 2) != SQLITE_NULL) {
            const QByteArray bar = ado::foldText(columnText(all.stmt, 2));
            for (qsizetype at = 0; at + kWindow <= bar.size(); ++at)
                m_bars.emplace_back(hashOf(QByteArrayView(bar).sliced(at, kWindow)), rowid);
        }
    }
    if (rc != SQLITE_DONE) {
        m_codes.clear();
        m_bars.clear();
        throw ado::DbError(QString::fromUtf8(sqlite3_errmsg(connection.handle())));
    }
    std::sort(m_codes.begin(), m_codes.end());
    std::sort(m_bars.begin(), m_bars.end());
    m_bars.erase(std::unique(m_bars.begin(), m_bars.end()), m_bars.end());
    return true;
}

// A hash says where to look; the row itself says whether it matches.
bool PriceIndex::verify(ado::Connection &connection, qint64 rowid, const QByteArray &folded, bool asBarcode)
{
    Statement row(connection.handle(), asBarcode ? "SELECT bar FROM pricelist WHERE rowid = ?"
                                                 : "SELECT cod FROM pricelist WHERE rowid = ?");
    if (!row.stmt)
        throw ado::DbError(QString::fromUtf8(sqlite3_errmsg(connection.handle())));
    sqlite3_bind_int64(row.stmt, 1, rowid);
    if (sqlite3_step(row.stmt) != SQLITE_ROW || sqlite3_column_type(row.stmt, 0) == SQLITE_NULL)
        return false;
    const QByteArray value = ado::foldText(columnText(row.stmt, 0));
    return asBarcode ? value.contains(folded) : value == folded;
}

bool PriceIndex::firstRow(ado::Connection &connection, const QString &code, bool withBarcode,
                          std::optional<qint64> *rowid)
{
    const QByteArray folded = ado::foldText(code.toUtf8());
    if (withBarcode && folded.size() < kWindow)
        return false; // a fold that shortened the code: the database decides
    if (!refresh(connection))
        return false;
    std::optional<qint64> found;
    const auto [from, to] = rowsOf(m_codes, hashOf(folded));
    for (auto it = from; it != to; ++it) {
        if (verify(connection, it->second, folded, false)) {
            found = it->second;
            break;
        }
    }
    if (withBarcode) {
        const auto [barFrom, barTo] = rowsOf(m_bars, hashOf(QByteArrayView(folded).first(kWindow)));
        for (auto it = barFrom; it != barTo && (!found || it->second < *found); ++it) {
            if (verify(connection, it->second, folded, true)) {
                found = it->second;
                break;
            }
        }
    }
    *rowid = found;
    return true;
}
