#pragma once

#include "Variant.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

// Stand-ins for 1C:Enterprise 7.7 ("V77.Application") and 8
// ("V82.Application"). Both work on an infobase folder: its data lives in
// <folder>/infobase.db (SQLite), its trace of calls in <folder>/calls.log.
//
// An infobase belongs to one platform and one configuration. Each object
// knows the methods 1C has for it, with their argument counts, and the
// attributes its configuration defines; any other name raises ("Метод не
// найден", "Поле агрегатного объекта не обнаружено"; in 1C 8 "Метод объекта
// не обнаружен"), and so does a wrong number of arguments ("Слишком много
// фактических параметров", "Недостаточно фактических параметров"). Names are
// matched without regard to letter case, as 1C does: "Справочник.товары" is
// the catalogue "Справочник.Товары". Kinds may be given with or without their
// prefix ("Товары" and "Справочник.Товары" are the same catalogue for the
// Infobase functions); Ref::catalog always holds the full kind.
//
// How the 7.7 objects behave where 1C leaves a choice:
// - ВыбратьЭлементы selects the whole catalogue (groups included, not by
//   level) in the order of adding, reversed after ОбратныйПорядок(1), and
//   only the elements of the owner that ИспользоватьВладельца named (the
//   element the owner object stood on at that call). Once ПолучитьЭлемент
//   returned 0 the object holds no element (see setSelectionEndKeepsLast).
// - НайтиПоКоду takes the search flag 0 (the whole catalogue, or the owner's
//   elements after ИспользоватьВладельца) and raises for any other flag, a
//   search this stand-in does not make; УстановитьЗначениеФильтра likewise
//   takes only the flag 1, the filter by the value given.
// - НайтиПоКоду compares codes as texts after trimming ("00001" is not 1); a
//   failed search leaves the object on the empty element, whose attributes
//   read Empty (reference attributes: the empty element of their catalogue)
//   and whose Выбран is 0. НайтиПоНаименованию(name, mode, flag): flag 1 the
//   exact name only; otherwise the exact name, else the first name in
//   alphabetical order beginning with the text; letter case ignored.
// - Attributes never set read Empty (references: the empty element of their
//   catalogue).
// - ПринадлежитГруппе(x) is 1 when one of the element's ancestors (parent,
//   its parent, ...) is the group x: an element object, or the group whose
//   Номер equals x by value ("00001" equals 1) or whose Код equals x as text.
//   An element does not belong to itself.
// - УстановитьАтрибут sets a header attribute, or a row attribute on the row
//   that НоваяСтрока added; a row attribute with no row in hand raises.
//   СделатьНеПроведенным un-posts the stored document at once; Записать
//   stores the document (a new one gets its id) and never posts it.
// - A write that fails (a full disk) changes nothing, neither the infobase
//   nor the object; ids of new elements and documents are taken inside the
//   store's write transaction, so processes sharing an infobase never share one.
// - ВыбратьИтоги of the balance register gives one record per goods,
//   department and batch, amounts added up; a total of 0 is no record.
// 1C 8 module VelmoDovlen:
// - SaveKL (8 arguments) returns setSaveKLResult's value; the line counts as
//   taken over, and is kept in savedLines(), when that is Empty or 0.
// - GetGoods(warehouse, code): "<Наименование>|<Цена>|0|" of the
//   Справочник.Номенклатура element whose Код or one of whose Штрихкод
//   (separated by "," ";" or blanks) is the code, the price in the regional
//   format of currency texts; "0" when there is none. The warehouse is not
//   looked at.
// - SetDoc(firm, warehouse, register, "code-count;..."): a kOrderKind
//   document with one row per known item (Номенклатура, Количество, Цена,
//   Сумма) and the header Номер, Фирма, Склад, ККМ, СуммаДокумента; returns
//   its number "000000001", "000000002", ...; "0" when no item is known.
namespace onec {

// The configurations the programs work with; the first three run on 1C 7.7.
enum class Configuration { Trade, Catering, Pharmacy, Trade8 };
enum class Platform { V77, V8 };
Platform platformOf(Configuration configuration);
// The configuration that the "1С" setting names: 0 trade, 1 and 2 catering,
// 3 pharmacy, 4 1C 8; any other value, trade.
Configuration configurationForSetting(int value);

// An element of a catalogue. id 0 is the empty element of that catalogue.
struct Ref {
    QString catalog;
    int id = 0;
    bool isNull() const { return id == 0; }
    friend bool operator==(const Ref &a, const Ref &b)
    {
        return a.id == b.id && a.catalog.compare(b.catalog, Qt::CaseInsensitive) == 0;
    }
    friend bool operator!=(const Ref &a, const Ref &b) { return !(a == b); }
};

// The document kind that SetDoc of the 1C 8 module makes.
inline constexpr const char *kOrderKind = "Документ.ЗаказПокупателя";

class Infobase {
public:
    // A new, empty infobase of the configuration (replacing one there).
    static Infobase create(const QString &folder, Configuration configuration);
    // One that exists; raises Error when the folder holds none.
    static Infobase open(const QString &folder);
    static bool exists(const QString &folder);

