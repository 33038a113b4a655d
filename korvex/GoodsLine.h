#pragma once

#include <QString>
#include <QStringList>

// The goods exchange file goods.tmp: a target line ("##@@&&" for every
// register, or one register's value), a "#" line, then one goods line per
// item, all Windows-1251 with CR LF.
namespace goodsfile {

inline const QString kAllRegisters = QStringLiteral("##@@&&");
inline const QString kHeaderEnd = QStringLiteral("#");
inline const QString kFileName = QStringLiteral("goods.tmp");

// Kind field of a goods line: dishes of the catering catalogue are 1,
// products and every pharmacy item 0.
enum class Kind { Product = 0, Dish = 1 };

// A price as the catalogue carries it: to the nearest ten-thousandth,
// no trailing zeros, the system's decimal separator.
QString PriceText(double price);

// code;barcode;name;name;price;1.000;0 (twelve times);kind;;;
// The name stands twice (the catalogue is read once for each field).
// The quantity "1.000" keeps its point whatever the regional settings.
QString GoodsLine(const QString &code, const QString &barcode, const QString &name, const QString &nameAgain,
                  double price, Kind kind);

// The file's bytes: every line, the last one included, ends in CR LF.
QByteArray FileBytes(const QStringList &lines);

// The first line of the file's text (up to CR or LF), decoded from
// Windows-1251; the empty text for an empty file.
QString FirstLine(const QByteArray &bytes);

} // namespace goodsfile
