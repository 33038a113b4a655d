#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Goods import of a cashier workstation: the goods file (goods.tmp from the
// exchange server, goods.txt from the panel) into table pricelist of the
// workstation's velmo.mdb.
//
// File: line 1 names the target registers and is never loaded (the caller
// has already chosen the workstations); empty lines and "#" lines are
// markers; every other line is a goods line of 22 fields separated by ";":
// code, barcode, name, name again, price, quantity, twelve more numbers,
// kind, three empty fields. Code, barcode, name, price and kind are loaded.
// Lines end in CR LF; the last one may lack it when it holds all its fields,
// as an editor saves a file. A file that ends inside a line is still being
// written, or was cut, and is not loaded at all (GoodsFileRule.h); nor is one
// whose code page cannot be read. The code page is decided once for the
// whole file: Windows-1251, or UTF-8, which is read exactly.
//
// An item is its code, with letter case ignored as the cashier's database
// compares it, and its kind: catering numbers dishes and products apart, so
// dish 201 and product 201 are two items. The same item twice in one file:
// the later line holds.
//
// Lines that cannot be loaded are left out and listed, with their numbers and
// reasons, in the report goods-import.log of the workstation folder, which
// each import rewrites (Windows-1251, CR LF).
namespace halverdin {

inline const QString kReportFileName = QStringLiteral("goods-import.log");
inline const QString kPanelGoodsFileName = QStringLiteral("goods.txt");

struct GoodsItem {
    QString code;
    QString barcode;
    QString name;
    double price = 0;
    int kind = 0;
};

struct SkippedLine {
    int number = 0; // from 1, as an editor counts
    QString reason;
};

struct GoodsFile {
    QString target;
    QList<GoodsItem> items; // one per item, in the order of first appearance
    QList<SkippedLine> skipped;
    // Set when nothing of the file may be loaded: it is incomplete, in
    // another code page, or neither holds a goods line nor is exactly the
    // two header lines (which stand for an empty catalogue).
    QString refused;
};

// The merge key of an item: the code as the cashier's database compares it
// (letter case ignored, Latin and Cyrillic alike) and the kind.
QString ItemKey(const QString &code, int kind);

// One goods line as bytes of a Windows-1251 file (without its line end).
// False with a reason when the line cannot be loaded.
bool ParseGoodsLine(const QByteArray &line, GoodsItem *item, QString *reason);

GoodsFile ParseGoodsFile(const QByteArray &bytes);

// Where one call imports from and into.
struct ImportPlan {
    QString stationFolder; // Windows path ending in "\"
    QString goodsFile;     // Windows path
};

// The path a caller passes: a workstation folder (ending in "\" or naming an
// existing folder) means the panel's goods.txt; any other path names the
// goods file by its file name, the workstation folder being its folder. The
// goods file itself lies in importFolder. False when the path names no
// workstation folder or no usable file name.
bool PlanImport(const QString &path, const QString &importFolder, ImportPlan *plan, QString *reason);

// How long one import waits, in all, for locks that other programs hold on
// the workstation database: the cashier program's readers are shut out at
// most that long, at the commit, whatever the catalogue's size.
constexpr int kLockWaitMs = 2000;

struct ImportResult {
    int loaded = 0;
    bool cleared = false;
    bool busy = false; // the wait for the database ran out; nothing changed
    QList<SkippedLine> skipped;
    QString failure; // set when nothing was loaded: the catalogue is as it was
    bool ok() const { return failure.isEmpty(); }
};

// Loads the goods file into the workstation database. Clears pricelist
// first when clearFirst is set; otherwise adds new items and updates the
// rows of known ones. All in one transaction, so a failure changes nothing;
// a file that is refused, or of which not one goods line loads, is a
// failure and never clears the catalogue.
ImportResult ImportGoods(const ImportPlan &plan, bool clearFirst);

// What a successful import did: "загружено 2, пропущено 0".
QString Summary(const ImportResult &result);

// The report's lines.
QStringList ReportLines(const ImportPlan &plan, const ImportResult &result);

} // namespace halverdin
