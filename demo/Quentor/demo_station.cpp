// quentor-demo-station: the workstation of the terminal server's demo.
//
//   quentor-demo-station create FOLDER   velmo.mdb with a few goods
//   quentor-demo-station orders FOLDER   prints the Rezerv and RezData rows

#include "Error.h"
#include "StationFolder.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// Prints the table name, then each row as key=value pairs joined by ", "; QVariantMap iterates in
// key order, so the columns come out sorted by name, and the text is written as UTF-8.
void printRows(const QString &folder, const QString &table)
{
    std::printf("%s:\n", qPrintable(table));
    for (const QVariantMap &row : station::rows(folder, table)) {
        QStringList cells;
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            cells << it.key() + QLatin1Char('=') + it.value().toString();
        std::printf("  %s\n", cells.join(QStringLiteral(", ")).toUtf8().constData());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exactly one command word, create or orders, and a folder are accepted; anything else exits
    // with 2.
    if (args.size() != 3 || (args.at(1) != QLatin1String("create") && args.at(1) != QLatin1String("orders"))) {
        std::fputs("usage: quentor-demo-station create|orders FOLDER\n", stderr);
        return 2;
    }
    const QString folder = args.at(2);
    try {
        if (args.at(1) == QLatin1String("create")) {
            station::createFolder(folder);
            // Three goods: one with a single barcode, one with two barcodes joined by ';', and one
            // with none. They are read back and printed so the output shows what the folder holds.
            station::addGoods(folder, {
                {QStringLiteral("1001"), QStringLiteral("4601234567890"), QStringLiteral("Хлеб белый, нарезка"), 45.5, 1, 0},
                {QStringLiteral("1002"), QStringLiteral("4600000000017;4600000000024"), QStringLiteral("Молоко 3,2%"), 10, 1, 0},
                {QStringLiteral("1003"), QString(), QStringLiteral("Кофе эспрессо"), 120.25, 2, 1},
            });
            for (const station::Goods &g : station::goods(folder))
                std::printf("  pricelist: %s %s %s %s\n", qPrintable(g.cod), qPrintable(g.bar), g.name.toUtf8().constData(),
                            qPrintable(QString::number(g.price)));
        } else {
            // The rows of both tables are printed, whatever they contain, so an empty table prints
            // only its name.
            printRows(folder, QStringLiteral("Rezerv"));
            printRows(folder, QStringLiteral("RezData"));
        }
        return 0;
    } catch (const std::exception &e) {
        // Any failure is printed through errorText and exits with 1.
        std::fprintf(stderr, "quentor-demo-station: %s\n", qPrintable(errorText(e)));
        return 1;
    }
}
