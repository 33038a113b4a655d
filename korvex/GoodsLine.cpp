/*
 * Builds the text of goods.tmp: one semicolon-separated line per item, the bytes of all lines, and
 * the target read back from the first line. For example, GoodsLine("12", "", "Tea", "Tea", 5.5,
 * Kind::Dish) gives 12;;Tea;Tea;5.5;1.000, then the zero fields, then ;1;;;. The price uses the
 * regional separator.
 */
#include "GoodsLine.h"

#include "CodePage.h"
#include "Regional.h"

namespace goodsfile {

QString PriceText(double price)
{
    return regional::currencyText(price);
}

QString GoodsLine(const QString &code, const QString &barcode, const QString &name, const QString &nameAgain,
                  double price, Kind kind)
{
    static const QString fixed = QStringLiteral(";1.000;0;0;0;0;0;0;0;0;0;0;0;0");
    return code + QLatin1Char(';') + barcode + QLatin1Char(';') + name + QLatin1Char(';') + nameAgain
        + QLatin1Char(';') + PriceText(price) + fixed
        + (kind == Kind::Dish ? QStringLiteral(";1") : QStringLiteral(";0")) + QStringLiteral(";;;");
}

QByteArray FileBytes(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += cp1251::encode(line) + "\r\n";
    return out;
}

QString FirstLine(const QByteArray &bytes)
{
    // Without CR or LF, the whole content is the first line.
    qsizetype end = bytes.size();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\r' || bytes.at(i) == '\n') {
            end = i;
            break;
        }
    }
    return cp1251::decode(bytes.left(end));
}

} // namespace goodsfile
