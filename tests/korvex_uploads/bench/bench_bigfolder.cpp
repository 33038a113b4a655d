// bench_bigfolder [files]: the same operations on a workstation share and a
// work folder of a few files and of many (default 20,000), side by side:
// the exchange server's start-up upload, its catalogue distribution, its idle
// scheduler, and the terminal server (the built program) answering "cod"
// requests from the same share. The share and its files are spelled as
// settings copied from Windows name them in another case (\\KASSA1\VELMO\ over
// kassa1/velmo, VELMO.MDB, VELMO.INI), so every look-up has to find its name.
// Prints each figure and the ratio many/few. Runs in a network namespace:
// scripts/netns-run build/bin/bench_bigfolder.
#include "UploadWorld.h"

#include "GoodsLine.h"
#include "IniFile.h"
#include "Terminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kRuns = 7;
constexpr int kTicks = 64; // four timed uploads at "Приоритет" 1
constexpr int kRequests = 100;

// Each operation's least time over the runs, on the wall and in this
// process's CPU: the machine's other work adds to the first, hardly to the
// second.
struct Figures {
    double uploadMs = 0, uploadCpuMs = 0;
    double distributionMs = 0, distributionCpuMs = 0;
    double tickCpuUs = 0;     // CPU per scheduler tick, uploads included
    double quentorCpuMs = 0;  // the terminal server's CPU for the requests
    double quentorWallMs = 0; // from the first reply to the last
    int answered = 0;
};

double least(const QList<double> &v)
{
    return *std::min_element(v.cbegin(), v.cend());
}

