/*
 * Reads a goods file of semicolon-separated lines and either collects its items in memory
 * (ParseGoodsFile) or writes them into a workstation's SQLite pricelist table (ImportGoods). Both
 * paths go through visitLines, which cuts the bytes into lines and calls a FileVisitor's target,
 * item or skip for each one. ParseVisitor merges repeated items by ItemKey; ImportVisitor merges
 * them by byteKey and inserts or updates rows as the lines arrive. ImportGoods needs a fixed
 * order: open the database, install the shared wait budget, BEGIN IMMEDIATE, clear or read the
 * known rows, visit, COMMIT. Any throw before the commit rolls the transaction back.
 */
#include "GoodsImport.h"

#include "AdoDb.h"
#include "CodePage.h"
#include "Files.h"
#include "Regional.h"
#include "Seams.h"
#include "Workstation.h"

#include "GoodsFileRule.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMultiHash>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace halverdin {
namespace {

using goodsrule::Encoding;

constexpr int kLongestLine = 4096;   // bytes; far beyond any real catalogue line
constexpr int kLongestText = 255;    // a Jet text column holds no more

// Windows-1251 byte -> its character in UTF-8, for the rows SQLite stores.
struct Utf8Of {
    // Not NUL-terminated: size tells how many of these bytes are used.
    char bytes[4];
    int size;
};
// Built once, on the first call, by decoding each of the 256 bytes on its own, so decodeInto
// converts a field byte by byte without building a QString for each field.
const std::array<Utf8Of, 256> &cp1251Table()
{
    static const std::array<Utf8Of, 256> table = [] {
        std::array<Utf8Of, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const QByteArray utf8 = cp1251::decode(QByteArray(1, char(b))).toUtf8();
            t[b].size = int(utf8.size());
            std::memcpy(t[b].bytes, utf8.constData(), size_t(utf8.size()));
        }
        return t;
    }();
    return table;
}

// The same set as isspace in the "C" locale, but with no dependence on the current locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

// Returns a view into the same bytes and copies nothing, so the result is valid only as long as
// the caller's buffer.
QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

// Also without the no-break spaces at either end, as text is trimmed.
QByteArrayView trimmed(QByteArrayView v, Encoding encoding)
{
    const QByteArrayView nbsp = encoding == Encoding::Utf8 ? QByteArrayView("\xC2\xA0") : QByteArrayView("\xA0");
    // Blanks and no-break spaces may alternate, so the loop repeats until a round removes nothing.
    // For " \xA0 x" the first round leaves " x", the second leaves "x", and the third changes
    // nothing and returns.
    for (;;) {
        const QByteArrayView before = v;
        v = trimmed(v);
        while (v.startsWith(nbsp))
            v = v.sliced(nbsp.size());
        while (v.endsWith(nbsp))
            v.chop(nbsp.size());
        if (v.size() == before.size())
            return v;
    }
}

// The field as UTF-8 into out; the length in characters as a Jet column
// counts them.
int decodeInto(QByteArrayView field, Encoding encoding, std::string &out)
{
    out.clear();
    if (encoding == Encoding::Utf8) {
        // The UTF-8 branch counts characters in UTF-16 units. A byte that is not a continuation
        // byte (10xxxxxx) starts a character, and a lead byte of 0xF0 or more counts 2, as a
        // surrogate pair. "aЯ" (61 D0 AF) gives 2, and a four-byte character gives 2.
        out.assign(field.data(), size_t(field.size()));
        int chars = 0;
        for (char c : field) {
            const auto b = static_cast<unsigned char>(c);
            chars += (b & 0xC0) != 0x80 ? (b >= 0xF0 ? 2 : 1) : 0;
        }
        return chars;
    }
    // Here one byte is one character, so the byte count is returned even though out grows by each
    // byte's UTF-8 size.
    const auto &table = cp1251Table();
    for (char c : field) {
        const Utf8Of &u = table[static_cast<unsigned char>(c)];
        out.append(u.bytes, size_t(u.size));
    }
    return int(field.size());
}

