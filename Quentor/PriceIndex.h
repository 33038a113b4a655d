#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QtGlobal>
#include <utility>
#include <vector>

namespace ado {
class Connection;
}

// Where the rows of pricelist are, by code and by barcode, folded as the
// database compares text: a look-up reads its rows by rowid instead of
// folding every row of the catalogue. No index is added to the database,
// which belongs to the cashier program; this one lives with the connection
// and is read again whenever the connection reopened or another program
// committed a change (PRAGMA data_version), so it never answers from rows
// that are no longer there. Use it inside a transaction, so that the check
// and the rows read after it see the same database.
class PriceIndex {
public:
    // Makes the index agree with the database; false when it cannot (the
    // table is not what it reads): the caller then asks the database itself.
    bool refresh(ado::Connection &connection);

    // Rows that may be the ones whose cod equals code or, withBarcode, whose
    // bar contains it, lowest rowid first (the order of a scan). Each is only
    // a candidate until matches() says so of the row read.
    std::vector<qint64> candidates(const QString &code, bool withBarcode) const;
    static bool matches(const QString &code, bool withBarcode, const QVariant &cod, const QVariant &bar);

    // A fold that made a long code shorter than a barcode window: the
    // database must search bar itself.
    static bool searchable(const QString &code, bool withBarcode);

    // The same by code alone, for a loop of look-ups: the code folded once
    // into a buffer used again, the rows into a list used again, and a row's
    // cod compared as the C API gives it (UTF-8).
    static QByteArrayView fold(QStringView code, QByteArray *buffer);
    void codeCandidates(QByteArrayView folded, std::vector<qint64> *rows) const;
    static bool codeMatches(QByteArrayView folded, QByteArrayView cod, QByteArray *buffer);

private:
    using Entries = std::vector<std::pair<quint64, qint64>>; // hash, rowid; sorted
    bool build(ado::Connection &connection);

    Entries m_codes;
    Entries m_bars; // every window of a bar, so a contained code is found by its start
    quint64 m_generation = 0;
    qint64 m_version = -1;
    bool m_valid = false;
};
