// velmo-terminal: one request of a handheld terminal, and the reply.
//
//   velmo-terminal [--from ADDRESS] [--timeout MS] [--first TEXT] SERVER NAME cod|doc ARGUMENT
//
// Sends the request to SERVER:1245 and prints the reply that comes back on
// port 1254 of ADDRESS (default 127.0.0.1). Exit code 0 with a reply, 1 when
// none came in time, 2 on a usage or socket error.

#include "Error.h"
#include "Terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmo-terminal"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sends a handheld terminal's request to the terminal server."));
    parser.addHelpOption();
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("Local address to send from and listen on."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Milliseconds to wait for the reply."),
                                     QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption first(QStringLiteral("first"), QStringLiteral("The request's first field."),
                                   QStringLiteral("text"), QStringLiteral("1"));
    parser.addOptions({from, timeout, first});
    parser.addPositionalArgument(QStringLiteral("server"), QStringLiteral("Address of the terminal server."));
    parser.addPositionalArgument(QStringLiteral("name"), QStringLiteral("Terminal name (\"Имя\" + i)."));
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("cod or doc."));
    parser.addPositionalArgument(QStringLiteral("argument"), QStringLiteral("Item code, or items \"code-count;\"."));
    // process() prints help and exits on --help, and it also exits on an unknown option before the
    // checks below run.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 4) {
        std::fputs(qPrintable(parser.helpText()), stderr);
        return 2;
    }
    bool ok = false;
    // A non-numeric timeout leaves ok false. A timeout of 0 is allowed.
    const int waitMs = parser.value(timeout).toInt(&ok);
    const QHostAddress local(parser.value(from));
    // The server address is only checked to see that it parses. The original string is what send()
    // receives.
    if (!ok || waitMs < 0 || local.isNull() || QHostAddress(args.at(0)).isNull()) {
        std::fputs("velmo-terminal: the addresses must be dotted IPv4 and the timeout a number\n", stderr);
        return 2;
    }
    try {
        // Binding failures throw Error here, and the catch below turns them into exit code 2.
        terminal::HandheldTerminal handheld(local);
        handheld.send(terminal::request(args.at(1), args.at(2), args.at(3), parser.value(first)), args.at(0));
        // With a timeout of 0 the deadline has already passed, so no events are handled and the
        // run ends with exit code 1.
        if (!handheld.waitForReplies(1, waitMs)) {
            std::fputs("velmo-terminal: no reply\n", stderr);
            return 1;
        }
        // Only the first reply is printed. Its bytes are written as received, not the UTF-8 text,
        // so Windows-1251 output reaches stdout unchanged.
        const QByteArray reply = handheld.replies().first().bytes;
        std::fwrite(reply.constData(), 1, size_t(reply.size()), stdout);
        std::fputc('\n', stdout);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmo-terminal: %s\n", qPrintable(errorText(e)));
        return 2;
    }
}
