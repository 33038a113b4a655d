// Prepares and inspects the world of a korvex demo run:
//
//   korvex-demo-setup init ROOT [--configuration N] [--unreachable] [--priority P]
//       an infobase ROOT/base (user "kassir", password "123"), a cashier
//       workstation ROOT/kassa1 with sale lines, the work folder ROOT/work,
//       the settings of section "Server" and the automation file, all under
//       $XDG_CONFIG_HOME. --unreachable points "1Cdb" at a folder that
//       holds no infobase.
//   korvex-demo-setup sale ROOT CODE PRICE
//       one more sale line of today at the workstation, for a timed upload.
//   korvex-demo-setup show ROOT [--calls N]
//       the workstation's sale lines, the infobase's documents and the
//       calls that korvex made on 1C (the first N of them).

#include "OneCStandin.h"
#include "RegIni.h"
#include "StationFolder.h"
#include "Workstation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <cstdio>

namespace {

// Each text goes to standard output as UTF-8, one line each, so the Cyrillic of kinds and log
// lines prints as it is.
void say(const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

// Exit status 2 marks a wrong command line, apart from the 0 of a finished command.
int usage()
{
    std::fputs("usage: korvex-demo-setup init ROOT [--configuration N] [--unreachable] [--priority P]\n"
               "       korvex-demo-setup sale ROOT CODE PRICE\n"
               "       korvex-demo-setup show ROOT [--calls N]\n",
               stderr);
    return 2;
}

int init(const QString &root, const QStringList &options)
{
    // An option's value is the argument after it; a flag given last or followed by a non-number
    // reads as 0 through toInt.
    const int configuration = options.contains(QStringLiteral("--configuration"))
        ? options.value(options.indexOf(QStringLiteral("--configuration")) + 1).toInt()
        : 0;
    const int priority = options.contains(QStringLiteral("--priority"))
        ? options.value(options.indexOf(QStringLiteral("--priority")) + 1).toInt()
        : 1;
    // A flag without a value; only its presence counts.
    const bool unreachable = options.contains(QStringLiteral("--unreachable"));

    const QString base = root + QStringLiteral("/base");
    const QString station = root + QStringLiteral("/kassa1");
    // The work folder keeps its trailing slash, because it is written as given to "Mesto".
    const QString work = root + QStringLiteral("/work/");
    QDir().mkpath(base);
    QDir().mkpath(station);
    QDir().mkpath(work);

    onec::Infobase infobase = onec::Infobase::create(base);
    infobase.addUser(QStringLiteral("kassir"), QStringLiteral("123"));
    onec::writeAutomationFile(onec::libraryPath());

    station::createFolder(station);
    const QDate today = QDate::currentDate();
    // Three lines of today at midnight, all with "00001", the value written to "Касса0" below; the
    // two first share code 101 with the third, each set with a price and a count.
    station::addSales(station, {
        station::SaleLine{QDateTime(today, QTime(0, 0)), QStringLiteral("00001"), QStringLiteral("101"), 0, 45.5, 2},
        station::SaleLine{QDateTime(today, QTime(0, 0)), QStringLiteral("00001"), QStringLiteral("102"), 0, 120, 1, 5},
        station::SaleLine{QDateTime(today, QTime(0, 0)), QStringLiteral("00001"), QStringLiteral("101"), 0, 45.5, 1, 0, 1},
    });

    // The keys below make a single-register setup: "KKMcount" is 1, so only the suffix 0 of
    // "Касса", "Имя" and "Адрес" is read.
    RegIni reg;
    const QString server = QStringLiteral("Server");
    reg.writeInteger(server, QStringLiteral("1С"), configuration);
    // With --unreachable the infobase is still created at base; only the setting names a folder
    // that holds none.
    reg.writeString(server, QStringLiteral("1Cdb"), unreachable ? root + QStringLiteral("/no-infobase") : base);
    reg.writeString(server, QStringLiteral("login"), QStringLiteral("kassir"));
    reg.writeString(server, QStringLiteral("pas"), QStringLiteral("123"));
    reg.writeString(server, QStringLiteral("Mesto"), work);
    reg.writeInteger(server, QStringLiteral("Приоритет"), priority);
    reg.writeBool(server, QStringLiteral("log"), true);
    reg.writeInteger(server, QStringLiteral("KKMcount"), 1);
    reg.writeString(server, QStringLiteral("Касса0"), QStringLiteral("00001"));
    reg.writeString(server, QStringLiteral("Имя0"), QStringLiteral("KASSA1"));
    // The workstation address ends in "/", as a folder path that is complete.
    reg.writeString(server, QStringLiteral("Адрес0"), station + QLatin1Char('/'));

    // The lines printed here count what init made, read back from the workstation rather than
    // taken from the list above.
    say(QStringLiteral("infobase   %1 (user kassir)%2").arg(base, unreachable ? QStringLiteral(", but 1Cdb names another folder") : QString()));
    say(QStringLiteral("workstation %1 with %2 sale lines (one a return)").arg(station).arg(station::sales(station).size()));
    say(QStringLiteral("work folder %1").arg(work));
    say(QStringLiteral("settings   %1").arg(reg.fileName()));
    return 0;
}

int sale(const QString &root, const QStringList &options)
{
    // Both CODE and PRICE are needed; with fewer arguments the usage text is printed and 2
    // returned.
    if (options.size() < 2)
        return usage();
    const QString station = root + QStringLiteral("/kassa1");
    station::addSales(station, {station::SaleLine{QDateTime(QDate::currentDate(), QTime(0, 0)), QStringLiteral("00001"),
                                                  options.at(0), 0, options.at(1).toDouble(), 1}});
    say(QStringLiteral("new sale line at %1: code %2, price %3").arg(station, options.at(0), options.at(1)));
    return 0;
}

int show(const QString &root, const QStringList &options)
{
    // -1 means no limit: every recorded call is listed.
    const int callLimit = options.contains(QStringLiteral("--calls"))
        ? options.value(options.indexOf(QStringLiteral("--calls")) + 1).toInt()
        : -1;
    const QString station = root + QStringLiteral("/kassa1");
    say(QStringLiteral("sale lines of %1 (№, code, price x count, return, uploaded):").arg(station));
    for (const station::SaleLine &l : station::sales(station))
        say(QStringLiteral("  %1  %2  %3 x %4  %5  %6")
                .arg(l.number)
                .arg(l.cod)
                .arg(l.price)
                .arg(l.counts)
                .arg(l.vozvrat ? QStringLiteral("return") : QStringLiteral("sale  "))
                .arg(l.vygruzhen ? QStringLiteral("uploaded") : QStringLiteral("not uploaded")));

    const QString base = root + QStringLiteral("/base");
    // The 1C part is skipped when no infobase exists at base, as after an init with --unreachable
    // the lines still show.
    if (onec::Infobase::exists(base)) {
        const onec::Infobase infobase = onec::Infobase::open(base);
        for (const QString &kind : infobase.metadata()) {
            // Only kinds named "Документ." have documents to list; other metadata is passed over.
            if (!kind.startsWith(QStringLiteral("Документ.")))
                continue;
            for (const auto &doc : infobase.documents(kind))
                say(QStringLiteral("1C document %1 of %2: %3 rows%4").arg(kind, doc.date.toString(QStringLiteral("dd.MM.yyyy"))).arg(doc.rows.size()).arg(doc.posted ? QStringLiteral(", posted") : QString()));
        }
        for (const auto &line : infobase.savedLines())
            say(QStringLiteral("1C 8 SaveKL line: %1").arg(QVariant(line).toStringList().join(QStringLiteral(", "))));
        QFile calls(base + QStringLiteral("/calls.log"));
        if (calls.open(QIODevice::ReadOnly)) {
            // One call per line of the log; empty lines are dropped, so a trailing newline adds no
            // call.
            const QStringList lines = QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            say(QStringLiteral("calls made on 1C (%1):").arg(lines.size()));
            // Example: 30 calls with --calls 10 print 10 and then "... 20 more"; with no limit
            // shown equals the count and no tail is printed.
            const int shown = callLimit < 0 ? int(lines.size()) : qMin(callLimit, int(lines.size()));
            for (int i = 0; i < shown; ++i)
                say(QStringLiteral("  ") + lines.at(i));
            if (shown < lines.size())
                say(QStringLiteral("  ... %1 more").arg(lines.size() - shown));
        }
    }
    // The upload log is read in windows-1251 and split on "\r\n", the form it is written in; a
    // missing log prints nothing.
    QFile log(root + QStringLiteral("/work/dravenso.log"));
    if (log.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("dravenso.log:"));
        QStringDecoder decode("windows-1251");
        for (const QString &l : QString(decode(log.readAll())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            say(QStringLiteral("  ") + l);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program name is dropped; a command and a ROOT are the least that any command needs.
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString command = args.takeFirst();
    // ROOT is made absolute, so the paths joined onto it and written to the settings do not depend
    // on the folder the program later runs in.
    const QString root = QDir(args.takeFirst()).absolutePath();
    if (command == QLatin1String("init"))
        return init(root, args);
    if (command == QLatin1String("sale"))
        return sale(root, args);
    if (command == QLatin1String("show"))
        return show(root, args);
    // Any other command word is a wrong command line.
    return usage();
}
