#pragma once

#include "OneCStandin.h"

#include <QHash>

#include <memory>

// The data of one infobase as both servers and the Infobase handle see it.
// One copy per folder in this process, read again when another connection
// changed the file; each change is stored on its own (one element, one
// document, one line), never the whole infobase.
namespace onec::detail {

struct ElementRec {
    int id = 0;
    QString catalog;
    QVariantMap attributes;
    Ref owner;
    Ref parent;
    bool isGroup = false;
};

struct BalanceRec {
    QString reg;
    Ref goods;
    Ref department;
    Ref batch;
    double remaining = 0;
};

struct UserRec {
    QString name;
    QString passwordHash;
};

struct Data {
    Configuration configuration = Configuration::Trade;
    QStringList metadata;
    QList<UserRec> users;
    QList<ElementRec> elements;
    QList<Infobase::Document> documents;
    QList<BalanceRec> balances;
    QList<QVariantList> savedLines;

    // The declared kind that the name means, ignoring case; empty when the
    // configuration lacks it.
    QString kind(const QString &name) const;
    const ElementRec *element(const Ref &ref) const;
    const ElementRec *element(int id) const;
    Infobase::Document *document(int id);
    bool checkUser(const QString &name, const QString &password) const;
    Platform platform() const { return platformOf(configuration); }
    // The catalogue of a reference attribute, so that reading it unset gives
    // the empty element of that catalogue as 1C does; empty when none.
    QString referenceCatalog(const QString &kind, const QString &attribute) const;

    // Positions in `elements` of the catalogue's elements whose Код, as text
    // and trimmed, is the code, in the order of adding; null when none.
    const QList<qsizetype> *elementsWithCode(const QString &catalog, const QString &code) const;
    // The same by the catalogue's ole::foldedName, for a caller that keeps it.
    const QList<qsizetype> *elementsWithFoldedCode(const QString &foldedCatalog, const QString &code) const;
    // After an element was changed in place: the look-ups are built again.
    void elementsChanged() const { m_indexed = -1; }

private:
    // Look-ups by id and by code: an upload asks for an element per line.
    // Built when first asked, and again once elements were added.
    void indexElements() const;
    mutable qsizetype m_indexed = -1;
    mutable QHash<int, qsizetype> m_byId;
    mutable QHash<QString, QHash<QString, QList<qsizetype>>> m_byCode; // by folded catalogue, then code
};

QString folderKey(const QString &folder);          // absolute, clean, native
bool exists(const QString &folder);
std::shared_ptr<Data> load(const QString &folder); // raises Error when missing
// A new infobase file with this data, replacing one there.
void create(const QString &folder, const Data &data);
// Each stores one change in one write transaction of the file and only then
// applies it to the loaded copy: one that raises Error has changed nothing.
// An element or document with id 0 is new: its id is allocated inside that
// transaction, so ids stay unique across processes, and set on success.
void storeInfo(const QString &folder, const Data &info); // configuration, kinds, users
void storeElement(const QString &folder, ElementRec &element);
void storeDocument(const QString &folder, Infobase::Document &document);
void storeBalance(const QString &folder, const BalanceRec &balance);
void storeSavedLine(const QString &folder, const QVariantList &line);

// "Товары" -> "Справочник.Товары" when prefix is "Справочник".
QString withPrefix(const QString &prefix, const QString &name);
QString passwordHash(const QString &password);

// Reads a value by name ignoring case; sets one keeping an existing key.
QVariant attribute(const QVariantMap &map, const QString &name, bool *found = nullptr);
void setAttribute(QVariantMap &map, const QString &name, const QVariant &value);

} // namespace onec::detail
