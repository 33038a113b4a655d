// lumidar-demo: the administration panel's main job, driven the way an
// administrator would drive it, headless and inside the private network
// namespace (scripts/demo-lumidar): two stand-in cashier workstations answer,
// a third is switched off; the panel scans them, refreshes one, blocks and
// unblocks it, sends the cashier a message, loads goods into it, unloads its
// sales, backs its database up and closes, storing its settings.
//
//   lumidar-demo SCRATCH   (SCRATCH: an empty folder; VELMO_UNC_ROOT and
//                           XDG_CONFIG_HOME are set by the script)

#include "CodePage.h"
#include "CommandListener.h"
#include "ErrorBox.h"
#include "Files.h"
#include "LinkLabel.h"
#include "RegIni.h"
#include "Regional.h"
#include "Seams.h"
#include "ShellDialogs.h"
#include "StationFolder.h"
#include "TWork.h"
#include "Workstation.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <zip.h>

namespace {

// One text stream on standard output, made on first use and shared by step() and say(); Qt::endl
// flushes after each line, so the printed order is the order of the calls.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// A heading line, marked "--- ", opens each stage of the run.
void step(const QString &text)
{
    out() << "--- " << text << Qt::endl;
}

// A detail line under the current step, indented by four spaces; the box and dialog handlers print
// through it too, so their answers appear inside the step that caused them.
void say(const QString &text)
{
    out() << "    " << text << Qt::endl;
}

// The local folder that stands for a host's share: TWork::ShareFolder's path for the host, passed
// through files::nativePath.
QString shareOf(const QString &host)
{
    return files::nativePath(TWork::ShareFolder(host));
}

// Overwrites the file with the lines in code page 1251, each ended by CR LF; a file that cannot be
// opened throws Error, which ends the run.
void writeText(const QString &path, const QStringList &lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("cannot write %1").arg(path));
    for (const QString &line : lines)
        f.write(cp1251::encode(line) + "\r\n");
}

// Reads the whole file, splits it at LF, skips lines that are blank after trimming, decodes them
// from 1251 and drops CR. A missing file is only reported, so the run goes on.
void printFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("(%1 is missing)").arg(path));
        return;
    }
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            say(QStringLiteral("  ") + cp1251::decode(line).remove(QLatin1Char('\r')));
}

void printTree(const TWork &work)
{
    const QTreeWidgetItem *root = work.Root();
    if (!root) {
        say(QStringLiteral("(the tree is empty)"));
        return;
    }
    say(root->text(0));
    for (int i = 0; i < root->childCount(); ++i) {
        const QTreeWidgetItem *node = root->child(i);
        say(QStringLiteral("  %1  %2").arg(node->text(0),
            work.Picture(node) == 1 ? QStringLiteral("answers") : QStringLiteral("does not answer")));
    }
}

// The status page as the panel shows it: the index of List's current page and the texts of the
// device, cash, checks, cashier and link fields.
void printStatus(const TWork &work)
{
    say(QStringLiteral("page %1; device %2, cash %3, checks %4, cashier %5, cashier program %6")
            .arg(work.List->currentIndex())
            .arg(work.KKT->text(), work.SummaK->text(), work.CountK->text(), work.Dovlen->text(),
                 work.Link1->text()));
}

// Prints the commands from index `from` on, so a step shows only what the listener received since
// its count was taken; the text follows ": " only when it is not empty.
void printCommands(const station::CommandListener &listener, qsizetype from)
{
    const auto commands = listener.commands();
    for (qsizetype i = from; i < commands.size(); ++i) {
        const auto &c = commands.at(i);
        say(QStringLiteral("%1 got \"%2\"%3").arg(c.computer, c.word,
            c.text.isEmpty() ? QString() : QStringLiteral(": ") + c.text));
    }
}

// Finds a top-level computer by its exact text; when there is none, or no root, it throws Error
// rather than let a later step act on the wrong computer.
QTreeWidgetItem *node(const TWork &work, const QString &text)
{
    const QTreeWidgetItem *root = work.Root();
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0) == text)
            return root->child(i);
    throw Error(QStringLiteral("no computer %1 in the tree").arg(text));
}

// Opens the archive read-only with libzip and prints each entry's name, size and packed size. An
// entry whose stat fails is skipped, and an archive that cannot be opened is only reported.
void listArchive(const QString &path)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        say(QStringLiteral("(%1 cannot be opened)").arg(path));
        return;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) == 0)
            say(QStringLiteral("  %1: %2 bytes, %3 packed").arg(QString::fromLocal8Bit(st.name))
                    .arg(st.size).arg(st.comp_size));
    }
    zip_close(archive);
}

