#pragma once

#include "OneCStandin.h"

// What each configuration defines: its object kinds with their attributes
// (catalogue elements, document header and rows, register dimensions and
// resources). The servers refuse every other name, as 1C does.
namespace onec::detail {

struct AttributeDef {
    const char *name;
    const char *catalog = nullptr; // the catalogue of a reference attribute
};

struct KindDef {
    const char *kind;                  // "Документ.ОтчетККМ"
    QList<AttributeDef> attributes;    // header, element or register attributes
    QList<AttributeDef> rows = {};     // documents: attributes of a row
    const char *owner = nullptr;       // catalogues: the owner's catalogue
};

const QList<KindDef> &kindsOf(Configuration configuration);
// The configuration's definition of the kind, letter case ignored.
const KindDef *kindDef(Configuration configuration, const QString &kind);
// The attribute of the list by name, letter case ignored; every catalogue
// also has Код and Наименование.
const AttributeDef *attributeDef(const KindDef &def, const QString &name, bool rows = false);

QString configurationName(Configuration configuration); // as stored in the infobase
bool configurationFromName(const QString &name, Configuration *configuration);

} // namespace onec::detail
