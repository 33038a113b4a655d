#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

// A cashier workstation's folder as its program leaves it: velmo.mdb with
// the tables the system reads and writes, and velmo.ini. Tests and the demo
// make one, put sale lines and goods into it and read it back.
namespace station {

struct SaleLine {
    QDateTime dataCh;       // DataCh
    QString nmKKM = QStringLiteral("00001");
    QString cod;
    int tip = 0;
    double price = 0;
    double counts = 1;
    double discount = 0;
    int vozvrat = 0;        // Возврат
    int vygruzhen = 0;      // Выгружен
    qint64 number = 0;      // №, given by the database when 0
};

struct Goods {
    QString cod;
    QString bar;
    QString name;
    double price = 0;
    int otdel = 0;
    int tip = 0;
};

// Creates folder/velmo.mdb (replacing one that is there) and, when port is
// not 0, folder/velmo.ini with [Параметры] Port=port.
void createFolder(const QString &folder, int port = 80080);

// The schema, for tests that build odd databases of their own.
QStringList schemaStatements();

void addSales(const QString &folder, const QList<SaleLine> &lines);
QList<SaleLine> sales(const QString &folder); // every row of kl, by №
void addGoods(const QString &folder, const QList<Goods> &goods);
QList<Goods> goods(const QString &folder);    // every row of pricelist, in rowid order

// Rows of any table as name -> value maps, in rowid order.
QList<QVariantMap> rows(const QString &folder, const QString &table);

} // namespace station
