#include "StationFolder.h"

#include "AdoDb.h"
#include "Error.h"
#include "Files.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace station {
namespace {

// A direct connection, for the stand-in's own work on its database.
class Db {
public:
    // A unique name lets several Db objects, and the listener's connection, exist at once.
    explicit Db(const QString &folder)
        : m_name(QStringLiteral("station-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        // As the Windows program does, it finds its database in any letter case.
        db.setDatabaseName(files::nativePath(QDir(folder).filePath(QStringLiteral("velmo.mdb"))));
        // An open failure throws Error with the driver's message.
        if (!db.open())
            throw Error(db.lastError().text());
    }
    ~Db()
    {
        // The handle is a temporary, so no copy is alive when removeDatabase runs.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Parameters are bound by position, in list order. A failed prepare or exec throws Error with
    // the SQL statement appended.
    QSqlQuery exec(const QString &sql, const QVariantList &params = {})
    {
        QSqlQuery q(db());
        if (!q.prepare(sql))
            throw Error(q.lastError().text() + QStringLiteral(": ") + sql);
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params.at(i));
        if (!q.exec())
            throw Error(q.lastError().text() + QStringLiteral(": ") + sql);
        // The query comes back positioned before its first row.
        return q;
    }

private:
    QString m_name;
};

} // namespace

QStringList schemaStatements()
{
    // Non-ASCII column names are double-quoted wherever they appear.
    return {
        QStringLiteral("CREATE TABLE kl (\"№\" INTEGER PRIMARY KEY AUTOINCREMENT, DataCh DATETIME, "
                       "nmKKM TEXT, cod TEXT, tip INTEGER DEFAULT 0, price REAL DEFAULT 0, counts REAL DEFAULT 0, "
                       "discount REAL DEFAULT 0, \"Возврат\" INTEGER DEFAULT 0, \"Выгружен\" INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE TABLE pricelist (cod TEXT, bar TEXT, name TEXT, price REAL DEFAULT 0, "
                       "otdel INTEGER DEFAULT 0, tip INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE TABLE Rezerv (kod TEXT, operator TEXT, Summa TEXT, karta TEXT)"),
        QStringLiteral("CREATE TABLE RezData (kod TEXT, cod TEXT, name TEXT, price REAL, counts REAL, "
                       "bar TEXT, otdel INTEGER, nmKKM TEXT, tip INTEGER, dop TEXT)"),
    };
}

void createFolder(const QString &folder, int port)
{
    // mkpath also creates any missing parent folders.
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("velmo.mdb"));
    // The old file is removed so the CREATE TABLE statements run on an empty database. They would
    // fail if the tables already existed.
    QFile::remove(file);
    {
        // This scope closes the connection before the ini file is written.
        Db db(folder);
        for (const QString &sql : schemaStatements())
            db.exec(sql);
    }
    // A port of 0 leaves velmo.ini unwritten.
    if (port != 0)
        IniFile(QDir(folder).filePath(QStringLiteral("velmo.ini")))
            .writeInteger(QStringLiteral("Параметры"), QStringLiteral("Port"), port);
}

void addSales(const QString &folder, const QList<SaleLine> &lines)
{
    Db db(folder);
    // All lines go in within one transaction, which is committed once at the end.
    db.db().transaction();
    for (const SaleLine &l : lines) {
        QVariantList p{ado::dateTimeToDb(l.dataCh), l.nmKKM, l.cod, l.tip, l.price, l.counts, l.discount, l.vozvrat, l.vygruzhen};
        QString sql = QStringLiteral("INSERT INTO kl (DataCh, nmKKM, cod, tip, price, counts, discount, \"Возврат\", \"Выгружен\"");
        // A non-zero number sets the key explicitly, while 0 lets AUTOINCREMENT assign it. The
        // number is appended last, so it matches the column added last to the list.
        if (l.number != 0) {
            sql += QStringLiteral(", \"№\") VALUES (?,?,?,?,?,?,?,?,?,?)");
            p << l.number;
        } else {
            sql += QStringLiteral(") VALUES (?,?,?,?,?,?,?,?,?)");
        }
        db.exec(sql, p);
    }
    db.db().commit();
}

QList<SaleLine> sales(const QString &folder)
{
    Db db(folder);
    // Ordered by key, so lines come back in the order their numbers were assigned.
    QSqlQuery q = db.exec(QStringLiteral("SELECT \"№\", DataCh, nmKKM, cod, tip, price, counts, discount, \"Возврат\", \"Выгружен\" FROM kl ORDER BY \"№\""));
    QList<SaleLine> out;
    while (q.next()) {
        SaleLine l;
        l.number = q.value(0).toLongLong();
        // DataCh is converted the same way on the way in and on the way out.
        l.dataCh = ado::dateTimeFromDb(q.value(1).toString());
        l.nmKKM = q.value(2).toString();
        l.cod = q.value(3).toString();
        l.tip = q.value(4).toInt();
        l.price = q.value(5).toDouble();
        l.counts = q.value(6).toDouble();
        l.discount = q.value(7).toDouble();
        l.vozvrat = q.value(8).toInt();
        l.vygruzhen = q.value(9).toInt();
        out << l;
    }
    return out;
}

void addGoods(const QString &folder, const QList<Goods> &goods)
{
    Db db(folder);
    db.db().transaction();
    for (const Goods &g : goods)
        db.exec(QStringLiteral("INSERT INTO pricelist (cod, bar, name, price, otdel, tip) VALUES (?,?,?,?,?,?)"),
                {g.cod, g.bar, g.name, g.price, g.otdel, g.tip});
    db.db().commit();
}

QList<Goods> goods(const QString &folder)
{
    QList<Goods> out;
    // Goods are read through rows(), so they come in insertion order. A missing column yields an
    // empty string or 0.
    for (const QVariantMap &r : rows(folder, QStringLiteral("pricelist")))
        out << Goods{r.value(QStringLiteral("cod")).toString(), r.value(QStringLiteral("bar")).toString(),
                     r.value(QStringLiteral("name")).toString(), r.value(QStringLiteral("price")).toDouble(),
                     r.value(QStringLiteral("otdel")).toInt(), r.value(QStringLiteral("tip")).toInt()};
    return out;
}

QList<QVariantMap> rows(const QString &folder, const QString &table)
{
    Db db(folder);
    // The table name comes from the test, never from outside input.
    QSqlQuery q = db.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
    QList<QVariantMap> out;
    while (q.next()) {
        QVariantMap m;
        const QSqlRecord rec = q.record();
        // Each map is keyed by the column names the database reports.
        for (int i = 0; i < rec.count(); ++i)
            m.insert(rec.fieldName(i), q.value(i));
        out << m;
    }
    return out;
}

} // namespace station
