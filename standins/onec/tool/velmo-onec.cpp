// Sets up a stand-in infobase for a demo run and shows what the servers
// stored in it.
#include "OneCStandin.h"

#include "Error.h"

#include <QCoreApplication>
#include <QHash>
#include <QTextStream>

namespace {

// All commands write through these two streams. main flushes out before returning or printing an
// error, so normal output comes first.
QTextStream out(stdout);
QTextStream err(stderr);

// Prints to stderr and returns 2, which run and main pass on as the exit status.
int usage()
{
    err << "usage:\n"
           "  velmo-onec register\n"
           "      points V77.Application and V82.Application at this library\n"
           "  velmo-onec create FOLDER trade|catering|pharmacy|v8 [USER PASSWORD]\n"
           "      a new infobase of that configuration (replacing one there): 1C 7.7\n"
           "      trade, catering or pharmacy, or 1C 8\n"
           "  velmo-onec add FOLDER CATALOG NAME=TEXT NAME#=NUMBER NAME@=CATALOG:CODE ...\n"
           "                [--owner=CATALOG:CODE] [--parent=CATALOG:CODE] [--group]\n"
           "      an element of a catalogue\n"
           "  velmo-onec balance FOLDER GOODS DEPARTMENT BATCH REMAINING\n"
           "      a balance record; the elements as CATALOG:CODE\n"
           "  velmo-onec show FOLDER\n"
           "      the documents, the lines SaveKL took over, the call trace's place\n";
    err.flush();
    return 2;
}

onec::Ref refOf(const onec::Infobase &ib, const QString &text)
{
    // The split is at the last colon, so "Товары:00012" gives catalogue "Товары" and code "00012".
    // A text with no colon, or one starting with a colon, is rejected.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        throw Error(QStringLiteral("not CATALOG:CODE: %1").arg(text));
    const onec::Ref ref = ib.findByCode(text.left(colon), text.mid(colon + 1));
    // The element must already exist: a code that findByCode does not find is an error, not an
    // empty reference.
    if (ref.isNull())
        throw Error(QStringLiteral("no such element: %1").arg(text));
    return ref;
}

QString shown(const onec::Infobase &ib, const QVariant &v)
{
    // A reference shows as "Товары:00012 (name)" from the element's Код and Наименование. An empty
    // reference shows as "Товары:<пусто>".
    if (v.metaType() == QMetaType::fromType<onec::Ref>()) {
        const onec::Ref ref = v.value<onec::Ref>();
        if (ref.isNull())
            return ref.catalog + QStringLiteral(":<пусто>");
        const QVariantMap e = ib.element(ref);
        return QStringLiteral("%1:%2 (%3)").arg(ref.catalog, e.value(QStringLiteral("Код")).toString(),
                                               e.value(QStringLiteral("Наименование")).toString());
    }
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(Qt::ISODate);
    // Date-times print in ISO form, and an unset value prints as <пусто>.
    return v.isValid() ? v.toString() : QStringLiteral("<пусто>");
}

QString shown(const onec::Infobase &ib, const QVariantMap &map)
{
    QStringList parts;
    // QVariantMap iterates in key order, so attributes always print alphabetically by name, joined
    // by "; ".
    for (auto it = map.begin(); it != map.end(); ++it)
        parts << it.key() + QLatin1Char('=') + shown(ib, it.value());
    return parts.join(QStringLiteral("; "));
}

int add(const QStringList &a)
{
    // The arguments are program, "add", FOLDER, CATALOG, and then the attributes and options from
    // index 4 on.
    onec::Infobase ib = onec::Infobase::open(a.at(2));
    QVariantMap attributes;
    onec::Ref owner, parent;
    bool group = false;
    for (const QString &arg : a.mid(4)) {
        if (arg == QLatin1String("--group")) {
            group = true;
        } else if (arg.startsWith(QLatin1String("--owner="))) {
            // section takes everything after the first '=', so a code may itself contain '='.
            owner = refOf(ib, arg.section(QLatin1Char('='), 1));
        } else if (arg.startsWith(QLatin1String("--parent="))) {
            parent = refOf(ib, arg.section(QLatin1Char('='), 1));
        } else {
            const int eq = arg.indexOf(QLatin1Char('='));
            // An argument with no '=', or starting with one, stops with the usage text before
            // anything is written.
            if (eq <= 0)
                return usage();
            QString name = arg.left(eq);
            const QString value = arg.mid(eq + 1);
            if (name.endsWith(QLatin1Char('#'))) {
                name.chop(1);
                bool ok = false;
                // "Цена#=12,5" becomes attribute Цена with the double 12.5; a comma is read as the
                // decimal point.
                const double d = QString(value).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
                if (!ok)
                    throw Error(QStringLiteral("not a number: %1").arg(arg));
                attributes.insert(name, d);
            } else if (name.endsWith(QLatin1Char('@'))) {
                name.chop(1);
                // "Отдел@=Отделы:001" looks up the element now, so it must have been added
                // earlier.
                attributes.insert(name, QVariant::fromValue(refOf(ib, value)));
            } else {
                attributes.insert(name, value);
            }
        }
    }
    const onec::Ref ref = ib.addElement(a.at(3), attributes, owner, parent, group);
    // Prints the new element as catalogue:id, not by its code.
    out << ref.catalog << ':' << ref.id << '\n';
    return 0;
}

int show(const QString &folder)
{
    const onec::Infobase ib = onec::Infobase::open(folder);
    for (const QString &kind : ib.metadata()) {
        // Only kinds named "Документ." are listed; rows are numbered from 1.
        if (!kind.startsWith(QStringLiteral("Документ.")))
            continue;
        for (const auto &doc : ib.documents(kind)) {
            out << kind << " #" << doc.id << ' ' << doc.date.toString(Qt::ISODate)
                << (doc.posted ? " проведён" : " не проведён") << (doc.markedForDeletion ? ", помечен на удаление" : "")
                << '\n';
            out << "  " << shown(ib, doc.header) << '\n';
            for (int i = 0; i < doc.rows.size(); ++i)
                out << "  " << i + 1 << ". " << shown(ib, doc.rows.at(i)) << '\n';
        }
    }
    const auto lines = ib.savedLines();
    if (!lines.isEmpty()) {
        out << "SaveKL:\n";
        for (const auto &line : lines) {
            QStringList parts;
            // Each SaveKL line is one list of values, shown side by side and separated by ", ".
            for (const auto &v : line)
                parts << shown(ib, v);
            out << "  " << parts.join(QStringLiteral(", ")) << '\n';
        }
    }
    // Only the trace's path is printed; the log itself is not read.
    out << "calls: " << ib.folder() << "/calls.log\n";
    return 0;
}

int run(const QStringList &a)
{
    // value(1) gives an empty string when no command is given, which falls through to the usage
    // text.
    const QString command = a.value(1);
    if (command == QLatin1String("register") && a.size() == 2) {
        // libraryPath names the shared object holding the onec code, and that path is what the
        // automation file records for both ProgIDs.
        onec::writeAutomationFile(onec::libraryPath());
        out << "V77.Application, V82.Application -> " << onec::libraryPath() << '\n';
        return 0;
    }
    // Four arguments, or six with user and password; a user without a password is a usage error.
    if (command == QLatin1String("create") && (a.size() == 4 || a.size() == 6)) {
        static const QHash<QString, onec::Configuration> configurations{
            {QStringLiteral("trade"), onec::Configuration::Trade},
            {QStringLiteral("catering"), onec::Configuration::Catering},
            {QStringLiteral("pharmacy"), onec::Configuration::Pharmacy},
            {QStringLiteral("v8"), onec::Configuration::Trade8}};
        if (!configurations.contains(a.at(3)))
            return usage();
        // Per the usage text, create replaces any infobase already in that folder.
        onec::Infobase ib = onec::Infobase::create(a.at(2), configurations.value(a.at(3)));
        if (a.size() == 6)
            ib.addUser(a.at(4), a.at(5));
        out << ib.folder() << '\n';
        return 0;
    }
    if (command == QLatin1String("add") && a.size() >= 4)
        return add(a);
    if (command == QLatin1String("balance") && a.size() == 7) {
        onec::Infobase ib = onec::Infobase::open(a.at(2));
        bool ok = false;
        // REMAINING accepts a comma as the decimal point; a non-number gives the usage text and
        // exit 2.
        const double remaining = QString(a.at(6)).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            return usage();
        // The goods, department and batch must each be CATALOG:CODE of an existing element, in
        // that order.
        ib.addBalance(QStringLiteral("Регистр.ОстаткиТоваров"), refOf(ib, a.at(3)), refOf(ib, a.at(4)),
                      refOf(ib, a.at(5)), remaining);
        return 0;
    }
    if (command == QLatin1String("show") && a.size() == 3)
        return show(a.at(2));
    return usage();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Exit status is 0 on success, 2 on wrong usage, and 1 for any std::exception, reported
    // through errorText.
    try {
        const int rc = run(app.arguments());
        out.flush();
        return rc;
    } catch (const std::exception &e) {
        out.flush();
        err << "velmo-onec: " << errorText(e) << '\n';
        return 1;
    }
}
