// The 1C 8 module VelmoDovlen: SaveKL, GetGoods and SetDoc.
#include "StandinObject.h"

#include "Regional.h"
#include "Seams.h"

#include <QRegularExpression>

namespace onec::detail {

namespace {

// Looks up the call by its folded name among the behaviour's module functions. If one is there, it
// is called with every argument dereferenced. Otherwise *overridden is false and an empty Variant
// comes back.
Variant moduleOverride(const QString &name, const Args &args, bool *overridden)
{
    const Behaviour b = behaviour();
    auto it = b.moduleFunctions.find(fold(name));
    *overridden = it != b.moduleFunctions.end();
    Args plain;
    for (const auto &v : args)
        plain.append(v.deref());
    return *overridden ? it.value()(plain) : Variant();
}

class ModuleObject : public StandinObject {
public:
    // Each method name is bound to its handler here, with the same argument count given twice.
    explicit ModuleObject(const QString &folder) : StandinObject(folder, Platform::V8)
    {
        method(QStringLiteral("SaveKL"), 8, 8, [this](Args &a) { return saveKL(a); });
        method(QStringLiteral("GetGoods"), 2, 2, [this](Args &a) { return getGoods(a); });
        method(QStringLiteral("SetDoc"), 4, 4, [this](Args &a) { return setDoc(a); });
    }
    QString describe() const override { return QStringLiteral("VelmoDovlen"); }

private:
    // The line is taken over when the result reads as 0: a zero number or
    // nothing at all.
    Variant saveKL(Args &a)
    {
        bool overridden = false;
        Variant result = moduleOverride(QStringLiteral("SaveKL"), a, &overridden);
        // An overriding function's result skips the raise and the configured result, but it still
        // goes through the acceptance test below.
        if (!overridden) {
            const Behaviour b = behaviour();
            if (b.saveKLRaises)
                throw OleError(QStringLiteral("{ОбщийМодуль.VelmoDovlen}: ошибка при записи продажи"));
            result = b.saveKLResult;
        }
        // Only an empty result or a number equal to zero stores the line. For example, a
        // configured result of 1 is returned but nothing is saved.
        const bool accepted = result.isEmpty() || (result.isNumber() && result.toReal() == 0.0);
        if (accepted) {
            QVariantList line;
            // The saved line keeps all arguments in call order, each dereferenced and converted by
            // fromOle.
            for (const auto &v : a)
                line.append(fromOle(v.deref()));
            storeSavedLine(m_folder, line);
        }
        return result;
    }

    const ElementRec *goodsByCode(const Data &d, const QString &code) const
    {
        // Both the code and the stored values are trimmed before comparing. An empty code matches
        // nothing, even elements whose Код is empty.
        const QString wanted = code.trimmed();
        if (wanted.isEmpty())
            return nullptr;
        for (const auto &e : d.elements) {
            if (!sameName(e.catalog, QStringLiteral("Справочник.Номенклатура")))
                continue;
            if (attribute(e.attributes, QStringLiteral("Код")).toString().trimmed() == wanted)
                return &e;
            // Barcodes are split on runs of commas, semicolons and spaces. For example, "460123,
            // 460124;460125" gives three codes, and the first matching element in stored order
            // wins.
            const QStringList bars = attribute(e.attributes, QStringLiteral("Штрихкод"))
                                         .toString()
                                         .split(QRegularExpression(QStringLiteral("[,; ]+")), Qt::SkipEmptyParts);
            if (bars.contains(wanted))
                return &e;
        }
        return nullptr;
    }

    // "<name>|<price>|0|" from Справочник.Номенклатура (Цена), or "0".
    Variant getGoods(Args &a)
    {
        bool overridden = false;
        Variant result = moduleOverride(QStringLiteral("GetGoods"), a, &overridden);
        if (overridden)
            return result;
        // d is held for the whole call because the returned element points into it.
        auto d = data();
        const ElementRec *e = goodsByCode(*d, ole::arg(a, 1).toText());
        if (!e)
            return Variant("0");
        const QString name = attribute(e->attributes, QStringLiteral("Наименование")).toString();
        const double price = attribute(e->attributes, QStringLiteral("Цена")).toDouble();
        return Variant(name + QLatin1Char('|') + regional::currencyText(price) + QStringLiteral("|0|"));
    }

    // An order (Документ.ЗаказПокупателя) with one row per known item of
    // "code-count;..." and its number as text; "0" when no item is known.
    Variant setDoc(Args &a)
    {
        bool overridden = false;
        Variant result = moduleOverride(QStringLiteral("SetDoc"), a, &overridden);
        if (overridden)
            return result;
        auto d = data();
        const QString kind = d->kind(QString::fromUtf8(kOrderKind));
        if (kind.isEmpty())
            throw OleError(QStringLiteral("Метаданные не найдены: %1").arg(QString::fromUtf8(kOrderKind)));
        QList<QVariantMap> rows;
        double total = 0;
        QString items = ole::arg(a, 3).toText();
        // Only items followed by ";" are read. In "A1-2;B7-1.5;C3-1", A1 and B7 become rows and
        // the trailing "C3-1" is dropped.
        while (items.contains(QLatin1Char(';'))) {
            const QString item = items.section(QLatin1Char(';'), 0, 0);
            items = items.mid(item.size() + 1);
            // The code ends at the first dash. Items with no dash, an unknown code or a count that
            // does not parse are skipped without error.
            const int dash = item.indexOf(QLatin1Char('-'));
            if (dash < 0)
                continue;
            const ElementRec *e = goodsByCode(*d, item.left(dash));
            double count = 0;
            if (!e || !ole::parseNumber(item.mid(dash + 1), &count))
                continue;
            const double price = attribute(e->attributes, QStringLiteral("Цена")).toDouble();
            rows.append(QVariantMap{{QStringLiteral("Номенклатура"), QVariant::fromValue(Ref{e->catalog, e->id})},
                                    {QStringLiteral("Количество"), count},
                                    {QStringLiteral("Цена"), price},
                                    {QStringLiteral("Сумма"), price * count}});
            // Each row's Сумма is its price times its count, for example 12.5 × 2 = 25. The
            // document total adds up only the rows that were kept.
            total += price * count;
        }
        if (rows.isEmpty())
            return Variant("0");
        // The number is one more than the count of loaded documents of this kind, padded to nine
        // digits. With three orders it is "000000004".
        int orders = 0;
        for (const auto &doc : d->documents)
            orders += sameName(doc.kind, kind) ? 1 : 0;
        Infobase::Document doc;
        doc.kind = kind;
        doc.date = seams::now();
        const QString number = QStringLiteral("%1").arg(orders + 1, 9, 10, QLatin1Char('0'));
        doc.header = QVariantMap{{QStringLiteral("Номер"), number},
                                 {QStringLiteral("Фирма"), ole::arg(a, 0).toText()},
                                 {QStringLiteral("Склад"), ole::arg(a, 1).toText()},
                                 {QStringLiteral("ККМ"), ole::arg(a, 2).toText()},
                                 {QStringLiteral("СуммаДокумента"), total}};
        doc.rows = rows;
        storeDocument(m_folder, doc);
        return Variant(number);
    }
};

} // namespace

ObjectPtr moduleObject(const QString &folder)
{
    return std::make_shared<ModuleObject>(folder);
}

} // namespace onec::detail