    QString folder() const;
    Configuration configuration() const;
    Platform platform() const { return platformOf(configuration()); }

    // Users: with none at all, any user name and password log in.
    void addUser(const QString &name, const QString &password);

    // The configuration's kinds; a kind it lacks makes CreateObject raise.
    QStringList metadata() const;
    // A bare name removes every kind of that name.
    void removeKind(const QString &kind);

    // Catalogues: attributes by name (Код, Наименование, ЦенаПродажи, Номер,
    // ...); values are QVariant (numbers, texts, dates) or Ref. The selection
    // order of a catalogue is the order of adding. A kind or an attribute
    // that the configuration does not define raises Error.
    Ref addElement(const QString &catalog, const QVariantMap &attributes, Ref owner = {}, Ref parentGroup = {},
                   bool isGroup = false);
    QVariantMap element(const Ref &ref) const;
    QList<Ref> elements(const QString &catalog) const;
    Ref findByCode(const QString &catalog, const QString &code) const; // null Ref when missing
    Ref owner(const Ref &ref) const;
    Ref parent(const Ref &ref) const;

    // Documents.
    struct Document {
        int id = 0;
        QString kind;
        QDateTime date;
        QVariantMap header;
        QList<QVariantMap> rows;
        bool markedForDeletion = false;
        bool posted = false;
    };
    int addDocument(const QString &kind, const QDateTime &date, const QVariantMap &header = {},
                    const QList<QVariantMap> &rows = {}, bool markedForDeletion = false, bool posted = true);
    QList<Document> documents(const QString &kind) const; // in date, then id order
    Document document(int id) const;                      // id 0 when missing

    // The balance register: dimensions Товар, Отдел, Партия; resource
    // ОстатокТовара. Records with the same three dimensions add up.
    void addBalance(const QString &reg, const Ref &goods, const Ref &department, const Ref &batch,
                    double remaining);

    // The 1C 8 module: the eight arguments of each accepted SaveKL.
    QList<QVariantList> savedLines() const;


private:
    explicit Infobase(const QString &folder) : m_folder(folder) {}
    QString m_folder;
};

void registerServers();                           // both ProgIDs, in this process
QString libraryPath();                            // the file of this library
void writeAutomationFile(const QString &libraryPath); // both ProgIDs -> libraryPath

// The call log: every call made on the V77/V82 objects and on the objects they
// hand out, in order. Texts: "Name(arg, arg)" for a method call (also without
// arguments: "Новый()"), "Name" for a property read, "Name=value" for a
// property assignment; arguments in Variant::debugText form. Passwords in the
// start parameters and the connection text are logged as "***". Memory keeps
// 10,000 to 20,000 of the latest calls; calls.log keeps every one. Its lines
// reach the file within about 100 ms while the program runs its event loop,
// when many are waiting, when the trace is read or cleared here, or when the
// process ends.
struct Call {
    QString object; // the object called, as its describe() gives it
    QString name;   // the name as the caller wrote it
    QString text;   // as callLog() gives it
};
QList<Call> calls();
QStringList callLog();
QStringList callNames();
void clearCallLog();

// Failure injection: the nth call (from 1, counted from now) of the named
// method raises OleError; nth 0 makes every call raise. Names ignore case.
// The failing call is logged first.
void failOn(const QString &method, int nth = 0);
// Every call of the method on an object standing on that element (a
// catalogue object positioned on it, or the element object) raises.
void failOnElement(const QString &method, const Ref &element);

// Behaviour switches.
void setSaveKLResult(const ole::Variant &result); // default 0
void setSaveKLRaises(bool raises);
void setModuleMissing(bool missing);       // VelmoDovlen raises
void setInitializeRaises(bool raises);
void setConnectRaises(bool raises);
void setConnectReturnsEmpty(bool empty);   // Connect succeeds but returns Empty
// After a catalogue's selection is exhausted the object holds no element
// (Выбран 0) by default; with this it keeps standing on the last one.
void setSelectionEndKeepsLast(bool keep);
// Replaces a module function (SaveKL, GetGoods, SetDoc) for the next calls;
// an empty function restores the built-in one.
using ModuleFunction = std::function<ole::Variant(const ole::Args &args)>;
void setModuleFunction(const QString &name, ModuleFunction function);
void resetBehaviour();                     // all switches and injections back

} // namespace onec

Q_DECLARE_METATYPE(onec::Ref)