// Used only for the target text and for reasons shown to people, where a QString is wanted.
QString decodeText(QByteArrayView bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? QString::fromUtf8(bytes) : cp1251::decode(bytes.toByteArray());
}

// Control bytes, and in Windows-1251 0x98, which has no character there.
bool hasForeignBytes(QByteArrayView line, Encoding encoding)
{
    // Tab is allowed because it can stand between fields and is removed by trimming.
    for (char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F || (b == 0x98 && encoding == Encoding::Windows1251))
            return true;
    }
    return false;
}

// [+-]digits[.,digits] or [+-][.,]digits.
bool parsePrice(QByteArrayView text, double *price)
{
    // from_chars accepts neither '+' nor ',', so a cleaned copy is built in buffer: '+' is
    // dropped, '-' is kept and the single separator becomes '.'. " +12,50 " gives "12.50", which
    // is 12.5; ",5" gives ".5"; "1,2,3" fails at the second separator.
    const QByteArrayView t = trimmed(text);
    char buffer[64];
    // Because t is shorter than buffer, n never exceeds t.size() and every write stays inside
    // buffer.
    if (t.isEmpty() || t.size() >= qsizetype(sizeof buffer))
        return false;
    qsizetype i = 0, digits = 0, separators = 0;
    if (t[0] == '+' || t[0] == '-')
        ++i;
    qsizetype n = 0;
    if (t[0] == '-')
        buffer[n++] = '-';
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            ++digits;
            buffer[n++] = c;
        } else if ((c == '.' || c == ',') && separators == 0) {
            ++separators;
            buffer[n++] = '.';
        } else {
            return false;
        }
    }
    // A lone sign or separator such as "+" or "." is refused here, before from_chars sees it.
    if (digits == 0)
        return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(buffer, buffer + n, value);
    if (ec != std::errc() || end != buffer + n || !std::isfinite(value))
        return false;
    *price = value;
    return true;
}

bool parseKind(QByteArrayView text, int *kind)
{
    QByteArrayView t = trimmed(text);
    // from_chars for int takes '-' but not '+', so one leading '+' is removed first. "+7" gives 7;
    // "3.0" fails because parsing ends at '.'. Negative values pass here and are refused by
    // parseLine.
    if (!t.isEmpty() && t[0] == '+')
        t = t.sliced(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.isEmpty() || ec != std::errc() || end != t.data() + t.size())
        return false;
    *kind = value;
    return true;
}

QString quoted(const QString &text)
{
    const int shown = 40;
    return QLatin1Char('"') + (text.size() > shown ? text.left(shown) + QStringLiteral("...") : text) + QLatin1Char('"');
}

QString folderOf(const QString &path)
{
    // Either kind of separator counts, and the result keeps it: "C:\st\goods.txt" gives "C:\st\",
    // while a bare "goods.txt" gives an empty string.
    const int sep = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return sep < 0 ? QString() : path.left(sep + 1);
}

// A goods line's loaded fields, UTF-8; reused from line to line.
struct RawItem {
    std::string code;
    std::string barcode;
    std::string name;
    double price = 0;
    int kind = 0;
};

