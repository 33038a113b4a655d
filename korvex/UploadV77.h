#pragma once

#include "TForm1.h"

#include "SalesLines.h"
#include "UploadRecord.h"
#include "Variant.h"

#include <QString>
#include <memory>
#include <optional>

// The procedure the three 1C 7.7 upload routines share: per register the
// folder probe, the connection and the dates; per date the lines of the
// register, one document of that date (reused or new), its header, one row
// per line, and the protected write-and-mark block. A configuration gives
// its document kind, the test of a reached document, the header and the rows.
class V77Upload {
public:
    explicit V77Upload(TForm1 &form) : f(form) {}
    virtual ~V77Upload() = default;
    V77Upload(const V77Upload &) = delete;
    V77Upload &operator=(const V77Upload &) = delete;

    void run();

protected:
    virtual QString documentKind() const = 0;
    // Test of a document reached by ПолучитьДокумент (MainObj stands on it).
    virtual bool documentPasses(int i) = 0;
    virtual void fillHeader(int i) = 0;
    // Row attributes of line j of n, after НоваяСтрока; kl stands on the line.
    virtual void fillRow(int i, int j, int n) = 0;
    // First step of the write block, inside its protection.
    virtual void beforeWrite() {}

    QString kassa(int i) const; // "Касса" + i, default "00001"

    ole::Variant create(const QString &kind) const; // V1C.CreateObject(kind)
    void setAttribute(const QString &name, const ole::Variant &value) const;
    // catalogue := CreateObject(kind); НайтиПоКоду(code, 0);
    // MainObj.УстановитьАтрибут(attribute, ТекущийЭлемент()).
    void headerLookup(ole::Variant &catalogue, const QString &kind, const ole::Variant &code,
                      const QString &attribute) const;
    ole::Variant column(const QString &name) const; // of the line kl stands on

    // Settings read for every row ("Скидка", "Имя" + i), read once per date
    // and again after each message-loop call that left the settings file
    // other than it was (or when that cannot be told): not once per row.
    bool rowDiscount();
    QString rowComputer(int i);
    // The upload's own message-loop call: settings are read again after it.
    void showStatus(const QString &text);

    TForm1 &f;

private:
    void uploadRegister(int i);
    void uploadDate(int i, const ole::Variant &d);
    void chooseDocument(int i, const ole::Variant &d);
    void writeAndMark(int i, int n);

    // The workstation database in hand: its path, the file the connection
    // opened, the recorded lines left out of this upload, the date in hand.
    QString m_database;
    sales::FileId m_opened;
    QList<qint64> m_excluded;
    ole::Variant m_date;
    std::unique_ptr<sales::PendingLines> m_pending; // of the register in hand

    // The row settings as last read, with the settings file as it was then:
    // while it stays the same to the nanosecond, a read would give them again.
    struct RowSettings {
        std::optional<bool> discount;
        std::optional<QString> computer;
        int computerOf = -1; // the register of `computer`
        RegIni::Version from;
        bool any() const { return discount || computer; }
    };
    void stampRowSettings(); // before the first of them is read
    RowSettings m_rowSettings;
};

// Amounts of one line: gross = price × counts, discount amount =
// gross × discount / 100 (real division), as the column values come.
struct LineAmounts {
    ole::Variant gross;
    ole::Variant discount;
    ole::Variant net;
};
LineAmounts lineAmounts(const ole::Variant &price, const ole::Variant &counts, const ole::Variant &discount);
