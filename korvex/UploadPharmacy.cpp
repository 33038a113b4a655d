#include "TForm1.h"

#include "SalesLines.h"
#include "UploadV77.h"

#include <memory>

namespace {

// The object a catalogue stands on, passed by reference as an owner.
ole::Variant byRef(const ole::Variant &object)
{
    return ole::Variant::byRef(std::make_shared<ole::Variant>(object));
}

// 1С-Аналит: Аптека: "Документ.ПродажиЗаСмену", one per date for every
// register, with the department, series and batch of each row.
class PharmacyUpload : public V77Upload {
public:
    using V77Upload::V77Upload;

protected:
    QString documentKind() const override { return QStringLiteral("Документ.ПродажиЗаСмену"); }

    bool documentPasses(int) override
    {
        return f.MainObj.call(QStringLiteral("ПометкаУдаления")).toInt() == 0;
    }

    void fillHeader(int i) override
    {
        f.LookupCat = create(QStringLiteral("Справочник.Фирмы"));
        f.StockReg = create(QStringLiteral("Регистр.ОстаткиТоваров"));
        f.LookupCat.call(QStringLiteral("НайтиПоКоду"), {f.Settings().firm(i), 0});
        setAttribute(QStringLiteral("Фирма"), f.LookupCat.call(QStringLiteral("ТекущийЭлемент")));

        // The walk reads the whole catalogue: of several matching elements
        // the last one stays. Numbers compare by value ("00001" equals 1).
        f.DeptCat = create(QStringLiteral("Справочник.Отделы"));
        f.DeptCat.call(QStringLiteral("ВыбратьЭлементы"));
        while (f.DeptCat.call(QStringLiteral("ПолучитьЭлемент")).toInt() == 1) {
            const ole::Variant number = f.DeptCat.call(QStringLiteral("Номер"));
            if (number.sameValue(f.Settings().warehouse(i)))
                setAttribute(QStringLiteral("Отдел"), f.DeptCat.call(QStringLiteral("ТекущийЭлемент")));
        }

        headerLookup(f.LookupCat, QStringLiteral("Справочник.КассовыеАппараты"), kassa(i), QStringLiteral("ККМ"));
    }

    void fillRow(int, int, int) override
    {
        f.LookupCat = create(QStringLiteral("Справочник.товары"));
        f.UnitCat = create(QStringLiteral("Справочник.Единицы"));
        f.SeriesCat = create(QStringLiteral("Справочник.Серии"));
        f.BatchCat = create(QStringLiteral("Справочник.Партии"));

        f.LookupCat.call(QStringLiteral("НайтиПоКоду"), {column(QStringLiteral("cod")), 0});
        setAttribute(QStringLiteral("Товар"), f.LookupCat.call(QStringLiteral("ТекущийЭлемент")));
        const ole::Variant counts = column(QStringLiteral("counts"));
        setAttribute(QStringLiteral("Количество"), counts);
        setAttribute(QStringLiteral("Коэффициент"), 1);
        setAttribute(QStringLiteral("ОтделСтр"), f.MainObj.call(QStringLiteral("Отдел")));

        // By default the item's latest series and that series' first batch.
        f.SeriesCat.call(QStringLiteral("ИспользоватьВладельца"), {byRef(f.LookupCat)});
        f.SeriesCat.call(QStringLiteral("ОбратныйПорядок"), {1});
        f.SeriesCat.call(QStringLiteral("Выбратьэлементы"));
        f.SeriesCat.call(QStringLiteral("ПолучитьЭлемент"));
        f.BatchCat.call(QStringLiteral("ИспользоватьВладельца"), {byRef(f.SeriesCat)});
        f.BatchCat.call(QStringLiteral("ВыбратьЭлементы"));
        f.BatchCat.call(QStringLiteral("ПолучитьЭлемент"));

        // The first balance record of the department that covers the count
        // gives the batch and its series; the records are read to the end.
        f.StockReg.call(QStringLiteral("УстановитьЗначениеФильтра"),
                        {QStringLiteral("Товар"), f.LookupCat.call(QStringLiteral("ТекущийЭлемент")), 1});
        f.StockReg.call(QStringLiteral("ВыбратьИтоги"));
        bool taken = false;
        while (f.StockReg.call(QStringLiteral("ПолучитьИтог")).toInt() == 1) {
            if (!departmentPasses())
                continue;
            const double remaining = f.StockReg.call(QStringLiteral("ОстатокТовара")).toReal();
            if (remaining >= counts.toReal() && !taken) {
                f.BatchCat = f.StockReg.call(QStringLiteral("Партия"));
                f.SeriesCat = f.BatchCat.call(QStringLiteral("Владелец"));
                taken = true;
            }
        }
        setAttribute(QStringLiteral("Серия"), f.SeriesCat.call(QStringLiteral("ТекущийЭлемент")));
        setAttribute(QStringLiteral("Партия"), f.BatchCat.call(QStringLiteral("ТекущийЭлемент")));

        f.UnitCat.call(QStringLiteral("ИспользоватьВладельца"), {byRef(f.LookupCat)});
        f.UnitCat.call(QStringLiteral("ВыбратьЭлементы"));
        f.UnitCat.call(QStringLiteral("ПолучитьЭлемент"));
        setAttribute(QStringLiteral("Единица"), f.UnitCat.call(QStringLiteral("ТекущийЭлемент")));

        const ole::Variant price = column(QStringLiteral("price"));
        if (rowDiscount()) {
            const LineAmounts a = lineAmounts(price, counts, column(QStringLiteral("discount")));
            setAttribute(QStringLiteral("Сумма"), a.net);
            setAttribute(QStringLiteral("Скидка"), a.discount);
        } else {
            setAttribute(QStringLiteral("Сумма"), sales::mul(price, counts));
            setAttribute(QStringLiteral("Скидка"), 0);
        }
    }

private:
    // The record's department is the document's, belongs to its group, or
    // the document has no department at all.
    bool departmentPasses()
    {
        const ole::Variant recordNumber(
            f.StockReg.call(QStringLiteral("Отдел")).call(QStringLiteral("Номер")).toInt());
        if (recordNumber.sameValue(f.DeptCat.call(QStringLiteral("Номер"))))
            return true;
        if (f.StockReg.call(QStringLiteral("Отдел"))
                .call(QStringLiteral("ПринадлежитГруппе"), {f.DeptCat.call(QStringLiteral("Номер"))})
                .toInt() == 1)
            return true;
        return f.DeptCat.call(QStringLiteral("Выбран")).toInt() == 0;
    }
};

} // namespace

void TForm1::getLekar()
{
    PharmacyUpload(*this).run();
}