// The stages depend on one another's state: shares exist before listeners watch them, settings and
// listip.ini are written before TWork reads them, and KASSA1 is selected before the steps that
// print its listener and share.
void run(const QString &scratch)
{
    const QString programDir = scratch + QStringLiteral("/program");
    const QString exchangeDir = scratch + QStringLiteral("/exchange");
    const QString backupDir = scratch + QStringLiteral("/backup");
    // mkpath also makes any missing parent folders.
    for (const QString &dir : {programDir, exchangeDir, backupDir})
        QDir().mkpath(dir);

    // A Russian workplace: the backup archive carries the date as dd.MM.yyyy.
    regional::set(RegionalSettings::russian());

    // Boxes and dialogs are answered as an administrator would: Yes, OK, and
    // the backup folder.
    seams::setMessageBoxHandler([](const seams::MessageBoxCall &call) {
        // CR becomes a space, so each box prints as a single line.
        say(QStringLiteral("[box \"%1\"] %2").arg(call.caption, QString(call.text).replace(QLatin1Char('\r'), QLatin1Char(' '))));
        // A box whose low four flag bits equal mb::YESNO is answered Yes; any other box is
        // answered OK.
        return (call.flags & 0x0F) == mb::YESNO ? mb::IDYES : mb::IDOK;
    });
    // Every folder browse returns backupDir, which is where the backup lands.
    shell::setBrowseHandler([backupDir](const shell::BrowseCall &) { return backupDir; });
    shell::setOpenUrlHandler([](const QString &url) { say(QStringLiteral("[web page] ") + url); });

    step(QStringLiteral("three cashier workstations' shares under %1").arg(files::uncRoot()));
    // Both listeners listen on this one port.
    const quint16 wirePort = CommandPortOnWire(80080);
    QList<station::CommandListener *> listeners;
    // All three hosts get a share folder, so KASSA3 has files on disk but no listener answering.
    for (const QString &host : {QStringLiteral("KASSA1"), QStringLiteral("KASSA2"), QStringLiteral("KASSA3")}) {
        station::createFolder(shareOf(host), 80080);
        say(QStringLiteral("\\\\%1\\velmo\\ -> %2").arg(host, shareOf(host)));
    }
    // Two sales in KASSA1's share give the later unload something to write.
    station::addSales(shareOf(QStringLiteral("KASSA1")), {
        {QDateTime(QDate(2026, 12, 15), QTime(10, 5)), QStringLiteral("00001"), QStringLiteral("1001"), 0, 12.5, 2, 0},
        {QDateTime(QDate(2026, 12, 15), QTime(11, 40)), QStringLiteral("00001"), QStringLiteral("1002"), 0, 40, 1, 5},
    });
    // Only KASSA1 and KASSA2 get a listener. Each answers with its own status on the wire port and
    // watches its share folder.
    for (const auto &[host, cash, checks, cashier] : {
             std::tuple{QStringLiteral("KASSA1"), QStringLiteral("1500,00"), QStringLiteral("12"), QStringLiteral("Иванова")},
             std::tuple{QStringLiteral("KASSA2"), QStringLiteral("820,50"), QStringLiteral("7"), QStringLiteral("0")}}) {
        auto *listener = new station::CommandListener(host);
        station::Status status;
        status.cash = cash;
        status.checks = checks;
        status.cashier = cashier;
        status.model = QStringLiteral("ФР-01");
        listener->setStatus(status);
        listener->listen(wirePort);
        listener->watchFolder(shareOf(host));
        listeners << listener;
    }
    say(QStringLiteral("KASSA1 and KASSA2 listen on UDP port %1; KASSA3 is switched off").arg(wirePort));

    step(QStringLiteral("the panel's settings (section \"Lumidar\") and its manual list listip.ini"));
    // Automatic search is switched off, so the tree is built from the manual list written below;
    // the import path ends in '/' and points at exchangeDir.
    RegIni reg;
    reg.writeString(QStringLiteral("Lumidar"), QStringLiteral("Workgroup"), QStringLiteral("MAGAZIN"));
    reg.writeBool(QStringLiteral("Lumidar"), QStringLiteral("АвтоПоискКомп"), false);
    reg.writeInteger(QStringLiteral("Lumidar"), QStringLiteral("TimeOut"), 2);
    reg.writeString(QStringLiteral("АРМ"), QStringLiteral("ИмпортПуть"), exchangeDir + QLatin1Char('/'));
    writeText(programDir + QStringLiteral("/listip.ini"),
              {QStringLiteral("KASSA1|KASSA1"), QStringLiteral("KASSA2|KASSA2"), QStringLiteral("KASSA3|KASSA3")});
    printFile(programDir + QStringLiteral("/listip.ini"));

    step(QStringLiteral("Lumidar starts; its first tick opens the channel and scans"));
    // The timer is stopped and its tick is called directly, so the first scan runs once, at a
    // known point, before anything is printed.
    TWork work({}, programDir);
    work.Timer1->stop();
    work.show();
    work.Timer1Timer();
    printTree(work);
    printStatus(work);

    step(QStringLiteral("KASSA1 selected and refreshed (F5)"));
    work.TreeView1->setCurrentItem(node(work, QStringLiteral("KASSA1")));
    // Each step takes the listener's command count first, so printCommands shows only what that
    // action sent.
    qsizetype seen = listeners[0]->commands().size();
    work.ToolButton4Click();
    printStatus(work);
    printCommands(*listeners[0], seen);

    step(QStringLiteral("the cashier program blocked and unblocked"));
    seen = listeners[0]->commands().size();
    // The first click blocks and the second unblocks. Datagrams arrive asynchronously, so the demo
    // waits up to 2000 for both commands before printing.
    work.Link1Click();
    say(QStringLiteral("state: ") + work.Link1->text());
    work.Link1Click();
    say(QStringLiteral("state: ") + work.Link1->text());
    listeners[0]->waitForDatagrams(int(seen) + 2, 2000);
    printCommands(*listeners[0], seen);

    step(QStringLiteral("a message to the cashier"));
    seen = listeners[0]->commands().size();
    work.Edit3->setText(QStringLiteral("Смена закрывается в 22:00"));
    work.Button2Click();
    listeners[0]->waitForDatagrams(int(seen) + 1, 2000);
    printCommands(*listeners[0], seen);

    step(QStringLiteral("goods load into KASSA1 from %1/goods.txt, catalogue cleared first").arg(exchangeDir));
    // A header line, then two goods rows whose fields are separated by semicolons.
    writeText(exchangeDir + QStringLiteral("/goods.txt"), {
        QStringLiteral("##@@&&"),
        QStringLiteral("2001;4600000000017;Молоко 1 л;Молоко 1 л;64,9;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;"),
        QStringLiteral("2002;4600000000024;Хлеб ржаной;Хлеб ржаной;38;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;"),
    });
    // The step title says this choice clears the catalogue first; the demo then waits for four
    // commands.
    work.RadioButton1->setChecked(true);
    seen = listeners[0]->commands().size();
    work.Button3Click();
    listeners[0]->waitForDatagrams(int(seen) + 4, 2000);
    printCommands(*listeners[0], seen);
    // The pricelist is read back from KASSA1's share to show what was loaded.
    for (const auto &g : station::goods(shareOf(QStringLiteral("KASSA1"))))
        say(QStringLiteral("pricelist: %1 %2 %3 %4").arg(g.cod, g.bar, g.name).arg(g.price));

    step(QStringLiteral("sales unload of KASSA1"));
    // Unload files appear in exchangeDir; every file there except goods.txt is printed.
    work.Button1Click();
    for (const QString &name : QDir(exchangeDir).entryList(QDir::Files))
        if (name != QLatin1String("goods.txt")) {
            say(name + QLatin1Char(':'));
            printFile(exchangeDir + QLatin1Char('/') + name);
        }

    step(QStringLiteral("backup of KASSA1's database into %1").arg(backupDir));
    // The archive is written to the folder that the browse handler returns; each file there is
    // listed with its entries.
    work.ReservBDClick();
    for (const QString &name : QDir(backupDir).entryList(QDir::Files)) {
        say(name);
        listArchive(backupDir + QLatin1Char('/') + name);
    }

    step(QStringLiteral("\"Выход\": the panel stores its settings and its manual list"));
    // After the exit, listip.ini and every value in section "Lumidar" are printed to show what was
    // stored.
    work.N7Click();
    printFile(programDir + QStringLiteral("/listip.ini"));
    for (const QString &name : reg.valueNames(QStringLiteral("Lumidar")))
        say(name + QLatin1Char('=') + reg.readString(QStringLiteral("Lumidar"), name, QString()));
    // The listeners were made with new and are deleted here.
    qDeleteAll(listeners);
}

} // namespace

int main(int argc, char *argv[])
{
    VelmoApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidar"));
    // The title is set before run, so any error box carries it.
    errorbox::setApplicationTitle(TWork::kTitle);
    // A missing or extra argument exits with 2, apart from the 1 used for failures.
    if (argc != 2) {
        QTextStream(stderr) << "usage: lumidar-demo SCRATCH" << Qt::endl;
        return 2;
    }
    try {
        run(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception &e) {
        QTextStream(stderr) << "lumidar-demo: " << e.what() << Qt::endl;
        return 1;
    }
    // An error box caught inside the panel fails the run with 1, even though no exception reached
    // this point.
    return errorbox::shown().isEmpty() ? 0 : 1;
}
