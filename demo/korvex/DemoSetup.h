#pragma once

// The world of one korvex demo run and what the demo prints about it
// (korvex-demo-setup, driven by scripts/demo-korvex).
//
// A world lives in one folder ROOT:
//   ROOT/base      the stand-in 1C infobase (user "kassir", password "123")
//   ROOT/kassa1    the cashier workstation KASSA1 (velmo.mdb, velmo.ini)
//   ROOT/work      korvex's work folder (dravenso.log, goods.tmp, *.1c)
// and the settings of section "Server" under $XDG_CONFIG_HOME.

#include "OneCStandin.h"
#include "StationFolder.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace demo {

void say(const QString &text);

// One configuration's seed: the 1C catalogues, the sale lines of the
// workstation, the sale made while korvex sits in the tray, and the
// workstation's pricelist before any catalogue reaches it.
struct Scenario {
    int configuration = 0;
    QString name;                         // "Торговля+Склад" ...
    QStringList catalogues;               // in the order they are shown
    QList<station::SaleLine> sales;
    station::SaleLine later;
    QList<station::Goods> pricelist;
    // A goods file that 1C drops into the work folder while korvex sits in
    // the tray (empty name: none).
    QString dropName;
    QStringList dropLines;
};

// The scenario of configuration 0 to 4; the infobase is seeded for it.
Scenario scenario(int configuration);
// Adds the scenario's catalogue elements (and balance records); returns
// lines that describe what the catalogues alone do not show.
QStringList seedInfobase(int configuration, onec::Infobase &infobase);

QString stationFolder(const QString &root);
QString infobaseFolder(const QString &root);
QString workFolder(const QString &root); // ends in "/"

// Printing.
QString number(const QVariant &value);
void showCatalogues(const onec::Infobase &infobase, const QStringList &catalogues);
void showSales(const QString &station);
void showDocuments(const onec::Infobase &infobase);
void showSummary(const onec::Infobase &infobase); // one line: the documents and SaveKL lines
void showSavedLines(const onec::Infobase &infobase);
void showPricelist(const QString &station);
void showLog(const QString &root);
void showCalls(const QString &root, int limit);

} // namespace demo
