// What the demo prints about its world: catalogues, sale lines with their
// marks, the documents and SaveKL lines that went into 1C, the pricelist of
// the workstation, dravenso.log and the calls made on 1C.

#include "DemoSetup.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>

namespace demo {
namespace {

// Prints the state of a demo world to standard output through say(), one line at a time. Infobase
// values go through refText and valueText: references become names with codes or numbers, dates
// become day.month.year, and everything else goes through number(). wrap() splits long attribute
// lists into lines of about 96 or 100 characters, and continuation lines are indented under the
// first. The show functions keep no state between calls.
const QString kCode = QStringLiteral("Код");
const QString kName = QStringLiteral("Наименование");
// Key of numbered elements, such as pharmacy departments; refText prints it in place of a code.
const QString kNumber = QStringLiteral("Номер");

// True only for a QVariant holding an onec::Ref; any other type, including a null variant, gives
// false.
bool isRef(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<onec::Ref>();
}

// Drops the prefix up to the first dot: Справочник.Серии gives Серии, and a kind with no dot comes
// back whole.
QString shortKind(const QString &kind)
{
    const int dot = kind.indexOf(QLatin1Char('.'));
    return dot < 0 ? kind : kind.mid(dot + 1);
}

// "Name (code)", "№1 Name" or "(empty)" for a catalogue element.
QString refText(const onec::Infobase &ib, const onec::Ref &ref)
{
    // A null Ref still names its catalogue, as (empty Серии). A numbered element prints as №1
    // Торговый зал, trimmed so that a missing name leaves just №1. Otherwise a name and code give
    // Молоко 3,2% 1 л (101), and either one alone prints by itself.
    if (ref.isNull())
        return QStringLiteral("(empty %1)").arg(shortKind(ref.catalog));
    const QVariantMap e = ib.element(ref);
    const QString name = e.value(kName).toString();
    if (e.contains(kNumber))
        return QStringLiteral("№%1 %2").arg(number(e.value(kNumber)), name).trimmed();
    const QString code = e.value(kCode).toString();
    if (name.isEmpty())
        return code;
    return code.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, code);
}

// Dates lose their time part, so midnight sale dates print as dd.MM.yyyy.
QString valueText(const onec::Infobase &ib, const QVariant &v)
{
    if (isRef(v))
        return refText(ib, v.value<onec::Ref>());
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy"));
    return number(v);
}

// The attributes of a map in the given order, the others after them by name.
QStringList ordered(const QVariantMap &map, const QStringList &order)
{
    // Keys named in order come first, in that order and only where present; the remaining keys
    // follow in QVariantMap's sorted key order. Example: a map with Валюта, Дата and Касса and the
    // order Фирма, Касса, Валюта gives Касса, Валюта, Дата.
    QStringList keys;
    for (const QString &k : order)
        if (map.contains(k))
            keys << k;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!keys.contains(it.key()))
            keys << it.key();
    return keys;
}

// Header attributes that lead a document's header line; attributes not listed follow by name.
const QStringList kHeaderOrder{QStringLiteral("Фирма"), QStringLiteral("Склад"), QStringLiteral("Подразделение"),
                               QStringLiteral("Сотрудник"), QStringLiteral("Отдел"), QStringLiteral("Касса"),
                               QStringLiteral("ККМ"), QStringLiteral("Валюта"), QStringLiteral("Курс")};
// Columns that name a row's goods; showDocuments takes them out of the row and prints them before
// the colon.
const QStringList kGoodsColumns{QStringLiteral("Номенклатура"), QStringLiteral("Товар")};
// Order of the remaining row attributes: quantities, prices, discounts, sums, then the series,
// batch and department references.
const QStringList kRowOrder{QStringLiteral("Количество"), QStringLiteral("КоличествоРеализации"), QStringLiteral("Единица"),
                            QStringLiteral("Коэффициент"), QStringLiteral("Цена"), QStringLiteral("ЦенаРеализ"),
                            QStringLiteral("ВаловыйДоход"), QStringLiteral("ПроцентСкидки"), QStringLiteral("СуммаСкидки"),
                            QStringLiteral("Скидка"), QStringLiteral("СуммаСоСкидкой"), QStringLiteral("Сумма"),
                            QStringLiteral("Серия"), QStringLiteral("Партия"), QStringLiteral("ОтделСтр")};

