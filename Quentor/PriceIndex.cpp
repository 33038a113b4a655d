/*
 * Indexes the pricelist rows in memory so that a lookup by code, or by part of a barcode, tests
 * only a few rows. Each code is folded and hashed whole. Each barcode is folded and hashed at
 * every 13-byte window. A lookup hashes the folded key and collects the rowids that have an equal
 * hash. Such rowids are only candidates: callers confirm each row with matches or codeMatches,
 * because hashes can collide and a barcode hit checks only the key's first 13 bytes. refresh
 * rebuilds the index only when the connection's generation or data version has changed.
 */
#include "PriceIndex.h"

#include "AdoDb.h"

#include <QByteArrayView>
#include <algorithm>
#include <sqlite3.h>

namespace {

// Barcodes are found by the first kWindow bytes of the folded code; codes
// shorter than that are never looked for in bar.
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

// The fold of velmo_fold into a buffer used again row after row: plain
// ASCII, nearly every code and barcode, needs no allocation.
QByteArrayView foldInto(QByteArrayView text, QByteArray *buffer)
{
    // ASCII input is lowercased for A-Z only, right in the buffer. Any other byte sends the whole
    // text through ado::foldUtf8.
    if (std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; })) {
        buffer->resize(text.size());
        char *out = buffer->data();
        for (const char c : text)
            *out++ = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    } else {
        *buffer = ado::foldUtf8(text);
    }
    // The view points into the buffer, so it is valid only until the buffer is next written.
    return QByteArrayView(*buffer);
}

QByteArrayView columnText(sqlite3_stmt *stmt, int column)
{
    // The text pointer is taken before the byte count, and it is valid only until the next
    // sqlite3_step.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QByteArrayView(text, sqlite3_column_bytes(stmt, column));
}

using Entries = std::vector<std::pair<quint64, qint64>>;

void appendRowsOf(const Entries &entries, quint64 hash, std::vector<qint64> *rows)
{
    // Entries are sorted by the pair (hash, rowid), so pairing the hash with INT64_MIN finds that
    // hash's first entry. The rowids then come out in ascending order.
    auto it = std::lower_bound(entries.begin(), entries.end(), std::make_pair(hash, qint64(INT64_MIN)));
    for (; it != entries.end() && it->first == hash; ++it)
        rows->push_back(it->second);
}

QByteArray folded(const QVariant &value)
{
    return ado::foldUtf8(value.toString().toUtf8());
}

} // namespace

bool PriceIndex::refresh(ado::Connection &connection)
{
    const qint64 version = connection.dataVersion();
    if (version < 0)
        return false; // nothing tells whether another program changed the rows
    if (m_valid && m_generation == connection.generation() && m_version == version)
        return true;
    // The index is marked invalid before it is rebuilt. A build that fails or throws then leaves
    // no stale index that counts as current.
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
    sqlite3 *db = connection.handle();
    sqlite3_stmt *all = nullptr;
    if (!db || sqlite3_prepare_v2(db, "SELECT rowid, cod, bar FROM pricelist", -1, &all, nullptr) != SQLITE_OK) {
        sqlite3_finalize(all);
        return false;
    }
    QByteArray buffer;
    int rc;
    while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
        const qint64 rowid = sqlite3_column_int64(all, 0);
        // NULL equals nothing, as in SQL.
        if (sqlite3_column_type(all, 1) != SQLITE_NULL)
            m_codes.emplace_back(hashOf(foldInto(columnText(all, 1), &buffer)), rowid);
        if (sqlite3_column_type(all, 2) != SQLITE_NULL) {
            // A 20-byte barcode yields windows at offsets 0..7, which is 8 entries. The code's
            // hash was taken before this fold reused the buffer.
            const QByteArrayView bar = foldInto(columnText(all, 2), &buffer);
            for (qsizetype at = 0; at + kWindow <= bar.size(); ++at)
                m_bars.emplace_back(hashOf(bar.sliced(at, kWindow)), rowid);
        }
    }
    sqlite3_finalize(all);
    if (rc != SQLITE_DONE) {
        m_codes.clear();
        m_bars.clear();
        throw ado::DbError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    std::sort(m_codes.begin(), m_codes.end());
    std::sort(m_bars.begin(), m_bars.end());
    // A barcode that repeats a window gives the same (hash, rowid) pair twice, so only one is
    // kept.
    m_bars.erase(std::unique(m_bars.begin(), m_bars.end()), m_bars.end());
    return true;
}

bool PriceIndex::searchable(const QString &code, bool withBarcode)
{
    // Without barcodes, any code can be searched. With barcodes, a key shorter than the window can
    // never match an indexed barcode window.
    return !withBarcode || ado::foldUtf8(code.toUtf8()).size() >= kWindow;
}

std::vector<qint64> PriceIndex::candidates(const QString &code, bool withBarcode) const
{
    const QByteArray key = ado::foldUtf8(code.toUtf8());
    std::vector<qint64> rows;
    appendRowsOf(m_codes, hashOf(key), &rows);
    if (withBarcode && key.size() >= kWindow) {
        // A key longer than 13 bytes is found by its first 13 bytes, wherever they occur in a
        // barcode. matches then checks that the whole key is contained.
        appendRowsOf(m_bars, hashOf(QByteArrayView(key).first(kWindow)), &rows);
        // The code hits and the barcode hits can name the same row, so the merged list is sorted
        // and made unique.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    return rows;
}

bool PriceIndex::matches(const QString &code, bool withBarcode, const QVariant &cod, const QVariant &bar)
{
    const QByteArray key = ado::foldUtf8(code.toUtf8());
    if (!cod.isNull() && folded(cod) == key)
        return true;
    return withBarcode && !bar.isNull() && folded(bar).contains(key);
}

QByteArrayView PriceIndex::fold(QStringView code, QByteArray *buffer)
{
    if (std::all_of(code.begin(), code.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        buffer->resize(code.size());
        char *out = buffer->data();
        // For ASCII one UTF-16 unit gives one byte, so the buffer size equals code.size().
        for (const QChar c : code)
            *out++ = char(c.unicode() >= 'A' && c.unicode() <= 'Z' ? c.unicode() - 'A' + 'a' : c.unicode());
        return QByteArrayView(*buffer);
    }
    *buffer = ado::foldUtf8(code.toUtf8());
    return QByteArrayView(*buffer);
}

void PriceIndex::codeCandidates(QByteArrayView folded, std::vector<qint64> *rows) const
{
    // The vector is cleared first, so a caller can reuse one vector for each lookup.
    rows->clear();
    appendRowsOf(m_codes, hashOf(folded), rows);
}

bool PriceIndex::codeMatches(QByteArrayView folded, QByteArrayView cod, QByteArray *buffer)
{
    // foldInto rewrites the buffer before the comparison, so folded must not view that same
    // buffer.
    return foldInto(cod, buffer) == folded;
}
