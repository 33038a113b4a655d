/*
 * Describes, for each supported 1C configuration, the documents, catalogues and registers the
 * programs touch: their header attributes, table rows and the kinds those refer to. A settings
 * number maps to a configuration, and a configuration to a platform and a display name. kindDef
 * and attributeDef answer name lookups from an index built once over all four tables, keyed by
 * case-folded text.
 */
#include "Configurations.h"

#include "Automation.h"

#include <QHash>

namespace onec {

Platform platformOf(Configuration configuration)
{
    // Only Trade8 runs on 1C 8; every other configuration counts as 7.7.
    return configuration == Configuration::Trade8 ? Platform::V8 : Platform::V77;
}

Configuration configurationForSetting(int value)
{
    switch (value) {
    // Settings 1 and 2, the two catering configurations, share one model. Any value outside 1 to
    // 4, negatives included, falls back to Trade.
    case 1:
    case 2: return Configuration::Catering;
    case 3: return Configuration::Pharmacy;
    case 4: return Configuration::Trade8;
    default: return Configuration::Trade;
    }
}

namespace detail {

namespace {

// Catalogues that hold nothing but Код and Наименование.
KindDef plain(const char *kind, const char *owner = nullptr)
{
    // Attribute and row lists stay empty. owner names the catalogue whose elements own these, as
    // Справочник.Товары owns Справочник.Серии.
    return KindDef{kind, {}, {}, owner};
}

const QList<KindDef> &trade()
{
    // A static local, so the KindDef addresses stay fixed; the index keys its attribute tables by
    // them.
    static const QList<KindDef> kinds{
        {"Документ.ОтчетККМ",
         {{"Фирма", "Справочник.Фирмы"},
          {"Склад", "Справочник.Склады"},
          {"Касса", "Справочник.Кассы"},
          {"Валюта", "Справочник.Валюты"},
          {"Курс"}},
         {{"Номенклатура", "Справочник.Номенклатура"},
          {"Единица", "Справочник.Единицы"},
          {"Количество"},
          {"Коэффициент"},
          {"Цена"},
          {"Сумма"}}},
        plain("Справочник.Фирмы"),
        plain("Справочник.Склады"),
        plain("Справочник.Кассы"),
        plain("Справочник.Валюты"),
        plain("Справочник.Единицы"),
        {"Справочник.Номенклатура", {{"БазоваяЕдиница", "Справочник.Единицы"}}},
    };
    return kinds;
}

const QList<KindDef> &catering()
{
    static const QList<KindDef> kinds{
        {"Документ.МарочныйОтчет",
         {{"Подразделение", "Справочник.Подразделения"}, {"Сотрудник", "Справочник.Сотрудники"}},
         // Номенклатура holds a dish or a product.
         {{"Номенклатура"},
          {"КоличествоРеализации"},
          {"ЦенаРеализ"},
          {"ВаловыйДоход"},
          {"СуммаСоСкидкой"},
          {"ПроцентСкидки"},
          {"СуммаСкидки"}}},
        plain("Справочник.Подразделения"),
        plain("Справочник.Сотрудники"),
        plain("Справочник.ПродуктыПитания"),
        plain("Справочник.Блюда"),
        {"Справочник.ПрайсЛист", {{"ЦенаПродажи"}}},
    };
    return kinds;
}

const QList<KindDef> &pharmacy()
{
    static const QList<KindDef> kinds{
        {"Документ.ПродажиЗаСмену",
         {{"Фирма", "Справочник.Фирмы"}, {"Отдел", "Справочник.Отделы"}, {"ККМ", "Справочник.КассовыеАппараты"}},
         {{"Товар", "Справочник.Товары"},
          {"Количество"},
          {"Коэффициент"},
          {"ОтделСтр", "Справочник.Отделы"},
          {"Серия", "Справочник.Серии"},
          {"Партия", "Справочник.Партии"},
          {"Единица", "Справочник.Единицы"},
          {"Сумма"},
          {"Скидка"}}},
        plain("Справочник.Фирмы"),
        plain("Справочник.КассовыеАппараты"),
        plain("Справочник.Товары"),
        {"Справочник.Отделы", {{"Номер"}}},
        plain("Справочник.Серии", "Справочник.Товары"),
        {"Справочник.Партии", {{"ЦенаРозн"}, {"ШтрихКодВнут"}}, {}, "Справочник.Серии"},
        plain("Справочник.Единицы", "Справочник.Товары"),
        {"Регистр.ОстаткиТоваров",
         {{"Товар", "Справочник.Товары"},
          {"Отдел", "Справочник.Отделы"},
          {"Партия", "Справочник.Партии"},
          {"ОстатокТовара"}}},
    };
    return kinds;
}

// The 1C 8 configuration is reached through the module VelmoDovlen alone;
// these are the objects its functions read and make.
const QList<KindDef> &trade8()
{
    // Attributes listed by name alone carry no referenced kind. The order's Фирма, Склад and ККМ
    // are therefore plain values, unlike in the 7.7 tables.
    static const QList<KindDef> kinds{
        {"Справочник.Номенклатура", {{"Цена"}, {"Штрихкод"}}},
        {kOrderKind,
         {{"Номер"}, {"Фирма"}, {"Склад"}, {"ККМ"}, {"СуммаДокумента"}},
         {{"Номенклатура", "Справочник.Номенклатура"}, {"Количество"}, {"Цена"}, {"Сумма"}}},
    };
    return kinds;
}

} // namespace

const QList<KindDef> &kindsOf(Configuration configuration)
{
    switch (configuration) {
    case Configuration::Trade: return trade();
    case Configuration::Catering: return catering();
    case Configuration::Pharmacy: return pharmacy();
    case Configuration::Trade8: return trade8();
    }
    // Reached only for a value outside the four enumerators; Trade's table is returned for it.
    return trade();
}

namespace {

// The names of every configuration by their case-folded text, built once:
// the servers look a name up at every call.
struct Index {
    // One table per configuration, indexed by int(configuration), so each of the four enumerators
    // needs a value below 4.
    QHash<QString, const KindDef *> kinds[4];
    QHash<const KindDef *, QHash<QString, const AttributeDef *>> attributes;
    QHash<const KindDef *, QHash<QString, const AttributeDef *>> rows;
};

const Index &index()
{
    // Built at the first lookup and kept for the rest of the program's run.
    static const Index built = [] {
        // Static, so the pointers stored for every catalogue stay valid after the lambda returns.
        static const AttributeDef code{"Код"};
        static const AttributeDef title{"Наименование"};
        Index x;
        for (Configuration c : {Configuration::Trade, Configuration::Catering, Configuration::Pharmacy, Configuration::Trade8}) {
            for (const auto &def : kindsOf(c)) {
                const QString kind = QString::fromUtf8(def.kind);
                x.kinds[int(c)].insert(kind.toCaseFolded(), &def);
                auto &attributes = x.attributes[&def];
                // Only catalogues get Код and Наименование without listing them; a document or
                // register answers for them only if its table lists them.
                if (kind.startsWith(QStringLiteral("Справочник."))) {
                    attributes.insert(QString::fromUtf8(code.name).toCaseFolded(), &code);
                    attributes.insert(QString::fromUtf8(title.name).toCaseFolded(), &title);
                }
                // A kind's own attributes are inserted after the implicit two, so a catalogue that
                // lists Код itself replaces the shared entry.
                for (const auto &a : def.attributes)
                    attributes.insert(QString::fromUtf8(a.name).toCaseFolded(), &a);
                auto &rows = x.rows[&def];
                for (const auto &a : def.rows)
                    rows.insert(QString::fromUtf8(a.name).toCaseFolded(), &a);
            }
        }
        return x;
    }();
    return built;
}

} // namespace

const KindDef *kindDef(Configuration configuration, const QString &kind)
{
    // An unknown kind gives nullptr. For example, "Документ.ОтчетККМ" under Pharmacy is absent,
    // because only Trade's table lists it.
    return index().kinds[int(configuration)].value(ole::foldedName(kind.trimmed()));
}

const AttributeDef *attributeDef(const KindDef &def, const QString &name, bool rows)
{
    const Index &x = index();
    const auto &table = rows ? x.rows : x.attributes;
    auto it = table.constFind(&def);
    // rows selects the table-part names. The lookup is by address, so a KindDef that is not one of
    // the static table entries yields nullptr.
    return it == table.constEnd() ? nullptr : it->value(ole::foldedName(name.trimmed()));
}

QString configurationName(Configuration configuration)
{
    switch (configuration) {
    case Configuration::Trade: return QStringLiteral("Торговля+Склад 7.7");
    case Configuration::Catering: return QStringLiteral("Общепит 7.7");
    case Configuration::Pharmacy: return QStringLiteral("Аптека 7.7");
    case Configuration::Trade8: return QStringLiteral("Управление торговлей 8");
    }
    return {};
}

bool configurationFromName(const QString &name, Configuration *configuration)
{
    for (Configuration c : {Configuration::Trade, Configuration::Catering, Configuration::Pharmacy, Configuration::Trade8}) {
        // Exact, case-sensitive comparison, so the name must match configurationName's text letter
        // for letter.
        if (configurationName(c) == name) {
            *configuration = c;
            return true;
        }
    }
    return false;
}

} // namespace detail
} // namespace onec
