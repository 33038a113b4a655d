// Goods export from the 1C 7.7 catering and pharmacy catalogues into the
// exchange file goods.tmp of the work folder.

#include "TForm1.h"

#include "Error.h"
#include "Files.h"
#include "GoodsLine.h"
#include "MessageLoop.h"

#include <QSaveFile>

using ole::Variant;

namespace {

// A non-zero ЭтоГруппа marks the current element as a group, which the listings below give no
// price.
bool isGroup(const Variant &catalog)
{
    return catalog.call(QStringLiteral("ЭтоГруппа")).toInt() != 0;
}

// Steps the selection opened by ВыбратьЭлементы to its next element; only a return of 1 counts as
// one more element, so any other value ends the loops that call this.
bool nextElement(const Variant &catalog)
{
    return catalog.call(QStringLiteral("ПолучитьЭлемент")).toInt() == 1;
}

QString attribute(const Variant &catalog, const QString &name)
{
    return catalog.get(name).toText();
}

// Writes the collected lines in one piece; nothing is left behind when the
// write fails, and an older file stays as it was.
void writeGoodsFile(const QString &workDir, const QStringList &lines)
{
    const QString path = files::nativePath(workDir + goodsfile::kFileName);
    QSaveFile out(path);
    // An empty native path is refused before anything is opened; QSaveFile writes to a temporary
    // file, and only commit() replaces goods.tmp.
    if (path.isEmpty() || !out.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot create file \"%1\".").arg(workDir + goodsfile::kFileName));
    const QByteArray bytes = goodsfile::FileBytes(lines);
    // A short write or a failed commit throws; the temporary file is dropped when out goes out of
    // scope uncommitted.
    if (out.write(bytes) != bytes.size() || !out.commit())
        throw Error(QStringLiteral("Cannot write file \"%1\".").arg(workDir + goodsfile::kFileName));
}

// The catering listing: each element priced from the price list by its name.
void listCatering(QStringList &memo, const Variant &mainObj, const Variant &priceCat, goodsfile::Kind kind)
{
    while (nextElement(mainObj)) {
        // Groups keep price 0, so the price > 0 test below leaves them out, along with elements
        // whose price is zero or negative.
        double price = 0;
        if (!isGroup(mainObj)) {
            const Variant name = mainObj.get(QStringLiteral("Наименование"));
            // Positions the price list on the entry of that name; the sale price is then read from
            // wherever it stands.
            priceCat.call(QStringLiteral("НайтиПоНаименованию"), {name, Variant(0)});
            price = priceCat.get(QStringLiteral("ЦенаПродажи")).toReal();
        }
        const QString code = attribute(mainObj, QStringLiteral("Код"));
        const QString name = attribute(mainObj, QStringLiteral("Наименование"));
        const QString again = attribute(mainObj, QStringLiteral("Наименование"));
        const QString line = goodsfile::GoodsLine(code, QString(), name, again, price, kind);
        if (price > 0)
            memo << line;
        // Lets the message loop run once per element, so the window keeps painting through a long
        // catalogue.
        processMessages();
    }
}

} // namespace

void TForm1::GetKamin()
{
    // One price list object serves both the dish and the product listings.
    PriceCat = V1C.call(QStringLiteral("CreateObject"), {Variant(QStringLiteral("Справочник.ПрайсЛист"))});

    ShowStatus(QStringLiteral("Получение справочника блюд..."));
    MainObj = V1C.call(QStringLiteral("CreateObject"), {Variant(QStringLiteral("Справочник.Блюда"))});
    MainObj.call(QStringLiteral("ВыбратьЭлементы"));

    Memo1.clear();
    // Every export targets all registers: the first line is kAllRegisters and the second is the
    // header end.
    Memo1 << goodsfile::kAllRegisters << goodsfile::kHeaderEnd;
    listCatering(Memo1, MainObj, PriceCat, goodsfile::Kind::Dish);

    ShowStatus(QStringLiteral("Получение справочника продуктов..."));
    MainObj = V1C.call(QStringLiteral("CreateObject"), {Variant(QStringLiteral("Справочник.ПродуктыПитания"))});
    MainObj.call(QStringLiteral("ВыбратьЭлементы"));
    // Products are appended after the dishes in the same list, with kind Product instead of Dish.
    listCatering(Memo1, MainObj, PriceCat, goodsfile::Kind::Product);

    // Written only after both listings have finished; an exception before this leaves the older
    // goods.tmp as it was.
    writeGoodsFile(WorkDir, Memo1);
}

void TForm1::GetAnalit()
{
    ShowStatus(QStringLiteral("Получение справочника товаров..."));
    PriceCat = V1C.call(QStringLiteral("CreateObject"), {Variant(QStringLiteral("Справочник.Партии"))});
    SeriesCat = V1C.call(QStringLiteral("CreateObject"), {Variant(QStringLiteral("Справочник.Серии"))});
    MainObj = V1C.call(QStringLiteral("CreateObject"), {Variant(QStringLiteral("Справочник.Товары"))});
    MainObj.call(QStringLiteral("ВыбратьЭлементы"));

    Memo1.clear();
    Memo1 << goodsfile::kAllRegisters << goodsfile::kHeaderEnd;

    while (nextElement(MainObj)) {
        double price = 0;
        if (!isGroup(MainObj)) {
            // The last series of the item, then the first batch of that series.
            SeriesCat.call(QStringLiteral("ИспользоватьВладельца"), {MainObj});
            SeriesCat.call(QStringLiteral("ОбратныйПорядок"), {Variant(1)});
            SeriesCat.call(QStringLiteral("ВыбратьЭлементы"));
            SeriesCat.call(QStringLiteral("ПолучитьЭлемент"));
            PriceCat.call(QStringLiteral("ИспользоватьВладельца"), {SeriesCat});
            PriceCat.call(QStringLiteral("ВыбратьЭлементы"));
            PriceCat.call(QStringLiteral("ПолучитьЭлемент"));
            // ЦенаРозн of the positioned batch becomes the price; an item whose batch gives no
            // positive price is dropped by the test below.
            price = PriceCat.get(QStringLiteral("ЦенаРозн")).toReal();
        }
        // An item whose code, barcode or name cannot be read is left out;
        // the rest of the catalogue still goes out.
        try {
            const QString code = attribute(MainObj, QStringLiteral("Код"));
            // The barcode is read from the batch, not the item, so it belongs to the batch the
            // price came from.
            const QString barcode = attribute(PriceCat, QStringLiteral("ШтрихКодВнут"));
            const QString name = attribute(MainObj, QStringLiteral("Наименование"));
            const QString again = attribute(MainObj, QStringLiteral("Наименование"));
            const QString line = goodsfile::GoodsLine(code, barcode, name, again, price, goodsfile::Kind::Product);
            if (price > 0)
                Memo1 << line;
        } catch (const std::exception &) {
        }
        processMessages();
    }

    writeGoodsFile(WorkDir, Memo1);
}