// The checks run in order: length, foreign bytes, field count, code present, text lengths, price,
// kind. reason is set only when false is returned, and out may then hold some fields of the
// refused line.
bool parseLine(QByteArrayView line, Encoding encoding, RawItem &out, QString *reason)
{
    if (line.size() > kLongestLine) {
        *reason = QStringLiteral("строка длиннее %1 байт").arg(kLongestLine);
        return false;
    }
    if (hasForeignBytes(line, encoding)) {
        *reason = QStringLiteral("текст не в кодировке файла (управляющие байты)");
        return false;
    }
    QByteArrayView fields[goodsrule::kFieldCount];
    int count = 0;
    qsizetype from = 0;
    // Splitting counts every field, even past the array, so a line of 23 fields is reported as 23.
    // An empty line is one field, and a trailing ';' adds an empty field.
    for (;;) {
        const qsizetype sep = line.indexOf(';', from);
        const QByteArrayView field = line.sliced(from, (sep < 0 ? line.size() : sep) - from);
        if (count < goodsrule::kFieldCount)
            fields[count] = field;
        ++count;
        if (sep < 0)
            break;
        from = sep + 1;
    }
    if (count != goodsrule::kFieldCount) {
        *reason = QStringLiteral("полей %1 вместо %2").arg(count).arg(goodsrule::kFieldCount);
        return false;
    }
    // Text fields also lose no-break spaces; price and kind use plain trimming inside their
    // parsers. A code made only of spaces counts as missing.
    const int codeChars = decodeInto(trimmed(fields[0], encoding), encoding, out.code);
    const int barChars = decodeInto(trimmed(fields[1], encoding), encoding, out.barcode);
    const int nameChars = decodeInto(trimmed(fields[2], encoding), encoding, out.name);
    if (out.code.empty()) {
        *reason = QStringLiteral("нет кода");
        return false;
    }
    // Lengths are compared in characters, so 255 Cyrillic letters of a Windows-1251 file pass even
    // though out.name holds 510 bytes.
    if (codeChars > kLongestText || barChars > kLongestText || nameChars > kLongestText) {
        *reason = QStringLiteral("код, штрихкод или наименование длиннее %1 символов").arg(kLongestText);
        return false;
    }
    if (!parsePrice(fields[4], &out.price)) {
        *reason = QStringLiteral("цена не число: ") + quoted(decodeText(trimmed(fields[4]), encoding));
        return false;
    }
    if (out.price < 0) {
        *reason = QStringLiteral("отрицательная цена: ") + quoted(decodeText(trimmed(fields[4]), encoding));
        return false;
    }
    if (!parseKind(fields[18], &out.kind) || out.kind < 0) {
        *reason = QStringLiteral("вид товара не число: ") + quoted(decodeText(trimmed(fields[18]), encoding));
        return false;
    }
    return true;
}

// The merge key in bytes: the code folded as velmo_fold folds it, and the kind.
QByteArray byteKey(const char *code, qsizetype size, int kind)
{
    // The ASCII path avoids a QString for each table row and gives the same key as case folding.
    // Code "Ab" with kind 2 gives "ab\x1f2", the byte form of ItemKey's key.
    QByteArray key;
    if (std::all_of(code, code + size, [](char c) { return uchar(c) < 0x80; })) {
        // The extra 12 bytes leave room for the separator and up to 11 characters of the kind, as
        // in "-2147483648".
        key.reserve(size + 12);
        key.append(code, size);
        for (char &c : key)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
    } else {
        key = QString::fromUtf8(code, size).toCaseFolded().toUtf8();
    }
    key += '\x1f';
    key += QByteArray::number(kind);
    return key;
}

// What a goods file holds, line by line: the target, each item, each line
// left out. The whole-file refusals are decided before (goodsrule).
class FileVisitor {
public:
    virtual ~FileVisitor() = default;
    virtual void target(const QString &text) = 0;
    virtual void item(int line, const RawItem &item) = 0;
    virtual void skip(int line, const QString &reason) = 0;
};

// Returns false when the file is neither goods nor the two header lines.
bool visitLines(const QByteArray &bytes, const goodsrule::CodePage &page, FileVisitor &visitor, int *goodsLines)
{
    // The BOM is passed over. Lines end at LF and a CR before it is dropped, so LF-only files
    // split alike. A final line without LF is still visited, and nothing follows a final LF.
    const QByteArrayView all = QByteArrayView(bytes).sliced(page.bomSize);
    RawItem item;
    QString reason;
    int number = 0;
    bool targetIsGoods = false;
    bool headerOnly = false;
    int lines = 0;
    *goodsLines = 0;
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype lf = all.indexOf('\n', from);
        QByteArrayView line = all.sliced(from, (lf < 0 ? all.size() : lf) - from);
        from = lf < 0 ? all.size() : lf + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        ++number;
        ++lines;
        if (number == 1) {
            visitor.target(decodeText(line, page.encoding));
            // A file without its target line would lose its first item unseen.
            if (parseLine(line, page.encoding, item, &reason)) {
                targetIsGoods = true;
                visitor.skip(1, QStringLiteral("строка товара вместо строки адресата: первая строка не загружается"));
            }
            continue;
        }
        if (number == 2)
            headerOnly = line == "#";
        if (trimmed(line).isEmpty() || line == "#")
            continue;
        // Every line that is tried counts here, whether it loads or is skipped. A file with only
        // bad goods lines therefore returns true and has its skips reported.
        ++*goodsLines;
        if (!parseLine(line, page.encoding, item, &reason)) {
            visitor.skip(number, reason);
            continue;
        }
        visitor.item(number, item);
    }
    return *goodsLines > 0 || targetIsGoods || (lines == 2 && headerOnly);
}

