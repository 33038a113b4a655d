#include "GoodsImport.h"

#include "AdoDb.h"
#include "CodePage.h"
#include "Files.h"
#include "Regional.h"
#include "Seams.h"
#include "Workstation.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace halverdin {
namespace {

constexpr int kFieldCount = 22;
constexpr int kLongestLine = 4096;   // bytes; far beyond any real catalogue line
constexpr int kLongestText = 255;    // a Jet text column holds no more

// Text that decodes as UTF-8 into Cyrillic letters was written in the wrong
// code page. Valid UTF-8 alone says little: the Windows-1251 bytes of a name
// like "МЁД№1" form valid UTF-8 too, but not Cyrillic.
bool looksLikeUtf8(const QByteArray &bytes)
{
    bool high = false;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            high = true;
            break;
        }
    if (!high)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.contains(QChar::ReplacementCharacter))
        return false;
    for (QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

// Control bytes, and 0x98, which has no character in Windows-1251.
bool hasForeignBytes(const QByteArray &line)
{
    for (char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F || b == 0x98)
            return true;
    }
    return false;
}

bool parsePrice(const QString &text, double *price)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    const QString t = text.trimmed();
    if (!re.match(t).hasMatch())
        return false;
    bool ok = false;
    const double value = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    *price = value;
    return true;
}

QString quoted(const QString &text)
{
    const int shown = 40;
    return QLatin1Char('"') + (text.size() > shown ? text.left(shown) + QStringLiteral("...") : text) + QLatin1Char('"');
}

// SQLite's "database is locked" says too little to the person at the screen.
QString busyOr(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (code == QLatin1String("5") || code == QLatin1String("6"))
        return QStringLiteral("база данных занята другой программой, повторите позже");
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

QString folderOf(const QString &path)
{
    const int sep = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return sep < 0 ? QString() : path.left(sep + 1);
}

} // namespace

bool ParseGoodsLine(const QByteArray &line, GoodsItem *item, QString *reason)
{
    if (line.size() > kLongestLine) {
        *reason = QStringLiteral("строка длиннее %1 байт").arg(kLongestLine);
        return false;
    }
    if (looksLikeUtf8(line)) {
        *reason = QStringLiteral("текст не в кодировке Windows-1251 (UTF-8)");
        return false;
    }
    if (hasForeignBytes(line)) {
        *reason = QStringLiteral("текст не в кодировке Windows-1251 (управляющие байты)");
        return false;
    }
    const QStringList fields = cp1251::decode(line).split(QLatin1Char(';'));
    if (fields.size() != kFieldCount) {
        *reason = QStringLiteral("полей %1 вместо %2").arg(fields.size()).arg(kFieldCount);
        return false;
    }
    GoodsItem out;
    out.code = fields.at(0).trimmed();
    out.barcode = fields.at(1).trimmed();
    out.name = fields.at(2).trimmed();
    if (out.code.isEmpty()) {
        *reason = QStringLiteral("нет кода");
        return false;
    }
    if (out.code.size() > kLongestText || out.barcode.size() > kLongestText || out.name.size() > kLongestText) {
        *reason = QStringLiteral("код, штрихкод или наименование длиннее %1 символов").arg(kLongestText);
        return false;
    }
    if (!parsePrice(fields.at(4), &out.price)) {
        *reason = QStringLiteral("цена не число: ") + quoted(fields.at(4));
        return false;
    }
    if (out.price < 0) {
        *reason = QStringLiteral("отрицательная цена: ") + quoted(fields.at(4));
        return false;
    }
    bool ok = false;
    out.kind = fields.at(18).trimmed().toInt(&ok);
    if (!ok || out.kind < 0) {
        *reason = QStringLiteral("вид товара не число: ") + quoted(fields.at(18));
        return false;
    }
    *item = out;
    return true;
}

QString ItemKey(const QString &code, int kind)
{
    return code.toCaseFolded() + QLatin1Char('\x1f') + QString::number(kind);
}

GoodsFile ParseGoodsFile(const QByteArray &bytes)
{
    GoodsFile file;
    if (bytes.isEmpty()) {
        file.refused = QStringLiteral("файл пуст");
        return file;
    }
    if (!bytes.endsWith("\r\n")) {
        file.refused = QStringLiteral("файл не полон: последняя строка не кончается переводом строки (CR LF), "
                                      "файл ещё пишется или оборван");
        return file;
    }
    // Decided by the whole file: one line proves little either way.
    if (looksLikeUtf8(bytes)) {
        file.refused = QStringLiteral("файл не в кодировке Windows-1251 (UTF-8)");
        return file;
    }

    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the final CR LF
    struct Seen {
        int index; // in file.items
        int line;  // the line that gave it last
    };
    QHash<QString, Seen> seen; // by item key
    bool targetIsGoods = false;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        GoodsItem item;
        QString reason;
        if (i == 0) {
            file.target = cp1251::decode(line);
            // A file without its target line would lose its first item unseen.
            if (ParseGoodsLine(line, &item, &reason)) {
                targetIsGoods = true;
                file.skipped << SkippedLine{1, QStringLiteral("строка товара вместо строки адресата: первая строка не загружается")};
            }
            continue;
        }
        if (line.trimmed().isEmpty() || line == "#")
            continue;
        if (!ParseGoodsLine(line, &item, &reason)) {
            file.skipped << SkippedLine{i + 1, reason};
            continue;
        }
        const QString key = ItemKey(item.code, item.kind);
        const auto known = seen.find(key);
        if (known == seen.end()) {
            seen.insert(key, Seen{int(file.items.size()), i + 1});
            file.items << item;
        } else {
            file.skipped << SkippedLine{known->line,
                                        QStringLiteral("тот же товар ещё раз в строке %1, загружена она").arg(i + 1)};
            file.items[known->index] = item;
            known->line = i + 1;
        }
    }
    std::sort(file.skipped.begin(), file.skipped.end(),
              [](const SkippedLine &a, const SkippedLine &b) { return a.number < b.number; });

    const bool headerOnly = lines.size() == 2 && !targetIsGoods && lines.at(1) == "#\r";
    if (file.items.isEmpty() && file.skipped.isEmpty() && !headerOnly)
        file.refused = QStringLiteral("в файле нет строк товаров, и это не пустой справочник из двух строк заголовка");
    return file;
}

