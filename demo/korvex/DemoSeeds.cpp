// What each configuration's demo world holds: the 1C catalogues that the
// upload and the goods export look up, the workstation's sale lines and
// pricelist, and the goods file that 1C drops into the work folder.

#include "DemoSetup.h"

#include <QDate>

namespace demo {
namespace {

using station::Goods;
using station::SaleLine;

// Builds the demo world for each configuration number. scenario() returns the sale lines, the
// later sale, the pricelist and the goods file for a configuration, and seedInfobase() fills an
// infobase with the catalogue elements for the same number. For configurations 0, 1 and 3, every
// code in the sale lines is the code of a seeded good, product or dish. An element is a map from
// attribute name to value; a reference to another element holds the onec::Ref that addElement
// returned, and an owned element passes its owner as the last argument. The folder helpers give
// the fixed layout under the root that every command works in.
const QString kCode = QStringLiteral("Код");
const QString kName = QStringLiteral("Наименование");

// Builds one workstation sale line on register 00001. tip, price, counts, discount (a percentage,
// as showSales prints it) and vozvrat come from the caller, and a nonzero vozvrat makes the line a
// return. Example: line("102", 0, 120, 1, 5) sells one item at 120 with 5% off; line("101", 0,
// 45.5, 1, 0, 1) returns one item at 45.5.
SaleLine line(const QString &cod, int tip, double price, double counts, double discount = 0, int vozvrat = 0)
{
    SaleLine l;
    // Midnight of the day the command runs, so a line is dated today whenever init or sale is
    // called.
    l.dataCh = QDateTime(QDate::currentDate(), QTime(0, 0));
    l.nmKKM = QStringLiteral("00001");
    l.cod = cod;
    l.tip = tip;
    l.price = price;
    l.counts = counts;
    l.discount = discount;
    l.vozvrat = vozvrat;
    return l;
}

// One line of a goods file as 1C writes it: 22 fields, the last three empty.
QString goodsLine(const QString &code, const QString &bar, const QString &name, const QString &price, int kind)
{
    // The multi-argument arg fills %1 to %4 in one pass, and the name fills both %3 slots; the
    // second arg then fills %5 with the kind. Example: goodsLine("901", QString(), "Меню из файла
    // 1С", "10", 1) gives 901;;Меню из файла 1С;Меню из файла 1С;10;1.000; then twelve 0 fields,
    // then 1 and three empty fields.
    return QStringLiteral("%1;%2;%3;%3;%4;1.000;0;0;0;0;0;0;0;0;0;0;0;0;%5;;;").arg(code, bar, name, price).arg(kind);
}

// Attribute map of an element that has only a code and a name, the two keys that refText prints.
QVariantMap named(const QString &code, const QString &name)
{
    return {{kCode, code}, {kName, name}};
}

// Trade catalogues: one firm, warehouse, cash desk and currency each, two units, and three goods.
// Each good's БазоваяЕдиница holds the Ref of a unit, so showCatalogues prints that unit as шт
// (796) rather than a raw value. Goods 101 and 102 use the piece unit, and 205 uses the pack unit.
void seedTrade(onec::Infobase &ib)
{
    ib.addElement(QStringLiteral("Справочник.Фирмы"), named(QStringLiteral("00001"), QStringLiteral("ООО \"Ромашка\"")));
    ib.addElement(QStringLiteral("Справочник.Склады"), named(QStringLiteral("00001"), QStringLiteral("Торговый зал")));
    ib.addElement(QStringLiteral("Справочник.Кассы"), named(QStringLiteral("00001"), QStringLiteral("Касса 1")));
    ib.addElement(QStringLiteral("Справочник.Валюты"), named(QStringLiteral("810"), QStringLiteral("руб.")));
    const onec::Ref piece = ib.addElement(QStringLiteral("Справочник.Единицы"), named(QStringLiteral("796"), QStringLiteral("шт")));
    const onec::Ref pack = ib.addElement(QStringLiteral("Справочник.Единицы"), named(QStringLiteral("778"), QStringLiteral("упак")));
    const QString goods = QStringLiteral("Справочник.Номенклатура");
    const QString unit = QStringLiteral("БазоваяЕдиница");
    ib.addElement(goods, {{kCode, QStringLiteral("101")}, {kName, QStringLiteral("Молоко 3,2% 1 л")}, {unit, QVariant::fromValue(piece)}});
    ib.addElement(goods, {{kCode, QStringLiteral("102")}, {kName, QStringLiteral("Хлеб Бородинский")}, {unit, QVariant::fromValue(piece)}});
    ib.addElement(goods, {{kCode, QStringLiteral("205")}, {kName, QStringLiteral("Кофе молотый 250 г")}, {unit, QVariant::fromValue(pack)}});
}

// Catering catalogues have no references between elements: products 201 and 202 and dishes 301 to
// 303 are plain code and name pairs. The ПрайсЛист elements have no code. Each has only a name,
// equal to a dish or product name, and a ЦенаПродажи.
void seedCatering(onec::Infobase &ib)
{
    ib.addElement(QStringLiteral("Справочник.Подразделения"), named(QStringLiteral("00001"), QStringLiteral("Кухня")));
    ib.addElement(QStringLiteral("Справочник.Сотрудники"), named(QStringLiteral("00001"), QStringLiteral("Иванова А. С.")));
    const QString products = QStringLiteral("Справочник.ПродуктыПитания");
    ib.addElement(products, named(QStringLiteral("201"), QStringLiteral("Хлеб ржаной")));
    ib.addElement(products, named(QStringLiteral("202"), QStringLiteral("Сок яблочный 0,2 л")));
    const QString dishes = QStringLiteral("Справочник.Блюда");
    ib.addElement(dishes, named(QStringLiteral("301"), QStringLiteral("Борщ")));
    ib.addElement(dishes, named(QStringLiteral("302"), QStringLiteral("Плов")));
    ib.addElement(dishes, named(QStringLiteral("303"), QStringLiteral("Чай с лимоном")));
    const QString prices = QStringLiteral("Справочник.ПрайсЛист");
    const QString price = QStringLiteral("ЦенаПродажи");
    // These prices equal the prices in configuration 1's sale lines: 150 for Борщ, 180 for Плов,
    // 40 for the tea and 5 for the bread. The juice at 62.5 has no sale line.
    for (const auto &[name, value] : QList<std::pair<QString, double>>{{QStringLiteral("Борщ"), 150},
                                                                       {QStringLiteral("Плов"), 180},
                                                                       {QStringLiteral("Чай с лимоном"), 40},
                                                                       {QStringLiteral("Хлеб ржаной"), 5},
                                                                       {QStringLiteral("Сок яблочный 0,2 л"), 62.5}})
        ib.addElement(prices, {{kName, name}, {price, value}});
}

// Pharmacy catalogues form an ownership chain. Each good owns its series and its unit, and each
// series owns its batches, which carry the retail price ЦенаРозн and the barcode ШтрихКодВнут.
// Departments have a Номер instead of a code, so refText prints them as №1 Торговый зал. The
// function returns one note per balance record, because the catalogue listing does not show the
// register.
QStringList seedPharmacy(onec::Infobase &ib)
{
    ib.addElement(QStringLiteral("Справочник.Фирмы"), named(QStringLiteral("00001"), QStringLiteral("Аптека №1")));
    const onec::Ref hall = ib.addElement(QStringLiteral("Справочник.Отделы"), {{QStringLiteral("Номер"), 1}, {kName, QStringLiteral("Торговый зал")}});
    ib.addElement(QStringLiteral("Справочник.Отделы"), {{QStringLiteral("Номер"), 2}, {kName, QStringLiteral("Склад")}});
    ib.addElement(QStringLiteral("Справочник.КассовыеАппараты"), named(QStringLiteral("00001"), QStringLiteral("ККМ 1")));

    const QString goods = QStringLiteral("Справочник.товары");
    const QString series = QStringLiteral("Справочник.Серии");
    const QString batches = QStringLiteral("Справочник.Партии");
    const QString units = QStringLiteral("Справочник.Единицы");
    const QString stock = QStringLiteral("Регистр.ОстаткиТоваров");
    // Adds a batch owned by the given series, passed as the owner argument of addElement.
    auto batch = [&](const onec::Ref &owner, const QString &name, double price, const QString &bar) {
        return ib.addElement(batches, {{kName, name}, {QStringLiteral("ЦенаРозн"), price}, {QStringLiteral("ШтрихКодВнут"), bar}}, owner);
    };

    QStringList notes;
    // Records the remaining stock of one batch in the hall department and writes a note about it,
    // reading the names back from the infobase. Example: balance(nurofen, pn2, 12) notes
    // Регистр.ОстаткиТоваров: Нурофен 200 мг №10, партия П-32, отдел Торговый зал, ОстатокТовара
    // 12; number() prints the double 12 without decimals.
    auto balance = [&](const onec::Ref &item, const onec::Ref &b, double remaining) {
        ib.addBalance(stock, item, hall, b, remaining);
        notes << QStringLiteral("%1: %2, партия %3, отдел %4, ОстатокТовара %5")
                     .arg(stock, ib.element(item).value(kName).toString(), ib.element(b).value(kName).toString(),
                          ib.element(hall).value(kName).toString(), number(remaining));
    };

    const onec::Ref aspirin = ib.addElement(goods, named(QStringLiteral("501"), QStringLiteral("Аспирин 500 мг №10")));
    const onec::Ref a1 = ib.addElement(series, {{kName, QStringLiteral("А-0924")}}, aspirin);
    const onec::Ref a2 = ib.addElement(series, {{kName, QStringLiteral("А-1125")}}, aspirin);
    // Only pa1 is kept; the second aspirin batch П-21, priced 92.5, gets no balance record below.
    const onec::Ref pa1 = batch(a1, QStringLiteral("П-11"), 85, QStringLiteral("2000000005011"));
    batch(a2, QStringLiteral("П-21"), 92.5, QStringLiteral("2000000005028"));
    ib.addElement(units, named(QStringLiteral("1"), QStringLiteral("уп")), aspirin);

    const onec::Ref nurofen = ib.addElement(goods, named(QStringLiteral("502"), QStringLiteral("Нурофен 200 мг №10")));
    const onec::Ref n1 = ib.addElement(series, {{kName, QStringLiteral("Н-0325")}}, nurofen);
    // One series with two batches at different prices, and both get a balance below.
    const onec::Ref pn1 = batch(n1, QStringLiteral("П-31"), 210, QStringLiteral("2000000005035"));
    const onec::Ref pn2 = batch(n1, QStringLiteral("П-32"), 215, QStringLiteral("2000000005042"));
    ib.addElement(units, named(QStringLiteral("1"), QStringLiteral("уп")), nurofen);

    const onec::Ref bandage = ib.addElement(goods, named(QStringLiteral("503"), QStringLiteral("Бинт стерильный 5x10")));
    const onec::Ref b1 = ib.addElement(series, {{kName, QStringLiteral("Б-0125")}}, bandage);
    batch(b1, QStringLiteral("П-41"), 48, QStringLiteral("2000000005059"));
    ib.addElement(units, named(QStringLiteral("2"), QStringLiteral("шт")), bandage);

    // Stock ends up as aspirin 7 in П-11, and nurofen 1 in П-31 and 12 in П-32. Nothing is
    // recorded for П-21 or for the bandage's batch П-41.
    balance(aspirin, pa1, 7);
    balance(nurofen, pn1, 1);
    balance(nurofen, pn2, 12);
    return notes;
}

} // namespace

// Workstation folder under the root, with no trailing slash.
QString stationFolder(const QString &root)
{
    return root + QStringLiteral("/kassa1");
}

QString infobaseFolder(const QString &root)
{
    return root + QStringLiteral("/base");
}

// Unlike the other two folders, this one ends in a slash, so callers such as showLog append a file
// name directly.
QString workFolder(const QString &root)
{
    return root + QStringLiteral("/work/");
}

// Fills a Scenario for configurations 0 to 4. Any other number gets its configuration set and
// everything else left empty, including the name. Configurations 2 and 4 list no catalogues, and
// only 1, 2 and 3 have a pricelist and a goods file to drop.
Scenario scenario(int configuration)
{
    Scenario s;
    s.configuration = configuration;
    switch (configuration) {
    case 0:
        s.name = QStringLiteral("Торговля+Склад");
        s.catalogues = {QStringLiteral("Справочник.Фирмы"), QStringLiteral("Справочник.Склады"), QStringLiteral("Справочник.Кассы"),
                        QStringLiteral("Справочник.Валюты"), QStringLiteral("Справочник.Единицы"), QStringLiteral("Справочник.Номенклатура")};
        // Two sales and a return of one item of 101; the second line has a 5% discount.
        s.sales = {line(QStringLiteral("101"), 0, 45.5, 2), line(QStringLiteral("102"), 0, 120, 1, 5),
                   line(QStringLiteral("101"), 0, 45.5, 1, 0, 1)};
        s.later = line(QStringLiteral("205"), 0, 99.9, 1);
        break;
    case 1:
        s.name = QStringLiteral("1С-Камин: Общепит");
        s.catalogues = {QStringLiteral("Справочник.Подразделения"), QStringLiteral("Справочник.Сотрудники"),
                        QStringLiteral("Справочник.ПродуктыПитания"), QStringLiteral("Справочник.Блюда"), QStringLiteral("Справочник.ПрайсЛист")};
        // Dish lines use tip 1 and the bread line tip 0. The 302 line has a 10% discount, and the
        // last line returns one tea.
        s.sales = {line(QStringLiteral("301"), 1, 150, 2), line(QStringLiteral("201"), 0, 5, 3),
                   line(QStringLiteral("302"), 1, 180, 1, 10), line(QStringLiteral("303"), 1, 40, 1, 0, 1)};
        s.later = line(QStringLiteral("303"), 1, 40, 2);
        // Before any distribution, the pricelist holds 301 at 140, below the 150 in ПрайсЛист, and
        // 399, which no seeded catalogue holds.
        s.pricelist = {Goods{QStringLiteral("301"), QString(), QStringLiteral("Борщ"), 140, 0, 1},
                       Goods{QStringLiteral("399"), QString(), QStringLiteral("Компот"), 30, 0, 1}};
        s.dropName = QStringLiteral("menu.1c");
        // The dropped file is two fixed header lines followed by goods lines built by goodsLine.
        s.dropLines = {QStringLiteral("##@@&&"), QStringLiteral("#"),
                       goodsLine(QStringLiteral("901"), QString(), QStringLiteral("Меню из файла 1С"), QStringLiteral("10"), 1)};
        break;
    case 2:
        s.name = QStringLiteral("1С-Рарус: Общепит");
        s.sales = {line(QStringLiteral("401"), 1, 210, 1), line(QStringLiteral("402"), 0, 70, 2)};
        s.later = line(QStringLiteral("402"), 0, 70, 1);
        s.pricelist = {Goods{QStringLiteral("401"), QString(), QStringLiteral("Салат"), 190, 0, 1}};
        s.dropName = QStringLiteral("rarus.1c");
        // 401 has kind 1 and no barcode; 402 has kind 0 and a barcode.
        s.dropLines = {QStringLiteral("##@@&&"), QStringLiteral("#"),
                       goodsLine(QStringLiteral("401"), QString(), QStringLiteral("Салат Цезарь"), QStringLiteral("210"), 1),
                       goodsLine(QStringLiteral("402"), QStringLiteral("4600000000017"), QStringLiteral("Морс клюквенный"), QStringLiteral("70"), 0)};
        break;
    case 3:
        s.name = QStringLiteral("1С-Аналит: Аптека");
        s.catalogues = {QStringLiteral("Справочник.Фирмы"), QStringLiteral("Справочник.Отделы"), QStringLiteral("Справочник.КассовыеАппараты"),
                        QStringLiteral("Справочник.Товары"), QStringLiteral("Справочник.Серии"), QStringLiteral("Справочник.Партии"),
                        QStringLiteral("Справочник.Единицы")};
        // Sales of 501 at the 92.5 price of batch П-21, and of 502 at the 215 price of П-32 with
        // 5% off, followed by a return of one 501.
        s.sales = {line(QStringLiteral("501"), 0, 92.5, 2), line(QStringLiteral("502"), 0, 215, 2, 5),
                   line(QStringLiteral("503"), 0, 48, 1), line(QStringLiteral("501"), 0, 92.5, 1, 0, 1)};
        s.later = line(QStringLiteral("503"), 0, 48, 3);
        // The single pricelist entry carries the barcode and the 85 price of aspirin batch П-11.
        s.pricelist = {Goods{QStringLiteral("501"), QStringLiteral("2000000005011"), QStringLiteral("Аспирин 500 мг №10"), 85, 0, 0}};
        s.dropName = QStringLiteral("apteka.1c");
        s.dropLines = {QStringLiteral("##@@&&"), QStringLiteral("#"),
                       goodsLine(QStringLiteral("909"), QString(), QStringLiteral("Товар из файла 1С"), QStringLiteral("1"), 0)};
        break;
    case 4:
        s.name = QStringLiteral("Управление торговлей (1C 8)");
        // Repeats configuration 0's sale lines and later sale, but seedInfobase adds no elements
        // for configuration 4.
        s.sales = {line(QStringLiteral("101"), 0, 45.5, 2), line(QStringLiteral("102"), 0, 120, 1, 5),
                   line(QStringLiteral("101"), 0, 45.5, 1, 0, 1)};
        s.later = line(QStringLiteral("205"), 0, 99.9, 1);
        break;
    default:
        break;
    }
    return s;
}

// Seeds only configurations 0, 1 and 3. Any other number leaves the infobase untouched and returns
// no notes, and only the pharmacy returns notes.
QStringList seedInfobase(int configuration, onec::Infobase &infobase)
{
    switch (configuration) {
    case 0: seedTrade(infobase); return {};
    case 1: seedCatering(infobase); return {};
    case 3: return seedPharmacy(infobase);
    default: return {};
    }
}

} // namespace demo
