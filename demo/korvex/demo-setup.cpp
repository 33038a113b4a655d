// Prepares and inspects the world of a korvex demo run (scripts/demo-korvex):
//
//   korvex-demo-setup init ROOT [--configuration N] [--unreachable] [--priority P] [--autofile]
//       an infobase ROOT/base (user "kassir", password "123") with the
//       catalogues of configuration N (0 to 4), the cashier workstation
//       KASSA1 in ROOT/kassa1 with sale lines (and goods in its pricelist
//       where the configuration distributes catalogues), the work folder
//       ROOT/work, the settings of section "Server" and the automation file,
//       all under $XDG_CONFIG_HOME. --unreachable points "1Cdb" at a folder
//       that holds no infobase; --autofile turns "АвтоФайл" on.
//   korvex-demo-setup sale ROOT [CODE PRICE]
//       one more sale line of today at the workstation, for a later upload.
//   korvex-demo-setup drop ROOT
//       the goods file that 1C drops into the work folder (*.1c).
//   korvex-demo-setup wait ROOT SECONDS
//       waits until every sale line that is no return is marked uploaded;
//       exit code 1 when the time ran out.
//   korvex-demo-setup show ROOT sales|onec [--summary]|pricelist|log|calls [N]
//       the sale lines with their marks; the documents and SaveKL lines in
//       1C (--summary: one line); the workstation's pricelist; dravenso.log;
//       the calls made on 1C (the first N of them).

#include "DemoSetup.h"

#include "RegIni.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QThread>
#include <cstdio>

namespace {

using demo::say;

const QString kServer = QStringLiteral("Server");

int usage()
{
    std::fputs("usage: korvex-demo-setup init ROOT [--configuration N] [--unreachable] [--priority P] [--autofile]\n"
               "       korvex-demo-setup sale ROOT [CODE PRICE]\n"
               "       korvex-demo-setup drop ROOT\n"
               "       korvex-demo-setup wait ROOT SECONDS\n"
               "       korvex-demo-setup show ROOT sales|onec [--summary]|pricelist|log|calls [N]\n",
               stderr);
    return 2;
}

int optionValue(const QStringList &options, const QString &name, int def)
{
    const int at = options.indexOf(name);
    return at < 0 ? def : options.value(at + 1).toInt();
}

int configuration()
{
    return RegIni().readInteger(kServer, QStringLiteral("1С"), 0);
}

int init(const QString &root, const QStringList &options)
{
    const int config = optionValue(options, QStringLiteral("--configuration"), 0);
    const int priority = optionValue(options, QStringLiteral("--priority"), 1);
    const bool unreachable = options.contains(QStringLiteral("--unreachable"));
    const bool autoFile = options.contains(QStringLiteral("--autofile"));
    const demo::Scenario scenario = demo::scenario(config);

    const QString base = demo::infobaseFolder(root);
    const QString station = demo::stationFolder(root);
    const QString work = demo::workFolder(root);
    QDir().mkpath(base);
    QDir().mkpath(station);
    QDir().mkpath(work);

    onec::Infobase infobase = onec::Infobase::create(base, onec::configurationForSetting(config));
    infobase.addUser(QStringLiteral("kassir"), QStringLiteral("123"));
    const QStringList notes = demo::seedInfobase(config, infobase);
    onec::writeAutomationFile(onec::libraryPath());

    station::createFolder(station);
    station::addSales(station, scenario.sales);
    station::addGoods(station, scenario.pricelist);

    RegIni reg;
    reg.writeInteger(kServer, QStringLiteral("1С"), config);
    reg.writeString(kServer, QStringLiteral("1Cdb"), unreachable ? root + QStringLiteral("/no-infobase") : base);
    reg.writeString(kServer, QStringLiteral("login"), QStringLiteral("kassir"));
    reg.writeString(kServer, QStringLiteral("pas"), QStringLiteral("123"));
    reg.writeString(kServer, QStringLiteral("Mesto"), work);
    reg.writeInteger(kServer, QStringLiteral("Приоритет"), priority);
    reg.writeBool(kServer, QStringLiteral("АвтоФайл"), autoFile);
    reg.writeBool(kServer, QStringLiteral("log"), true);
    reg.writeInteger(kServer, QStringLiteral("KKMcount"), 1);
    reg.writeString(kServer, QStringLiteral("Касса0"), QStringLiteral("00001"));
    reg.writeString(kServer, QStringLiteral("Имя0"), QStringLiteral("KASSA1"));
    reg.writeString(kServer, QStringLiteral("Адрес0"), station + QLatin1Char('/'));

    say(QStringLiteral("1C: %1 infobase base/ (user kassir), \"1С\" = %2 (%3)%4")
            .arg(config == 4 ? QStringLiteral("8") : QStringLiteral("7.7"))
            .arg(config)
            .arg(scenario.name, unreachable ? QStringLiteral("; but \"1Cdb\" names the folder no-infobase/") : QString()));
    if (!unreachable)
        demo::showCatalogues(infobase, scenario.catalogues);
    for (const QString &note : unreachable ? QStringList() : notes)
        say(QStringLiteral("  ") + note);
    if (config == 4 && !unreachable)
        say(QStringLiteral("  module VelmoDovlen: SaveKL takes each sale line over and returns 0"));
    say(QStringLiteral("workstation KASSA1 in kassa1/, register 00001, velmo.ini Port 80080 (%1 on the wire)").arg(80080 & 0xFFFF));
    demo::showSales(station);
    if (!scenario.pricelist.isEmpty()) {
        say(QStringLiteral("pricelist of KASSA1 before:"));
        demo::showPricelist(station);
    }
    say(QStringLiteral("settings: work folder work/, Приоритет %1, АвтоФайл %2, log on (%3)")
            .arg(priority)
            .arg(autoFile ? QStringLiteral("on") : QStringLiteral("off"), QDir(root).relativeFilePath(reg.fileName())));
    return 0;
}

int sale(const QString &root, const QStringList &options)
{
    station::SaleLine line = demo::scenario(configuration()).later;
    if (options.size() >= 2) {
        line.cod = options.at(0);
        line.price = options.at(1).toDouble();
    }
    if (line.cod.isEmpty())
        return usage();
    station::addSales(demo::stationFolder(root), {line});
    say(QStringLiteral("a new sale at KASSA1: cod %1 (tip %2), %3 x %4, discount %5%")
            .arg(line.cod)
            .arg(line.tip)
            .arg(demo::number(line.price), demo::number(line.counts), demo::number(line.discount)));
    return 0;
}

int drop(const QString &root)
{
    const demo::Scenario scenario = demo::scenario(configuration());
    if (scenario.dropName.isEmpty()) {
        say(QStringLiteral("configuration %1 has no goods file to drop").arg(scenario.configuration));
        return 1;
    }
    // Written under another name first, so the scheduler never sees half a file.
    const QString path = demo::workFolder(root) + scenario.dropName;
    QFile file(path + QStringLiteral(".part"));
    QStringEncoder encode("windows-1251");
    if (!file.open(QIODevice::WriteOnly) || file.write(encode(scenario.dropLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))) < 0)
        return 1;
    file.close();
    if (!QFile::rename(path + QStringLiteral(".part"), path))
        return 1;
    say(QStringLiteral("1C drops %1 into work/:").arg(scenario.dropName));
    for (const QString &l : scenario.dropLines)
        say(QStringLiteral("  ") + l);
    // What the distribution will make of it (the configurations with a goods
    // export replace the moved file unless further *.1c files wait).
    if (scenario.configuration == 1 || scenario.configuration == 3)
        say(QStringLiteral("  (no other *.1c waits: the distribution's own export from 1C replaces it)"));
    else
        say(QStringLiteral("  (configuration %1 has no goods export: the file goes out as it came)").arg(scenario.configuration));
    return 0;
}