bool PlanImport(const QString &path, const QString &importFolder, ImportPlan *plan, QString *reason)
{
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
    if (fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
        *reason = QStringLiteral("недопустимое имя файла: ") + quoted(fileName);
        return false;
    }
    plan->stationFolder = folder;
    plan->goodsFile = files::withTrailingBackslash(importFolder) + fileName;
    return true;
}

ImportResult ImportGoods(const ImportPlan &plan, bool clearFirst)
{
    ImportResult result;
    const QString native = files::nativePath(plan.goodsFile);
    QFile in(native);
    if (native.isEmpty() || !QFileInfo(native).isFile() || !in.open(QIODevice::ReadOnly)) {
        result.failure = QStringLiteral("нет файла ") + plan.goodsFile;
        return result;
    }
    const GoodsFile file = ParseGoodsFile(in.readAll());
    result.skipped = file.skipped;
    if (!file.refused.isEmpty()) {
        result.failure = file.refused;
        return result;
    }
    if (file.items.isEmpty() && !file.skipped.isEmpty()) {
        result.failure = QStringLiteral("ни одна строка товаров не загружена");
        return result;
    }

    try {
        ado::Connection connection;
        connection.setConnectionString(WorkstationDbConnection(plan.stationFolder, kDefaultDbPassword));
        connection.open();
        QSqlDatabase db = connection.database();
        auto run = [&db](QSqlQuery &q) {
            if (!q.exec())
                throw ado::DbError(busyOr(q.lastError()));
        };
        QSqlQuery begin(db);
        // The write lock first: a database the cashier program holds is
        // told at once, before any row is read.
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw ado::DbError(busyOr(begin.lastError()));
        try {
            // Known items, read once: rowids by key (a table may hold one
            // item twice; both rows are updated, as an UPDATE by code would).
            QHash<QString, QList<qint64>> rowsOf;
            if (clearFirst) {
                QSqlQuery clear(db);
                clear.prepare(QStringLiteral("DELETE FROM pricelist"));
                run(clear);
                result.cleared = true;
            } else {
                QSqlQuery known(db);
                known.setForwardOnly(true);
                known.prepare(QStringLiteral("SELECT rowid, cod, tip FROM pricelist"));
                run(known);
                while (known.next())
                    rowsOf[ItemKey(known.value(1).toString(), known.value(2).toInt())] << known.value(0).toLongLong();
            }
            QSqlQuery update(db);
            update.prepare(QStringLiteral("UPDATE pricelist SET bar = ?, name = ?, price = ?, tip = ? WHERE rowid = ?"));
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO pricelist (cod, bar, name, price, tip) VALUES (?, ?, ?, ?, ?)"));
            for (const GoodsItem &item : file.items) {
                const auto rows = rowsOf.constFind(ItemKey(item.code, item.kind));
                if (rows != rowsOf.cend()) {
                    for (qint64 rowid : *rows) {
                        update.bindValue(0, item.barcode);
                        update.bindValue(1, item.name);
                        update.bindValue(2, item.price);
                        update.bindValue(3, item.kind);
                        update.bindValue(4, rowid);
                        run(update);
                    }
                } else {
                    insert.bindValue(0, item.code);
                    insert.bindValue(1, item.barcode);
                    insert.bindValue(2, item.name);
                    insert.bindValue(3, item.price);
                    insert.bindValue(4, item.kind);
                    run(insert);
                }
                ++result.loaded;
            }
            QSqlQuery commit(db);
            if (!commit.exec(QStringLiteral("COMMIT")))
                throw ado::DbError(busyOr(commit.lastError()));
        } catch (...) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    } catch (const std::exception &e) {
        result.loaded = 0;
        result.cleared = false;
        result.failure = QStringLiteral("ошибка базы данных кассы: ") + errorText(e);
    }
    return result;
}

QString Summary(const ImportResult &result)
{
    return QStringLiteral("загружено %1, пропущено %2").arg(result.loaded).arg(result.skipped.size())
        + (result.cleared ? QStringLiteral(", справочник очищен") : QString());
}

QStringList ReportLines(const ImportPlan &plan, const ImportResult &result)
{
    const QDateTime now = seams::now();
    QString head = regional::formatDate(now.date()) + QLatin1Char(' ') + regional::formatTime(now.time())
        + QStringLiteral("  ") + plan.goodsFile + QStringLiteral(": ");
    QStringList lines{head + (result.ok() ? Summary(result) : QStringLiteral("не загружено, ") + result.failure)};
    for (const SkippedLine &s : result.skipped)
        lines << QStringLiteral("строка %1: %2").arg(s.number).arg(s.reason);
    return lines;
}

} // namespace halverdin
