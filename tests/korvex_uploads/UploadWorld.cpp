/*
 * Builds a test world for the exchange server's uploads: a private settings section, a work folder
 * and an infobase, plus a main form connected to 1C. Tests add workstation folders and sale lines,
 * call upload, and then read back the infobase's documents as text lines, the marked line numbers
 * and the log. LoopRecorder and MarkWait hook zero-interval timers into the message loop, so they
 * observe the form or act at each pass made during an upload. DatabaseLock holds an SQLite
 * transaction on a workstation database from a second named connection until it is destroyed.
 */
#include "UploadWorld.h"

#include "CodePage.h"
#include "Files.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

const QString UploadWorld::kServer = QStringLiteral("Server");
const QString UploadWorld::kCurrency = QStringLiteral("978");

// The initialisers follow the member order: env, then workDir and infobaseDir (both made inside
// env), then infobase, which is created in infobaseDir. Reordering these members would use a
// folder before it exists.
UploadWorld::UploadWorld(int configuration)
    : workDir(env.makeFolder(QStringLiteral("work")) + QLatin1Char('/'))
    , infobaseDir(env.makeFolder(QStringLiteral("infobase")))
    , infobase(onec::Infobase::create(infobaseDir, onec::configurationForSetting(configuration)))
{
    // The 1C side is registered and its behaviour reset before anything else, so a world does not
    // start with what an earlier world set. All settings are written before the form is created.
    onec::registerServers();
    onec::resetBehaviour();
    infobase.addUser(QStringLiteral("velmo"), QStringLiteral("secret"));
    set(QStringLiteral("1С"), configuration);
    set(QStringLiteral("1Cdb"), infobaseDir);
    set(QStringLiteral("login"), QStringLiteral("velmo"));
    set(QStringLiteral("pas"), QStringLiteral("secret"));
    set(QStringLiteral("Mesto"), workDir);
    set(QStringLiteral("log"), 1);
    set(QStringLiteral("KKMcount"), 0);
    set(QStringLiteral("Валюта"), kCurrency);

    // The form's Start timer is stopped at once, so no upload starts until a test calls upload.
    form = std::make_unique<TForm1>(QStringList{QStringLiteral("korvex")});
    form->Start->stop();
    form->UnmarkedFile = env.root() + QStringLiteral("/korvex-unmarked.json");
    // Configuration 4 connects through ConnectV8; every other value connects through ConnectV77.
    // If the connection fails, the process aborts.
    const bool connected = configuration == 4 ? form->ConnectV8() : form->ConnectV77();
    if (!connected)
        qFatal("the stand-in 1C did not connect");
    // Clearing the call log here leaves out the connection's own calls.
    onec::clearCallLog();
}

UploadWorld::~UploadWorld()
{
    // The form is destroyed explicitly before behaviour is reset, so it is gone before the 1C side
    // is returned to its defaults.
    form.reset();
    onec::resetBehaviour();
}

QString UploadWorld::stationFolder(int i) const
{
    return env.root() + QStringLiteral("/station") + QString::number(i);
}

// A null kassa leaves "Касса" + i unset, but an empty, non-null kassa is still written. "Фирма" +
// i and "Склад" + i keep any earlier value. "KKMcount" only grows: from 0, addStation(2) sets it
// to 3, and a later addStation(1) leaves it at 3.
QString UploadWorld::addStation(int i, const QString &kassa)
{
    const QString folder = stationFolder(i);
    station::createFolder(folder);
    set(QStringLiteral("Адрес") + QString::number(i), folder);
    if (!kassa.isNull())
        set(QStringLiteral("Касса") + QString::number(i), kassa);
    if (!settings.valueExists(kServer, QStringLiteral("Фирма") + QString::number(i)))
        set(QStringLiteral("Фирма") + QString::number(i), firmCode(i));
    if (!settings.valueExists(kServer, QStringLiteral("Склад") + QString::number(i)))
        set(QStringLiteral("Склад") + QString::number(i), warehouseCode(i));
    if (settings.readInteger(kServer, QStringLiteral("KKMcount"), 0) <= i)
        set(QStringLiteral("KKMcount"), i + 1);
    return folder;
}

station::SaleLine UploadWorld::line(const QDate &day, const QString &cod, double price, double counts,
                                    double discount, const QString &nmKKM)
{
    station::SaleLine l;
    l.dataCh = QDateTime(day, QTime(0, 0));
    l.cod = cod;
    l.price = price;
    l.counts = counts;
    l.discount = discount;
    l.nmKKM = nmKKM;
    return l;
}

namespace {

// A reference is shown as its catalogue name after the first dot, so "Справочник.Фирмы" becomes
// "Фирмы". A null reference prints "Фирмы:-". Otherwise the element's first present field among
// Код, Наименование and Номер is used, as in "Фирмы:00011". If none of these is present, the id is
// used, as in "Фирмы#7".
QString valueText(const onec::Infobase &ib, const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<onec::Ref>()) {
        const onec::Ref ref = v.value<onec::Ref>();
        const QString catalog = ref.catalog.section(QLatin1Char('.'), 1);
        if (ref.isNull())
            return catalog + QStringLiteral(":-");
        const QVariantMap e = ib.element(ref);
        for (const char *key : {"Код", "Наименование", "Номер"}) {
            const QString name = QString::fromUtf8(key);
            if (e.contains(name))
                return catalog + QLatin1Char(':') + e.value(name).toString();
        }
        return catalog + QLatin1Char('#') + QString::number(ref.id);
    }
    // Doubles are printed with 12 significant digits, so 0.1 + 0.2 prints "0.3" rather than its
    // binary tail.
    if (v.metaType().id() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 12);
    return v.toString();
}

