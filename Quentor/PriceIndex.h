#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

namespace ado {
class Connection;
}

// Where the rows of pricelist are, by code and by barcode, folded as the
// database compares text: a look-up reads its row by rowid instead of
// folding every row of the catalogue. No index is added to the database,
// which belongs to the cashier program; this one lives with the connection
// and is read again whenever the connection reopened or another program
// committed a change (PRAGMA data_version), so it never answers from rows
// that are no longer there. Call it inside a transaction, so that what it
// checks and the row read after it see the same database.
class PriceIndex {
public:
    // The first row, in the order a scan of pricelist gives them (rowid),
    // whose cod equals code, or, withBarcode, whose bar contains code;
    // nothing when there is none. False when the index cannot answer (the
    // table is not what it reads); the caller then asks the database itself.
    bool firstRow(ado::Connection &connection, const QString &code, bool withBarcode, std::optional<qint64> *rowid);

private:
    using Entries = std::vector<std::pair<quint64, qint64>>; // hash, rowid; sorted
    bool refresh(ado::Connection &connection);
    bool build(ado::Connection &connection);
    bool verify(ado::Connection &connection, qint64 rowid, const QByteArray &folded, bool asBarcode);

    Entries m_codes;
    Entries m_bars; // every window of a bar's first bytes, so a contained code is found by its start
    quint64 m_generation = 0;
    qint64 m_version = -1;
    bool m_valid = false;
};
