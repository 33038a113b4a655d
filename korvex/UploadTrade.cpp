/*
 * Uploads the sale lines of each register into a "Документ.ОтчетККМ" per date. documentPasses
 * reuses a non-deleted document only when its Касса code equals the register's code, so registers
 * never share a document. fillHeader sets firm, warehouse, register, currency and a rate of 1,
 * then leaves one goods catalogue in f.LookupCat for every row of the date. fillRow shows
 * throttled progress, and beforeWrite shows a status just before writeAndMark waits for the write
 * lock.
 */
#include "TForm1.h"

#include "SalesLines.h"
#include "UploadV77.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

// Торговля+Склад: "Документ.ОтчетККМ", one per date and register.
class TradeUpload : public V77Upload {
public:
    using V77Upload::V77Upload;

protected:
    QString documentKind() const override { return QStringLiteral("Документ.ОтчетККМ"); }

    bool documentPasses(int i) override
    {
        // Overwriting f.LookupCat here is harmless, because fillHeader runs after chooseDocument
        // and creates its own catalogues.
        f.LookupCat = f.MainObj.call(QStringLiteral("ПолучитьАтрибут"), {QStringLiteral("Касса")});
        const QString code = f.LookupCat.call(QStringLiteral("ПолучитьАтрибут"), {QStringLiteral("Код")}).toText();
        const bool unmarked = f.MainObj.call(QStringLiteral("ПометкаУдаления")).toInt() == 0;
        // Exact text comparison: a code "1" does not match a register code "00001".
        return unmarked && code == kassa(i);
    }

    void fillHeader(int i) override
    {
        headerLookup(f.LookupCat, QStringLiteral("Справочник.Фирмы"), f.Settings().firm(i), QStringLiteral("Фирма"));
        headerLookup(f.LookupCat, QStringLiteral("Справочник.Склады"), f.Settings().warehouse(i), QStringLiteral("Склад"));
        headerLookup(f.LookupCat, QStringLiteral("Справочник.Кассы"), kassa(i), QStringLiteral("Касса"));
        headerLookup(f.LookupCat, QStringLiteral("Справочник.Валюты"), f.Settings().currency(), QStringLiteral("Валюта"));
        setAttribute(QStringLiteral("Курс"), 1);
        // One goods catalogue serves every row of the date.
        f.LookupCat = create(QStringLiteral("Справочник.Номенклатура"));
    }

    void fillRow(int i, int j, int n) override
    {
        // Depends on fillHeader having left the goods catalogue in f.LookupCat; each row searches
        // that same object again by code.
        f.LookupCat.call(QStringLiteral("НайтиПоКоду"), {column(QStringLiteral("cod")), 0});
        setAttribute(QStringLiteral("Номенклатура"), f.LookupCat.call(QStringLiteral("ТекущийЭлемент")));
        setAttribute(QStringLiteral("Единица"),
                     f.LookupCat.call(QStringLiteral("ПолучитьАтрибут"), {QStringLiteral("БазоваяЕдиница")}));
        const ole::Variant price = column(QStringLiteral("price"));
        const ole::Variant counts = column(QStringLiteral("counts"));
        setAttribute(QStringLiteral("Количество"), counts);
        setAttribute(QStringLiteral("Коэффициент"), 1);
        setAttribute(QStringLiteral("Цена"), price);
        if (rowDiscount())
            setAttribute(QStringLiteral("Сумма"), lineAmounts(price, counts, column(QStringLiteral("discount"))).net);
        else
            setAttribute(QStringLiteral("Сумма"), sales::mul(price, counts));

        // Progress only on dates of more than 10 lines, and the message loop
        // only when the text changes: about once per percent. The text is
        // made again only when its percentage or "Имя" + i may have changed.
        if (n > 10) {
            const int p = sales::percent(j, n);
            const QString name = rowComputer(i);
            // m_progress is null on the first row, so the text is always built once. Later it is
            // rebuilt only when the percentage or the computer name differs.
            if (p != m_percent || name != m_name || m_progress.isNull()) {
                m_progress = QStringLiteral("Сохранение не проведённых продаж ") + name + QLatin1Char(' ')
                    + QString::number(p) + QStringLiteral("%...");
                m_percent = p;
                m_name = name;
            }
            // Checked against the label itself, so showStatus runs only when the text would
            // change. showStatus also drops the cached row settings if the settings file changed.
            if (m_progress != f.Stus->text())
                showStatus(m_progress);
        }
    }

    // writeAndMark calls this after collecting the line numbers and before taking the write lock.
    void beforeWrite() override
    {
        showStatus(QStringLiteral("Сохранение документа в 1С..."));
    }

private:
    QString m_progress; // the progress text last made, of m_percent and m_name
    int m_percent = -1;
    QString m_name;
};

} // namespace

void TForm1::getTorg7()
{
    TradeUpload(*this).run();
}