const QString kNothingToLoad = QStringLiteral("в файле нет строк товаров, и это не пустой справочник из двух строк заголовка");

class ParseVisitor : public FileVisitor {
public:
    explicit ParseVisitor(GoodsFile &file)
        : m_file(file)
    {
    }
    void target(const QString &text) override { m_file.target = text; }
    void item(int line, const RawItem &raw) override
    {
        GoodsItem item{QString::fromStdString(raw.code), QString::fromStdString(raw.barcode),
                       QString::fromStdString(raw.name), raw.price, raw.kind};
        const QString key = ItemKey(item.code, item.kind);
        const auto known = m_seen.find(key);
        if (known == m_seen.end()) {
            m_seen.insert(key, Seen{int(m_file.items.size()), line});
            m_file.items << item;
        } else {
            // These entries arrive after higher line numbers, which is why the list is sorted
            // afterwards.
            m_file.skipped << SkippedLine{known->line, QStringLiteral("тот же товар ещё раз в строке %1, загружена она").arg(line)};
            m_file.items[known->index] = item;
            known->line = line;
        }
    }
    void skip(int line, const QString &reason) override { m_file.skipped << SkippedLine{line, reason}; }

private:
    struct Seen {
        int index; // in items
        int line;  // the line that gave it last
    };
    GoodsFile &m_file;
    QHash<QString, Seen> m_seen;
};

void sortByLine(QList<SkippedLine> &skipped)
{
    // Entries for replaced lines come out of order; stable sorting orders by number and keeps
    // entries of equal number in arrival order.
    std::stable_sort(skipped.begin(), skipped.end(),
                     [](const SkippedLine &a, const SkippedLine &b) { return a.number < b.number; });
}

} // namespace

// Always read as Windows-1251; there is no UTF-8 path here.
bool ParseGoodsLine(const QByteArray &line, GoodsItem *item, QString *reason)
{
    RawItem raw;
    if (!parseLine(line, Encoding::Windows1251, raw, reason))
        return false;
    *item = GoodsItem{QString::fromStdString(raw.code), QString::fromStdString(raw.barcode),
                      QString::fromStdString(raw.name), raw.price, raw.kind};
    return true;
}

QString ItemKey(const QString &code, int kind)
{
    return code.toCaseFolded() + QLatin1Char('\x1f') + QString::number(kind);
}

GoodsFile ParseGoodsFile(const QByteArray &bytes)
{
    GoodsFile file;
    file.refused = goodsrule::Refusal(bytes);
    // A refused file is not visited, so target, items and skipped stay empty.
    if (!file.refused.isEmpty())
        return file;
    ParseVisitor visitor(file);
    int goodsLines = 0;
    if (!visitLines(bytes, goodsrule::DecideCodePage(bytes), visitor, &goodsLines))
        file.refused = kNothingToLoad;
    sortByLine(file.skipped);
    return file;
}

bool PlanImport(const QString &path, const QString &importFolder, ImportPlan *plan, QString *reason)
{
    // "C:\st\goods.tmp" gives folder "C:\st\" and file goods.tmp, which is read from importFolder.
    // "C:\st\" and an existing folder "C:\st" both mean goods.txt. Only the file name of path is
    // kept for the goods file.
    QString folder = folderOf(path);
    QString fileName = path.mid(folder.size());
    const QString native = files::nativePath(path);
    if (!fileName.isEmpty() && !native.isEmpty() && QFileInfo(native).isDir()) {
        folder = files::withTrailingBackslash(path);
        fileName.clear();
    }
    if (folder.isEmpty()) {
        *reason = QStringLiteral("не указана папка кассы: ") + quoted(path);
        return false;
    }
    if (fileName.isEmpty())
        fileName = kPanelGoodsFileName;
    // Either name would point at a folder inside importFolder rather than at a file.
    if (fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
        *reason = QStringLiteral("недопустимое имя файла: ") + quoted(fileName);
        return false;
    }
    plan->stationFolder = folder;
    plan->goodsFile = files::withTrailingBackslash(importFolder) + fileName;
    return true;
}

