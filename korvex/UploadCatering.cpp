/*
 * Uploads the sale lines of every register into one "Документ.МарочныйОтчет" per date, through the
 * V77Upload run. For each date, chooseDocument reuses the first document that documentPasses
 * accepts, or makes a new one. fillHeader then sets the department and employee, and fillRow adds
 * each line as a product or a dish with its amounts.
 */
#include "TForm1.h"

#include "SalesLines.h"
#include "UploadV77.h"

namespace {

// 1С-Камин: Общепит: "Документ.МарочныйОтчет", one per date for every
// register; no status texts.
class CateringUpload : public V77Upload {
public:
    using V77Upload::V77Upload;

protected:
    QString documentKind() const override { return QStringLiteral("Документ.МарочныйОтчет"); }

    // The register index is ignored, so every register's upload of a date reuses the same
    // non-deleted document and appends its rows to it.
    bool documentPasses(int) override
    {
        return f.MainObj.call(QStringLiteral("ПометкаУдаления")).toInt() == 0;
    }

    void fillHeader(int i) override
    {
        headerLookup(f.LookupCat, QStringLiteral("Справочник.Подразделения"),
                     f.Settings().warehouse(i), QStringLiteral("Подразделение"));
        headerLookup(f.LookupCat, QStringLiteral("Справочник.Сотрудники"), kassa(i), QStringLiteral("Сотрудник"));
    }

    void fillRow(int, int, int) override
    {
        // A product (tip 0) or a dish; a new catalogue object for every line.
        const bool product = column(QStringLiteral("tip")).sameValue(ole::Variant(0));
        f.LookupCat = create(product ? QStringLiteral("Справочник.ПродуктыПитания") : QStringLiteral("Справочник.Блюда"));
        f.LookupCat.call(QStringLiteral("НайтиПоКоду"), {column(QStringLiteral("cod")), 0});
        setAttribute(QStringLiteral("Номенклатура"), f.LookupCat.call(QStringLiteral("ТекущийЭлемент")));

        const ole::Variant price = column(QStringLiteral("price"));
        const ole::Variant counts = column(QStringLiteral("counts"));
        setAttribute(QStringLiteral("КоличествоРеализации"), counts);
        setAttribute(QStringLiteral("ЦенаРеализ"), price);
        // Worked case, through lineAmounts: price 100, counts 2, discount 10 gives ВаловыйДоход
        // 200, СуммаСкидки 20 and СуммаСоСкидкой 180.
        if (rowDiscount()) {
            const ole::Variant discount = column(QStringLiteral("discount"));
            const LineAmounts a = lineAmounts(price, counts, discount);
            setAttribute(QStringLiteral("ВаловыйДоход"), a.gross);
            setAttribute(QStringLiteral("СуммаСоСкидкой"), a.net);
            setAttribute(QStringLiteral("ПроцентСкидки"), discount);
            setAttribute(QStringLiteral("СуммаСкидки"), a.discount);
        } else {
            // Without discounts, both sums are price times counts and both discount fields are 0.
            const ole::Variant gross = sales::mul(price, counts);
            setAttribute(QStringLiteral("ВаловыйДоход"), gross);
            setAttribute(QStringLiteral("СуммаСоСкидкой"), gross);
            setAttribute(QStringLiteral("ПроцентСкидки"), 0);
            setAttribute(QStringLiteral("СуммаСкидки"), 0);
        }
    }
};

} // namespace

// GetKL calls this when the configured 1C configuration is KaminCatering.
void TForm1::getBluda()
{
    CateringUpload(*this).run();
}