// QVariantMap iterates in key order, so the same map always prints the same text.
QString mapText(const onec::Infobase &ib, const QVariantMap &map)
{
    QStringList parts;
    for (auto it = map.begin(); it != map.end(); ++it)
        parts << it.key() + QLatin1Char('=') + valueText(ib, it.value());
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Only metadata kinds beginning "Документ." are listed. Each line reads kind, ISO date, " posted"
// and/or " deleted", the header in braces, and then each row in brackets.
QStringList UploadWorld::store() const
{
    QStringList out;
    for (const QString &kind : infobase.metadata()) {
        if (!kind.startsWith(QStringLiteral("Документ.")))
            continue;
        for (const onec::Infobase::Document &doc : infobase.documents(kind)) {
            QString line = kind.section(QLatin1Char('.'), 1) + QLatin1Char(' ') + doc.date.toString(Qt::ISODate)
                + (doc.posted ? QStringLiteral(" posted") : QString())
                + (doc.markedForDeletion ? QStringLiteral(" deleted") : QString()) + QStringLiteral(" {")
                + mapText(infobase, doc.header) + QLatin1Char('}');
            for (const QVariantMap &row : doc.rows)
                line += QStringLiteral(" [") + mapText(infobase, row) + QLatin1Char(']');
            out << line;
        }
    }
    return out;
}

// Returns the № of every line whose vygruzhen is nonzero, in the order station::sales returns
// them.
QList<qint64> UploadWorld::marked(int i) const
{
    QList<qint64> out;
    for (const station::SaleLine &l : station::sales(stationFolder(i)))
        if (l.vygruzhen != 0)
            out << l.number;
    return out;
}

// A missing or unopenable log yields an empty list. The log is decoded from cp1251 and split on
// CRLF, skipping empty lines. Each line loses everything up to and including its first double
// blank. A line with no double blank is kept whole.
QStringList UploadWorld::logMessages() const
{
    QFile f(files::nativePath(workDir + QStringLiteral("dravenso.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    const QStringList lines = cp1251::decode(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // date, a blank, time, two blanks, the message
        const int at = line.indexOf(QStringLiteral("  "));
        out << (at < 0 ? line : line.mid(at + 2));
    }
    return out;
}

// The call log is cleared first, so afterwards it holds only the calls made by this GetKL.
void UploadWorld::upload()
{
    onec::clearCallLog();
    form->GetKL();
}

LoopSnapshot snapshotOf(const TForm1 &form)
{
    LoopSnapshot s;
    s.scheduler = form.schedulerOn();
    s.stopEnabled = form.stopItemEnabled();
    s.tip = form.TrayData.tip();
    s.icon = form.TrayData.hIcon;
    s.status = form.status();
    return s;
}

// A zero-interval timer fires once on each pass of the message loop. While GetKL runs, a snapshot
// is therefore taken each time the upload lets events through.
LoopRecorder::LoopRecorder(TForm1 &form)
    : m_form(form)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] { snapshots << snapshotOf(m_form); });
    m_timer.start();
}

// Runs of the same status collapse to one entry, so A, A, B, A gives A, B, A.
QStringList LoopRecorder::statusChanges() const
{
    QStringList out;
    for (const LoopSnapshot &s : snapshots)
        if (out.isEmpty() || out.last() != s.status)
            out << s.status;
    return out;
}

namespace {
// A single fixed connection name; the destructor finds the connection again by this name.
const QString kLockName = QStringLiteral("workstation-lock");
}

// Opens velmo.mdb in the folder over SQLite under kLockName and runs begin on it. If either step
// fails, the process aborts. WHERE 0 matches no row, so the data is left unchanged.
DatabaseLock::DatabaseLock(const QString &folder, const QString &begin)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kLockName);
    db.setDatabaseName(files::nativePath(folder + QStringLiteral("/velmo.mdb")));
    if (!db.open() || !QSqlQuery(db).exec(begin))
        qFatal("cannot lock the database");
    // A write makes the lock hold against writers as well.
    QSqlQuery(db).exec(QStringLiteral("UPDATE kl SET tip=tip WHERE 0"));
}

// The inner block lets the QSqlDatabase handle go out of scope before removeDatabase, because Qt
// needs no handle to a connection alive when it is removed. The ROLLBACK ends the held transaction
// and so releases the lock.
DatabaseLock::~DatabaseLock()
{
    {
        QSqlDatabase db = QSqlDatabase::database(kLockName, false);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(kLockName);
}

// Each 20 ms sleep reported by env counts as a pause. On every message-loop pass after the first
// pause, loopsWhileWaiting grows. When pauses reaches letGoAt, the lock is reset, which destroys
// it and releases it. With letGoAt 3, the first pass after the third pause releases it. The lock
// is taken by reference, so it must outlive this object's timer.
MarkWait::MarkWait(TestEnvironment &env, std::unique_ptr<DatabaseLock> &lock, int letGoAt)
{
    env.onSleep([this](int ms) {
        if (ms == 20)
            ++pauses;
    });
    QObject::connect(&m_tick, &QTimer::timeout, [this, &lock, letGoAt] {
        if (pauses > 0)
            ++loopsWhileWaiting;
        if (letGoAt > 0 && pauses == letGoAt)
            lock.reset();
    });
    m_tick.start(0);
}