namespace {

// The workstation's database, straight on SQLite: the import needs none of
// the connection layer's SQL functions. Never created when missing.
class Database {
public:
    explicit Database(const QString &stationFolder)
    {
        const QString windows = ado::Connection::element(WorkstationDbConnection(stationFolder, kDefaultDbPassword),
                                                         QStringLiteral("Data Source"));
        const QString native = files::nativePath(windows);
        if (native.isEmpty() || !QFileInfo(native).isFile())
            throw ado::DbError(QStringLiteral("не найден файл базы данных %1").arg(windows));
        // Opened without SQLITE_OPEN_CREATE, so a file that vanished after the check fails to open
        // rather than being created empty.
        if (sqlite3_open_v2(QFile::encodeName(native).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw ado::DbError(QStringLiteral("не удалось открыть базу данных %1: %2")
                                   .arg(windows, QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    // sqlite3_close_v2 accepts a null handle.
    ~Database() { sqlite3_close_v2(m_db); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    sqlite3 *get() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// One bound for every wait of one import, counted from its start: the lock
// waits end when it is spent, at whatever statement they come.
struct WaitBudget {
    // ImportGoods starts this clock before it reads the goods file, so reading time is spent from
    // the same bound.
    QElapsedTimer clock;
    int boundMs = kLockWaitMs;
};

// SQLite calls this each time a lock is refused. Returning 1 retries after 10 ms; returning 0
// makes the statement fail with SQLITE_BUSY, which Statement turns into BusyError. The call count
// is ignored, because the bound is time, not tries.
int budgetHandler(void *budget, int)
{
    const auto *b = static_cast<WaitBudget *>(budget);
    if (b->clock.elapsed() >= b->boundMs)
        return 0;
    sqlite3_sleep(10);
    return 1;
}

// A type of its own so ImportGoods can catch it before the general std::exception handler.
class BusyError : public std::runtime_error {
public:
    BusyError()
        : std::runtime_error("busy")
    {
    }
};

class Statement {
public:
    // Preparation can also meet a locked schema, so even the constructor may throw BusyError.
    Statement(sqlite3 *db, const char *sql)
        : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail(sqlite3_errcode(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // SQLITE_STATIC binds the string without copying, so value must stay unchanged until run.
    // Every caller rebinds all parameters right before each run.
    void text(int i, const std::string &value) { sqlite3_bind_text(m_stmt, i, value.data(), int(value.size()), SQLITE_STATIC); }
    void real(int i, double value) { sqlite3_bind_double(m_stmt, i, value); }
    void integer(int i, qint64 value) { sqlite3_bind_int64(m_stmt, i, value); }
    // One row step; true while rows come.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(rc);
        return false;
    }
    void run()
    {
        step();
        sqlite3_reset(m_stmt);
    }
    sqlite3_stmt *get() const { return m_stmt; }

private:
    [[noreturn]] void fail(int rc)
    {
        // Extended codes are masked to their primary code: SQLITE_BUSY_SNAPSHOT (517) & 0xFF is 5,
        // SQLITE_BUSY.
        if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
            throw BusyError();
        if ((rc & 0xFF) == SQLITE_NOTADB)
            throw ado::DbError(QStringLiteral("файл не является базой данных"));
        throw ado::DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

void exec(sqlite3 *db, const char *sql)
{
    // The temporary Statement is finalized at the end of this full expression.
    Statement(db, sql).run();
}

// Writes the items as they come: a new item is inserted, a known one (in the
// table, or earlier in the file) has its rows updated.
class ImportVisitor : public FileVisitor {
public:
    ImportVisitor(sqlite3 *db, ImportResult &result)
        : m_insert(db, "INSERT INTO pricelist (cod, bar, name, price, tip) VALUES (?, ?, ?, ?, ?)")
        , m_update(db, "UPDATE pricelist SET bar = ?, name = ?, price = ?, tip = ? WHERE rowid = ?")
        , m_recode(db, "UPDATE pricelist SET cod = ? WHERE rowid = ?")
        , m_db(db)
        , m_result(result)
    {
    }

    // The rows the table holds, by item; a table may hold one item twice,
    // and both rows are updated, as an UPDATE by code would.
    void readKnown()
    {
        Statement known(m_db, "SELECT rowid, cod, tip FROM pricelist");
        while (known.step()) {
            sqlite3_stmt *row = known.get();
            const auto *code = reinterpret_cast<const char *>(sqlite3_column_text(row, 1));
            // Column text is fetched before its byte count, so the count is that of the UTF-8
            // text. A NULL code becomes an empty code.
            const QByteArray key = byteKey(code ? code : "", sqlite3_column_bytes(row, 1), sqlite3_column_int(row, 2));
            const qint64 rowid = sqlite3_column_int64(row, 0);
            const auto at = m_rows.find(key);
            if (at == m_rows.end())
                m_rows.insert(key, Row{rowid, 0});
            else
                m_moreRows.insert(key, rowid);
        }
    }

    void target(const QString &) override {}
    void item(int line, const RawItem &item) override
    {
        const QByteArray key = byteKey(item.code.data(), qsizetype(item.code.size()), item.kind);
        const auto at = m_rows.find(key);
        if (at == m_rows.end()) {
            m_insert.text(1, item.code);
            m_insert.text(2, item.barcode);
            m_insert.text(3, item.name);
            m_insert.real(4, item.price);
            m_insert.integer(5, item.kind);
            m_insert.run();
            // The rowid of this insert, so a later line with the same item updates the row just
            // added. With clearFirst, m_rows starts empty and each first appearance is inserted.
            m_rows.insert(key, Row{sqlite3_last_insert_rowid(m_db), line});
            ++m_result.loaded;
            return;
        }
        if (at->line > 0) {
            // Inserted from an earlier line: the later line holds, its code included.
            m_result.skipped << SkippedLine{at->line, QStringLiteral("тот же товар ещё раз в строке %1, загружена она").arg(line)};
            at->line = line;
            m_recode.text(1, item.code);
            m_recode.integer(2, at->rowid);
            m_recode.run();
        } else {
            ++m_result.loaded;
            at->line = line;
        }
        update(at->rowid, item);
        // QMultiHash keeps equal keys together, so the walk stops at the first different key.
        for (auto more = m_moreRows.constFind(key); more != m_moreRows.cend() && more.key() == key; ++more)
            update(more.value(), item);
    }
    void skip(int line, const QString &reason) override { m_result.skipped << SkippedLine{line, reason}; }

private:
    // The code column is left alone; only m_recode changes a row's code spelling.
    void update(qint64 rowid, const RawItem &item)
    {
        m_update.text(1, item.barcode);
        m_update.text(2, item.name);
        m_update.real(3, item.price);
        m_update.integer(4, item.kind);
        m_update.integer(5, rowid);
        m_update.run();
    }

    struct Row {
        qint64 rowid;
        int line; // of the file that gave it last; 0: only in the table
    };
    Statement m_insert;
    Statement m_update;
    Statement m_recode;
    sqlite3 *m_db;
    ImportResult &m_result;
    // One entry per key: the first row read, or the row inserted.
    QHash<QByteArray, Row> m_rows;
    QMultiHash<QByteArray, qint64> m_moreRows;
};

const QString kBusy = QStringLiteral("база данных кассы занята другой программой; загрузка ничего не изменила, "
                                     "повторите позже");

} // namespace

ImportResult ImportGoods(const ImportPlan &plan, bool clearFirst)
{
    ImportResult result;
    WaitBudget budget;
    budget.clock.start();
    const QString native = files::nativePath(plan.goodsFile);
    QFile in(native);
    if (native.isEmpty() || !QFileInfo(native).isFile() || !in.open(QIODevice::ReadOnly)) {
        result.failure = QStringLiteral("нет файла ") + plan.goodsFile;
        return result;
    }
    const QByteArray bytes = in.readAll();
    in.close();
    const QString refused = goodsrule::Refusal(bytes);
    if (!refused.isEmpty()) {
        result.failure = refused;
        return result;
    }
    const goodsrule::CodePage page = goodsrule::DecideCodePage(bytes);

    try {
        const Database database(plan.stationFolder);
        sqlite3 *db = database.get();
        // Installed before the first statement, so even the probe waits within the budget.
        sqlite3_busy_handler(db, budgetHandler, &budget);
        // A file that is no database says so at its first statement.
        Statement(db, "SELECT count(*) FROM sqlite_master").run();
        // Dirty pages stay in memory until the commit: a spill in between
        // would take the exclusive lock and shut the cashier's readers out
        // for as long as the wait for it lasts.
        exec(db, "PRAGMA cache_spill = OFF");
        // The write lock first: a database another program writes is told
        // before any row is read. Readers go on meanwhile.
        exec(db, "BEGIN IMMEDIATE");
        // Whatever fails before the commit took leaves the database as it was.
        auto rollback = qScopeGuard([db] { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); });
        // Declared after the guard, so its statements are finalized before ROLLBACK runs; the
        // guard in turn runs before the database closes.
        ImportVisitor writer(db, result);
        if (clearFirst) {
            // The delete is inside the transaction, so a load that fails afterwards brings the old
            // rows back. readKnown is skipped because the table is then empty.
            exec(db, "DELETE FROM pricelist");
            result.cleared = true;
        } else {
            writer.readKnown();
        }
        int goodsLines = 0;
        // The two-header-line file passes with nothing loaded or skipped and is committed, so with
        // clearFirst the table is left empty.
        if (!visitLines(bytes, page, writer, &goodsLines))
            result.failure = kNothingToLoad;
        else if (result.loaded == 0 && !result.skipped.isEmpty())
            result.failure = QStringLiteral("ни одна строка товаров не загружена");
        if (!result.failure.isEmpty())
            throw std::runtime_error("nothing to load");
        // The commit may wait for readers to leave; if the budget runs out, BusyError comes before
        // dismiss and the guard rolls back.
        exec(db, "COMMIT");
        rollback.dismiss();
        sortByLine(result.skipped);
    } catch (const BusyError &) {
        // Everything is reset, skip list included, so the report holds only the busy message.
        result = ImportResult{};
        result.busy = true;
        result.failure = kBusy;
    } catch (const std::exception &e) {
        // The transaction was rolled back, so nothing counts as loaded or cleared. A failure set
        // before the throw keeps its skip list.
        result.loaded = 0;
        result.cleared = false;
        if (result.failure.isEmpty()) {
            result.skipped.clear();
            result.failure = QStringLiteral("ошибка базы данных кассы: ") + errorText(e);
        }
        sortByLine(result.skipped);
    }
    return result;
}

QString Summary(const ImportResult &result)
{
    // The skipped count includes repeated-item entries as well as lines that failed to parse.
    return QStringLiteral("загружено %1, пропущено %2").arg(result.loaded).arg(result.skipped.size())
        + (result.cleared ? QStringLiteral(", справочник очищен") : QString());
}

QStringList ReportLines(const ImportPlan &plan, const ImportResult &result)
{
    // The first line gives date, time, goods file and the summary or failure; one line follows for
    // each skipped entry in result order.
    const QDateTime now = seams::now();
    QString head = regional::formatDate(now.date()) + QLatin1Char(' ') + regional::formatTime(now.time())
        + QStringLiteral("  ") + plan.goodsFile + QStringLiteral(": ");
    QStringList lines{head + (result.ok() ? Summary(result) : QStringLiteral("не загружено, ") + result.failure)};
    for (const SkippedLine &s : result.skipped)
        lines << QStringLiteral("строка %1: %2").arg(s.number).arg(s.reason);
    return lines;
}

} // namespace halverdin