double cpuNow()
{
    timespec t;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// The CPU time of every thread of another process, in ms.
double processCpuMs(qint64 pid)
{
    double ns = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

void fill(const QString &folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/f%1.dat").arg(i, 5, 10, QLatin1Char('0')));
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

void resetMarks(const QString &database)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reset"));
        db.setDatabaseName(database);
        db.open();
        QSqlQuery(db).exec(QStringLiteral("UPDATE kl SET \"Выгружен\"=0"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reset"));
}

QByteArray goodsTmp(int items)
{
    QStringList lines{QStringLiteral("##@@&&"), QStringLiteral("#")};
    for (int i = 0; i < items; ++i)
        lines << goodsfile::GoodsLine(QString::number(1000 + i), QString(), QStringLiteral("Товар %1").arg(i),
                                      QStringLiteral("Товар %1").arg(i), 10 + i % 7, goodsfile::Kind(0));
    return goodsfile::FileBytes(lines);
}

Figures run(int filler, const QString &quentor)
{
    Figures f;
    UploadWorld w(0);
    onec::Infobase &ib = w.infobase;
    for (const char *kind : {"Справочник.Фирмы", "Справочник.Склады", "Справочник.Кассы"})
        ib.addElement(QString::fromUtf8(kind), {{QStringLiteral("Код"), QStringLiteral("00001")}});
    ib.addElement(QStringLiteral("Справочник.Валюты"), {{QStringLiteral("Код"), QStringLiteral("810")}});
    for (int k = 0; k < 20; ++k)
        ib.addElement(QStringLiteral("Справочник.Номенклатура"),
                      {{QStringLiteral("Код"), QString::number(1000 + k)}, {QStringLiteral("БазоваяЕдиница"), QStringLiteral("шт")}});

    // The share as copied from Windows, with its sales and goods.
    const QString share = w.env.root() + QStringLiteral("/unc/kassa1/velmo");
    QDir().mkpath(share);
    station::createFolder(share);
    QList<station::SaleLine> lines;
    for (int j = 0; j < 200; ++j)
        lines << UploadWorld::line(QDate(2010, 3, 1).addDays(j % 5), QString::number(1000 + j % 20), 10, 1);
    station::addSales(share, lines);
    station::addGoods(share, {{QStringLiteral("1002"), QString(), QStringLiteral("Молоко"), 10, 1, 0}});
    QFile::rename(share + QStringLiteral("/velmo.mdb"), share + QStringLiteral("/VELMO.MDB"));
    QFile::rename(share + QStringLiteral("/velmo.ini"), share + QStringLiteral("/VELMO.INI"));
    w.set(QStringLiteral("Адрес0"), QStringLiteral("\\\\KASSA1\\VELMO\\"));
    w.set(QStringLiteral("Касса0"), QStringLiteral("00001"));
    w.set(QStringLiteral("Имя0"), QStringLiteral("KASSA1"));
    w.set(QStringLiteral("KKMcount"), 1);
    fill(share, filler);
    fill(w.workDir, filler);
    QThread::msleep(300); // folders as they stand between a workstation's days

    QList<double> wall, cpu;
    for (int r = 0; r < kRuns; ++r) {
        resetMarks(share + QStringLiteral("/VELMO.MDB"));
        QThread::msleep(100);
        QElapsedTimer t;
        t.start();
        const double before = cpuNow();
        w.form->GetKL();
        cpu << (cpuNow() - before) / 1e3;
        wall << t.nsecsElapsed() / 1e6;
    }
    f.uploadMs = least(wall);
    f.uploadCpuMs = least(cpu);

    wall.clear();
    cpu.clear();
    for (int r = 0; r < kRuns; ++r) {
        writeBytes(w.workDir + QStringLiteral("goods.tmp"), goodsTmp(100));
        QThread::msleep(100);
        QElapsedTimer t;
        t.start();
        const double before = cpuNow();
        w.form->UpdSprKKMClick();
        cpu << (cpuNow() - before) / 1e3;
        wall << t.nsecsElapsed() / 1e6;
        w.form->Timer1->stop();
    }
    f.distributionMs = least(wall);
    f.distributionCpuMs = least(cpu);

    // Ticks a scheduler's second apart in effect: the folders settle between
    // them as they do in a second.
    resetMarks(share + QStringLiteral("/VELMO.MDB"));
    double ticks = 0;
    for (int i = 0; i < kTicks; ++i) {
        QThread::msleep(60);
        const double before = cpuNow();
        w.form->Timer1Timer();
        ticks += cpuNow() - before;
    }
    f.tickCpuUs = ticks / kTicks;

    // The terminal server on the same share, as a program of its own.
    RegIni reg;
    const QString q = QStringLiteral("Quentor");
    reg.writeInteger(q, QStringLiteral("1С"), 1);
    reg.writeString(q, QStringLiteral("Папка0"), QStringLiteral("\\\\KASSA1\\VELMO\\"));
    reg.writeInteger(q, QStringLiteral("KKMcount"), 1);
    reg.writeString(q, QStringLiteral("Имя0"), QStringLiteral("T1"));
    reg.writeString(q, QStringLiteral("Склад0"), QStringLiteral("W1"));
    reg.writeString(q, QStringLiteral("Папка0"), QStringLiteral("\\\\KASSA1\\VELMO\\"));
    reg.writeInteger(q, QStringLiteral("log"), 0);
    const QString programDir = w.env.makeFolder(QStringLiteral("program"));
    QFile::copy(quentor, programDir + QStringLiteral("/Quentor"));
    QFile::setPermissions(programDir + QStringLiteral("/Quentor"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess server;
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(programDir + QStringLiteral("/Quentor"), {});
    server.waitForStarted();
    terminal::HandheldTerminal handheld;
    for (int attempt = 0; attempt < 20 && handheld.replies().isEmpty(); ++attempt) {
        handheld.ask(QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002"));
        handheld.waitForReplies(1, 1500);
    }
    handheld.listenFor(1200);
    handheld.clear();
    QThread::msleep(300);
    // Sent between two ticks of its queue, answered in the next: from the
    // first reply to the last is the work of that tick.
    QElapsedTimer t;
    t.start();
    qint64 first = -1, last = -1;
    QObject::connect(&handheld, &terminal::HandheldTerminal::replyReceived, &handheld, [&] {
        last = t.nsecsElapsed();
        if (first < 0)
            first = last;
    });
    const double before = processCpuMs(server.processId());
    for (int i = 0; i < kRequests; ++i)
        handheld.ask(QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002"));
    handheld.waitForReplies(kRequests, 30000);
    f.quentorWallMs = first < 0 ? 0 : (last - first) / 1e6;
    f.answered = int(handheld.replies().size());
    f.quentorCpuMs = processCpuMs(server.processId()) - before;
    ::kill(pid_t(server.processId()), SIGTERM);
    server.waitForFinished(10000);
    return f;
}

void row(const char *what, double few, double many, const char *unit)
{
    std::printf("%-44s %10.2f %10.2f %-3s  ratio %5.2f\n", what, few, many, unit, few > 0 ? many / few : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int many = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const QString quentor = QCoreApplication::applicationDirPath() + QStringLiteral("/Quentor");
    if (!QFile::exists(quentor)) {
        std::fprintf(stderr, "the Quentor program is built beside the benchmark\n");
        return 1;
    }
    const Figures few = run(0, quentor);
    const Figures lots = run(many, quentor);
    std::printf("%-44s %10s %10s\n", "", "few files", QStringLiteral("%1 files").arg(many).toUtf8().constData());
    row("exchange server, start-up upload, CPU", few.uploadCpuMs, lots.uploadCpuMs, "ms");
    row("exchange server, start-up upload, wall", few.uploadMs, lots.uploadMs, "ms");
    row("exchange server, distribution, CPU", few.distributionCpuMs, lots.distributionCpuMs, "ms");
    row("exchange server, distribution, wall", few.distributionMs, lots.distributionMs, "ms");
    row("exchange server, CPU per idle scheduler tick", few.tickCpuUs, lots.tickCpuUs, "us");
    row("terminal server, CPU for 100 cod requests", few.quentorCpuMs, lots.quentorCpuMs, "ms");
    row("terminal server, first to last of 100 replies", few.quentorWallMs, lots.quentorWallMs, "ms");
    std::printf("answered %d and %d of %d requests\n", few.answered, lots.answered, kRequests);
    return few.answered == kRequests && lots.answered == kRequests ? 0 : 1;
}