// Lines of at most about width characters from the parts, joined by the
// separator ("; " or ", "), each line but the last ending in its first
// character.
QStringList wrap(const QStringList &parts, int width, const QString &separator = QStringLiteral("; "))
{
    // Example with width 10 and parts aaaa, bbbb, cccc: aaaa; bbbb reaches exactly 10 and stays,
    // but adding cccc would make 16, so the lines are aaaa; bbbb; and cccc. A part longer than
    // width is never split and gets a line of its own. No parts give an empty list.
    QStringList lines;
    QString current;
    for (const QString &p : parts) {
        if (!current.isEmpty() && current.size() + separator.size() + p.size() > width) {
            lines << current + separator.at(0);
            current.clear();
        }
        current += (current.isEmpty() ? QString() : separator) + p;
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

} // namespace

// Writes UTF-8 and flushes after every line, so each line reaches a pipe at once rather than when
// the buffer fills.
void say(const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Doubles and floats print with up to 12 significant digits and no trailing zeros: 62.5 stays
// 62.5, and 150.0 prints as 150. Ints, strings and every other type go through QVariant::toString.
QString number(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', 12);
    return value.toString();
}

// Each element prints its text, then its other attributes and its owner in brackets. Example:
// batch П-11 prints as П-11 [ЦенаРозн=85, ШтрихКодВнут=2000000005011, of А-0924]. Lines wrap at 96
// characters, with six-space continuation lines.
void showCatalogues(const onec::Infobase &ib, const QStringList &catalogues)
{
    for (const QString &catalogue : catalogues) {
        QStringList parts;
        for (const onec::Ref &ref : ib.elements(catalogue)) {
            const QVariantMap e = ib.element(ref);
            QString text = refText(ib, ref);
            QStringList extra;
            for (auto it = e.cbegin(); it != e.cend(); ++it)
                if (it.key() != kCode && it.key() != kName && it.key() != kNumber)
                    extra << it.key() + QLatin1Char('=') + valueText(ib, it.value());
            const onec::Ref owner = ib.owner(ref);
            if (!owner.isNull())
                extra << QStringLiteral("of ") + refText(ib, owner);
            if (!extra.isEmpty())
                text += QStringLiteral(" [") + extra.join(QStringLiteral(", ")) + QLatin1Char(']');
            parts << text;
        }
        // Skipping an empty catalogue prints nothing for it and keeps lines.first() off an empty
        // list.
        if (parts.isEmpty())
            continue;
        const QStringList lines = wrap(parts, 96);
        say(QStringLiteral("  %1: %2").arg(catalogue, lines.first()));
        for (int i = 1; i < lines.size(); ++i)
            say(QStringLiteral("      ") + lines.at(i));
    }
}

// One line per workstation sale line; sale is padded to the width of return so the upload marks
// line up.
void showSales(const QString &station)
{
    for (const station::SaleLine &l : station::sales(station))
        say(QStringLiteral("  №%1  %2  register %3  cod %4 (tip %5)  %6 x %7, discount %8%  %9  %10")
                .arg(l.number)
                .arg(l.dataCh.toString(QStringLiteral("dd.MM.yyyy")), l.nmKKM, l.cod)
                .arg(l.tip)
                .arg(number(l.price), number(l.counts), number(l.discount),
                     l.vozvrat ? QStringLiteral("return") : QStringLiteral("sale  "),
                     l.vygruzhen ? QStringLiteral("uploaded") : QStringLiteral("not uploaded")));
}

// Walks every document kind in the metadata and prints each document's date, row count and state,
// then its header, then one line per row.
void showDocuments(const onec::Infobase &ib)
{
    int shown = 0;
    for (const QString &kind : ib.metadata()) {
        if (!kind.startsWith(QStringLiteral("Документ.")))
            continue;
        for (const auto &doc : ib.documents(kind)) {
            ++shown;
            say(QStringLiteral("  %1 of %2: %3 rows, %4%5")
                    .arg(kind, doc.date.toString(QStringLiteral("dd.MM.yyyy")))
                    .arg(doc.rows.size())
                    .arg(doc.posted ? QStringLiteral("posted") : QStringLiteral("written, not posted"),
                         doc.markedForDeletion ? QStringLiteral(", marked for deletion") : QString()));
            QStringList header;
            for (const QString &k : ordered(doc.header, kHeaderOrder))
                header << k + QLatin1Char('=') + valueText(ib, doc.header.value(k));
            for (const QString &l : wrap(header, 96))
                say(QStringLiteral("    ") + l);
            double total = 0;
            int n = 0;
            for (const QVariantMap &row : doc.rows) {
                QString goods;
                QVariantMap rest = row;
                // If a row holds both goods columns, both are taken out, and the later one, Товар,
                // is what prints.
                for (const QString &column : kGoodsColumns) {
                    if (!rest.contains(column))
                        continue;
                    const QVariant v = rest.take(column);
                    goods = valueText(ib, v);
                    // For kinds ending in МарочныйОтчет, a goods reference also shows its
                    // catalogue's short name, such as [Номенклатура].
                    if (isRef(v) && kind.endsWith(QStringLiteral("МарочныйОтчет")))
                        goods += QStringLiteral(" [%1]").arg(shortKind(v.value<onec::Ref>().catalog));
                }
                QStringList values;
                for (const QString &k : ordered(rest, kRowOrder))
                    values << k + QLatin1Char('=') + valueText(ib, rest.value(k));
                const QString lead = QStringLiteral("    %1. %2: ").arg(++n).arg(goods);
                // Row values wrap at 100 minus the lead's length, so the first line stays near 100
                // characters. lines.value(0) gives an empty remainder for a row with no other
                // attributes.
                const QStringList lines = wrap(values, 100 - int(lead.size()), QStringLiteral(", "));
                say(lead + lines.value(0));
                for (int i = 1; i < lines.size(); ++i)
                    say(QStringLiteral("        ") + lines.at(i));
                // A row counts its СуммаСоСкидкой when that key exists, otherwise its Сумма, and 0
                // when it has neither.
                total += row.contains(QStringLiteral("СуммаСоСкидкой")) ? row.value(QStringLiteral("СуммаСоСкидкой")).toDouble()
                                                                         : row.value(QStringLiteral("Сумма")).toDouble();
            }
            // The total prints only for a document that has rows.
            if (n > 0)
                say(QStringLiteral("    total of the rows: %1").arg(QString::number(total, 'g', 12)));
        }
    }
    if (shown == 0)
        say(QStringLiteral("  no document in 1C"));
}

// Joins every document and the count of SaveKL lines into one line, or reports that nothing came
// from the workstation.
void showSummary(const onec::Infobase &ib)
{
    QStringList parts;
    for (const QString &kind : ib.metadata()) {
        if (!kind.startsWith(QStringLiteral("Документ.")))
            continue;
        for (const auto &doc : ib.documents(kind))
            parts << QStringLiteral("%1 of %2 with %3 rows").arg(kind, doc.date.toString(QStringLiteral("dd.MM.yyyy"))).arg(doc.rows.size());
    }
    if (!ib.savedLines().isEmpty())
        parts << QStringLiteral("%1 lines taken over by SaveKL").arg(ib.savedLines().size());
    say(QStringLiteral("1C now holds: %1").arg(parts.isEmpty() ? QStringLiteral("nothing from the workstation") : parts.join(QStringLiteral("; "))));
}

void showSavedLines(const onec::Infobase &ib)
{
    // Prints each SaveKL call's arguments in order. Strings are quoted and other values go through
    // number(), so register 00001 prints as "00001" and price 45.5 as 45.5.
    const QList<QVariantList> lines = ib.savedLines();
    if (lines.isEmpty())
        return;
    say(QStringLiteral("  SaveKL(date, firm, warehouse, register, cod, price, counts, discount) took over:"));
    for (const QVariantList &line : lines) {
        QStringList args;
        for (const QVariant &v : line)
            args << (v.metaType().id() == QMetaType::QString ? QLatin1Char('"') + v.toString() + QLatin1Char('"') : number(v));
        say(QStringLiteral("    SaveKL(%1)").arg(args.join(QStringLiteral(", "))));
    }
}

void showPricelist(const QString &station)
{
    // An empty pricelist prints (empty), and the loop then prints nothing.
    const QList<station::Goods> goods = station::goods(station);
    if (goods.isEmpty())
        say(QStringLiteral("  (empty)"));
    for (const station::Goods &g : goods)
        say(QStringLiteral("  cod %1  %2  price %3  tip %4%5")
                .arg(g.cod, g.name, number(g.price))
                .arg(g.tip)
                .arg(g.bar.isEmpty() ? QString() : QStringLiteral("  barcode ") + g.bar));
}

void showLog(const QString &root)
{
    QFile log(workFolder(root) + QStringLiteral("dravenso.log"));
    // A log that cannot be opened prints a note instead.
    if (!log.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("  (no dravenso.log)"));
        return;
    }
    // The log is windows-1251 text with CRLF line ends; empty lines are dropped.
    QStringDecoder decode("windows-1251");
    for (const QString &l : QString(decode(log.readAll())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        say(QStringLiteral("  ") + l);
}

void showCalls(const QString &root, int limit)
{
    QFile calls(infobaseFolder(root) + QStringLiteral("/calls.log"));
    // A calls.log that cannot be opened prints nothing at all.
    if (!calls.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A negative limit shows every call, and a limit of 0 shows only the count, without the colon.
    // Example: 7 calls with limit 3 print 7 calls made on 1C (calls.log):, then three calls, then
    // ... 4 more.
    const int shown = limit < 0 ? int(lines.size()) : std::min(limit, int(lines.size()));
    say(QStringLiteral("  %1 %2 made on 1C (calls.log)%3")
            .arg(lines.size())
            .arg(lines.size() == 1 ? QStringLiteral("call") : QStringLiteral("calls"), shown > 0 ? QStringLiteral(":") : QString()));
    for (int i = 0; i < shown; ++i)
        say(QStringLiteral("    ") + lines.at(i));
    if (shown > 0 && shown < lines.size())
        say(QStringLiteral("    ... %1 more").arg(lines.size() - shown));
}

} // namespace demo
