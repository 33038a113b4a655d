// velmo-station: a stand-in cashier workstation for the demo. It makes a
// workstation folder (velmo.mdb and velmo.ini), seeds sale lines, lists the
// table kl, and listens on the command port, printing every command it gets
// and every change to its database with whether the cashier was blocked.
//
//   velmo-station --folder DIR [--port N] [--keep] [--sales FILE] [--sale LINE]...
//                 [--list] [--listen NAME] [--report N] [--seconds N]
//
// A sale line is "date;register;cod;tip;price;counts;discount[;return]",
// the date as dd.MM.yyyy or yyyy-MM-dd, optionally followed by " HH:mm:ss";
// a --sales file holds one per line ("#" starts a comment). --list prints kl.
// --listen opens a UDP socket and so runs only inside scripts/netns-run.

#include "CommandListener.h"
#include "Error.h"
#include "StationFolder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {

// One stream on stdout shared by every print, built on first use; each message is flushed at once
// so a script reading the pipe sees it immediately.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Tries both forms with a time before the date-only ones, so a bare date fails the first two and
// becomes that day at 00:00. Text is trimmed first, but the error quotes it as given.
QDateTime parseDate(const QString &text)
{
    const QString t = text.trimmed();
    for (const QString &format : {QStringLiteral("dd.MM.yyyy HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm:ss")}) {
        const QDateTime dt = QDateTime::fromString(t, format);
        if (dt.isValid())
            return dt;
    }
    for (const QString &format : {QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy-MM-dd")}) {
        const QDate d = QDate::fromString(t, format);
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    throw Error(QStringLiteral("not a date: %1").arg(text));
}

// A comma counts as the decimal point, so "12,5" gives 12.5; an empty or non-numeric field throws,
// naming the field.
double number(const QString &text, const QString &what)
{
    bool ok = false;
    const double v = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (!ok)
        throw Error(QStringLiteral("%1 is not a number: %2").arg(what, text));
    return v;
}

// Fewer than seven fields is an error; fields past the eighth are ignored, and without an eighth
// vozvrat stays 0. The register always replaces the struct's default, even when empty. tip is
// truncated, so "1.9" becomes 1.
station::SaleLine parseSale(const QString &line)
{
    const QStringList f = line.split(QLatin1Char(';'));
    if (f.size() < 7)
        throw Error(QStringLiteral("a sale line needs date;register;cod;tip;price;counts;discount: %1").arg(line));
    station::SaleLine s;
    s.dataCh = parseDate(f.at(0));
    s.nmKKM = f.at(1).trimmed();
    s.cod = f.at(2).trimmed();
    s.tip = int(number(f.at(3), QStringLiteral("tip")));
    s.price = number(f.at(4), QStringLiteral("price"));
    s.counts = number(f.at(5), QStringLiteral("counts"));
    s.discount = number(f.at(6), QStringLiteral("discount"));
    if (f.size() > 7)
        s.vozvrat = int(number(f.at(7), QStringLiteral("return")));
    return s;
}

// Lines are trimmed, so blank lines and indented "#" comments are skipped. One bad line throws out
// of the whole file before anything reaches the database.
QList<station::SaleLine> readSales(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Error(QStringLiteral("cannot read %1").arg(path));
    QList<station::SaleLine> lines;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        lines << parseSale(line);
    }
    return lines;
}

// Prints a header and one semicolon-separated row per sale, dates as yyyy-MM-dd HH:mm:ss, numbers
// in QTextStream's default format.
void listSales(const QString &folder)
{
    out() << "№;DataCh;nmKKM;cod;tip;price;counts;discount;Возврат;Выгружен\n";
    for (const station::SaleLine &s : station::sales(folder))
        out() << s.number << ';' << s.dataCh.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ';' << s.nmKKM << ';'
              << s.cod << ';' << s.tip << ';' << s.price << ';' << s.counts << ';' << s.discount << ';' << s.vozvrat
              << ';' << s.vygruzhen << '\n';
    out().flush();
}

// The only state the signal handler touches; volatile sig_atomic_t lets the timer's lambda see the
// write.
volatile std::sig_atomic_t stopRequested = 0;

// Only sets the flag; the 100 ms timer in main polls it and quits the loop outside the handler.
void requestStop(int)
{
    stopRequested = 1;
}

} // namespace