int wait(const QString &root, const QStringList &options)
{
    const int seconds = options.value(0).toInt();
    const QString station = demo::stationFolder(root);
    for (int waited = 0;; waited += 200) {
        bool pending = false;
        for (const station::SaleLine &l : station::sales(station))
            pending = pending || (!l.vozvrat && !l.vygruzhen);
        if (!pending)
            return 0;
        if (waited >= seconds * 1000)
            return 1;
        QThread::msleep(200);
    }
}

int show(const QString &root, const QStringList &options)
{
    const QString what = options.value(0);
    if (what == QLatin1String("sales")) {
        demo::showSales(demo::stationFolder(root));
    } else if (what == QLatin1String("onec")) {
        if (!onec::Infobase::exists(demo::infobaseFolder(root))) {
            say(QStringLiteral("  no infobase"));
            return 0;
        }
        const onec::Infobase infobase = onec::Infobase::open(demo::infobaseFolder(root));
        if (options.value(1) == QLatin1String("--summary"))
            demo::showSummary(infobase);
        else if (infobase.savedLines().isEmpty())
            demo::showDocuments(infobase);
        else
            demo::showSavedLines(infobase);
    } else if (what == QLatin1String("pricelist")) {
        demo::showPricelist(demo::stationFolder(root));
    } else if (what == QLatin1String("log")) {
        demo::showLog(root);
    } else if (what == QLatin1String("calls")) {
        demo::showCalls(root, options.size() > 1 ? options.at(1).toInt() : -1);
    } else {
        return usage();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString command = args.takeFirst();
    const QString root = QDir(args.takeFirst()).absolutePath();
    try {
        if (command == QLatin1String("init"))
            return init(root, args);
        if (command == QLatin1String("sale"))
            return sale(root, args);
        if (command == QLatin1String("drop"))
            return drop(root);
        if (command == QLatin1String("wait"))
            return wait(root, args);
        if (command == QLatin1String("show"))
            return show(root, args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvex-demo-setup: %s\n", e.what());
        return 1;
    }
    return usage();
}
