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
#include <QSqlDatabase>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace halverdin {
namespace {

constexpr int kFieldCount = 22;
constexpr int kLongestLine = 4096;   // bytes; far beyond any real catalogue line
constexpr int kLongestText = 255;    // a Jet text column holds no more

// A line that decodes as UTF-8 with characters beyond ASCII was written in
// the wrong code page: Russian text in Windows-1251 is practically never
// valid UTF-8.
bool looksLikeUtf8(const QByteArray &line)
{
    bool high = false;
    for (char c : line)
        if (static_cast<unsigned char>(c) >= 0x80) {
            high = true;
            break;
        }
    if (!high)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    return !decoder.hasError() && !text.contains(QChar::ReplacementCharacter);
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

GoodsFile ParseGoodsFile(const QByteArray &bytes)
{
    GoodsFile file;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == 0) {
            file.target = cp1251::decode(line);
            continue;
        }
        if (line.trimmed().isEmpty() || line == "#")
            continue;
        GoodsItem item;
        QString reason;
        if (ParseGoodsLine(line, &item, &reason))
            file.items << item;
        else
            file.skipped << SkippedLine{i + 1, reason};
    }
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

    try {
        ado::Connection connection;
        connection.setConnectionString(WorkstationDbConnection(plan.stationFolder, kDefaultDbPassword));
        connection.open();
        QSqlDatabase db = connection.database();
        if (!db.transaction())
            throw ado::DbError(QStringLiteral("the database is locked"));
        try {
            if (clearFirst && (!file.items.isEmpty() || file.skipped.isEmpty())) {
                ado::Command clear(connection);
                clear.setText(QStringLiteral("DELETE FROM pricelist"));
                clear.execute();
                result.cleared = true;
            }
            ado::Command update(connection);
            ado::Command insert(connection);
            for (const GoodsItem &item : file.items) {
                int changed = 0;
                if (!result.cleared) {
                    update.setText(QStringLiteral("UPDATE pricelist SET bar = ?, name = ?, price = ?, tip = ? WHERE cod = ?"));
                    update.addParameter(item.barcode);
                    update.addParameter(item.name);
                    update.addParameter(item.price);
                    update.addParameter(item.kind);
                    update.addParameter(item.code);
                    changed = update.execute();
                }
                if (changed == 0) {
                    insert.setText(QStringLiteral("INSERT INTO pricelist (cod, bar, name, price, tip) VALUES (?, ?, ?, ?, ?)"));
                    insert.addParameter(item.code);
                    insert.addParameter(item.barcode);
                    insert.addParameter(item.name);
                    insert.addParameter(item.price);
                    insert.addParameter(item.kind);
                    insert.execute();
                }
                ++result.loaded;
            }
            if (!db.commit())
                throw ado::DbError(QStringLiteral("the changes could not be saved"));
        } catch (...) {
            db.rollback();
            throw;
        }
    } catch (const std::exception &e) {
        result.loaded = 0;
        result.cleared = false;
        result.failure = QStringLiteral("ошибка базы данных кассы: ") + errorText(e);
    }
    return result;
}

QStringList ReportLines(const ImportPlan &plan, const ImportResult &result)
{
    const QDateTime now = seams::now();
    QString head = regional::formatDate(now.date()) + QLatin1Char(' ') + regional::formatTime(now.time())
        + QStringLiteral("  ") + plan.goodsFile + QStringLiteral(": ");
    if (!result.failure.isEmpty())
        head += QStringLiteral("не загружено, ") + result.failure;
    else
        head += QStringLiteral("загружено %1, пропущено %2").arg(result.loaded).arg(result.skipped.size())
            + (result.cleared ? QStringLiteral(", справочник очищен") : QString());
    QStringList lines{head};
    for (const SkippedLine &s : result.skipped)
        lines << QStringLiteral("строка %1: %2").arg(s.number).arg(s.reason);
    return lines;
}

} // namespace halverdin