// Steps run in order: make the folder unless kept, add sale lines, list kl, then optionally listen
// until stopped.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmo-station"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in cashier workstation"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Workstation folder."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port value of velmo.ini (default 80080)."), QStringLiteral("n"), QStringLiteral("80080")});
    parser.addOption({QStringLiteral("keep"), QStringLiteral("Keep an existing velmo.mdb instead of making a new one.")});
    parser.addOption({QStringLiteral("sales"), QStringLiteral("File of sale lines."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("sale"), QStringLiteral("One sale line."), QStringLiteral("line")});
    parser.addOption({QStringLiteral("list"), QStringLiteral("Print table kl.")});
    parser.addOption({QStringLiteral("listen"), QStringLiteral("Listen as this computer and print commands."), QStringLiteral("name")});
    parser.addOption({QStringLiteral("report"), QStringLiteral("Result of the report commands: 0 printed, 1 out of paper, 2 no shift (default 0)."), QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Stop listening after n seconds (0: until SIGTERM)."), QStringLiteral("n"), QStringLiteral("0")});
    // Handles --help and option errors itself, exiting before the try block.
    parser.process(app);

    try {
        const QString folder = parser.value(QStringLiteral("folder"));
        if (folder.isEmpty())
            throw Error(QStringLiteral("--folder is required"));
        // A fractional port is truncated; the full value goes into velmo.ini.
        const int port = int(number(parser.value(QStringLiteral("port")), QStringLiteral("port")));

        // createFolder replaces velmo.mdb, so without --keep earlier sales are lost; --keep with
        // no database still makes one.
        if (!parser.isSet(QStringLiteral("keep")) || !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("velmo.mdb"))))
            station::createFolder(folder, port);

        // File lines come first, then each --sale in command-line order. All are parsed before any
        // is written, so a bad line leaves the database untouched.
        QList<station::SaleLine> lines;
        if (parser.isSet(QStringLiteral("sales")))
            lines << readSales(parser.value(QStringLiteral("sales")));
        for (const QString &line : parser.values(QStringLiteral("sale")))
            lines << parseSale(line);
        if (!lines.isEmpty()) {
            station::addSales(folder, lines);
            out() << "velmo-station: " << lines.size() << " sale lines added to " << folder << '\n';
            out().flush();
        }
        if (parser.isSet(QStringLiteral("list")))
            listSales(folder);

        // Without --listen there is no event loop; the one-shot actions are done.
        if (!parser.isSet(QStringLiteral("listen")))
            return 0;

        // The listener hears broadcasts and answers their senders: never on a
        // real network.
        if (qgetenv("VELMO_ISOLATED_NETWORK") != "1")
            throw Error(QStringLiteral("--listen runs only inside scripts/netns-run"));

        // The low 16 bits of the port: the default 80080 gives 80080 - 65536 = 14544.
        const quint16 wire = quint16(quint32(port) & 0xFFFFu);
        station::CommandListener listener(parser.value(QStringLiteral("listen")));
        listener.listen(wire);
        // The status is read, only reportResult is changed, and it is written back, so other
        // fields keep the listener's values.
        station::Status status = listener.status();
        status.reportResult = int(number(parser.value(QStringLiteral("report")), QStringLiteral("report")));
        listener.setStatus(status);
        listener.watchFolder(folder);
        QObject::connect(&listener, &station::CommandListener::received, [](const station::Command &c) {
            out() << "velmo-station: " << c.computer << " -" << c.word;
            if (!c.text.isEmpty())
                out() << " \"" << c.text << '"';
            out() << '\n';
            out().flush();
        });
        QObject::connect(&listener, &station::CommandListener::changed, [](const station::Change &c) {
            out() << "velmo-station: " << c.table << " changed while the cashier was "
                  << (c.blocked ? "blocked" : "working") << '\n';
            out().flush();
        });
        out() << "velmo-station: listening on UDP port " << wire << " as " << parser.value(QStringLiteral("listen")) << '\n';
        out().flush();

        // Handlers are installed only now; an earlier SIGTERM or SIGINT ends the process by
        // default.
        std::signal(SIGTERM, requestStop);
        std::signal(SIGINT, requestStop);
        QTimer stopWatch;
        QObject::connect(&stopWatch, &QTimer::timeout, [] {
            if (stopRequested)
                QCoreApplication::quit();
        });
        stopWatch.start(100);
        // 0 or less runs until a signal arrives.
        const int seconds = int(number(parser.value(QStringLiteral("seconds")), QStringLiteral("seconds")));
        if (seconds > 0)
            QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
        return app.exec();
    } catch (const Error &e) {
        std::fprintf(stderr, "velmo-station: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
}
