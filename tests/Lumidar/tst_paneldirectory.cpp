// The panel's workstation directory against injected work groups, manual
// lists, workstation stand-ins listening in the test's own network namespace
// and shares under the test's UNC root: the tree, the scan in both control
// modes, the popup, the add-computer dialog and the removal.

#include "CodePage.h"
#include "ErrorBox.h"
#include "LinkLabel.h"
#include "NetEnum.h"
#include "PanelWorld.h"
#include "StationFolder.h"
#include "TaddK.h"
#include "Workstation.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

namespace {

const QString kSep = QStringLiteral("\x08");
const QString kWorking = QStringLiteral("работает");
const QString kBlocked = QStringLiteral("заблокирован");


// Gathers the column-0 texts of the root's direct children in tree order; grandchildren are not
// visited, and when the panel has no root the list is empty rather than an error, so tests can
// compare an empty tree against an empty list.
QStringList childTexts(const TWork &panel)
{
    QStringList texts;
    if (QTreeWidgetItem *root = panel.Root())
        for (int i = 0; i < root->childCount(); ++i)
            texts << root->child(i)->text(0);
    return texts;
}

// Same walk as childTexts, but collects the panel's picture index for each child; the tests read 0
// as a child not yet confirmed and 1 as one whose station answered or whose share was found.
QList<int> childPictures(const TWork &panel)
{
    QList<int> pictures;
    if (QTreeWidgetItem *root = panel.Root())
        for (int i = 0; i < root->childCount(); ++i)
            pictures << panel.Picture(root->child(i));
    return pictures;
}

} // namespace

// Each test starts from a fresh world and panel built in init(), with a fake browser in place.
// Tests change only what their case needs: the search mode, the list, the work group in Edit2 and
// the time-out.
class TestPanelDirectory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyWorkGroupChangesNothing_data();
    void emptyWorkGroupChangesNothing();
    void automaticSearchTree_data();
    void automaticSearchTree();
    void manualListTree();
    void requestsAndProbesName_data();
    void requestsAndProbesName();
    void udpWaitUsesItsWholeBudget_data();
    void udpWaitUsesItsWholeBudget();
    void udpScanStatus_data();
    void udpScanStatus();
    void fileModeScan();
    void fileModeScanPaintsEachAnswer();
    void reselection_data();
    void reselection();
    void portThatIsNoNumber();
    void treeChangedInsideTheWait_data();
    void treeChangedInsideTheWait();
    void popupFollowsSearchMode();
    void dialogEnabling_data();
    void dialogEnabling();
    void dialogShowsEmptyBesideTheWindow();
    void dialogAppends();
    void dialogWithoutRoot();
    void dialogCancel();
    void removal_data();
    void removal();
    void removalAfterAutomaticSearch();

private:
    void makePanel();
    void manualList(const QStringList &lines);

    std::unique_ptr<PanelWorld> world;
    std::unique_ptr<TWork> panel;
    // Kept here so tests can read back which work groups the panel asked the browser for, and swap
    // in another browser before a scan.
    std::shared_ptr<wnet::FixedBrowser> browser;
};

void TestPanelDirectory::initTestCase()
{
    // Runs once, before any test case.
    requireIsolatedNetwork();
}

void TestPanelDirectory::init()
{
    // Error boxes are recorded globally, so they are cleared first; otherwise a box from an
    // earlier case would make a later case's emptiness check fail.
    errorbox::clearShown();
    world = std::make_unique<PanelWorld>();
    // Before any panel exists: no scan may ever ask the real LAN.
    browser = std::make_shared<wnet::FixedBrowser>(QStringList{QStringLiteral("KASSA1"), QStringLiteral("KASSA2")});
    // These two names are what every automatic scan sees unless a test installs another browser;
    // popupFollowsSearchMode and fileModeScan rely on exactly KASSA1 and KASSA2.
    wnet::setBrowser(browser);
    makePanel();
}

void TestPanelDirectory::cleanup()
{
    // The panel goes first, then the world it was made from.
    panel.reset();
    world.reset();
    // An empty browser replaces the test's one, so nothing left over from this case can answer in
    // the next.
    wnet::setBrowser(std::make_shared<wnet::FixedBrowser>(QStringList{}));
}

void TestPanelDirectory::makePanel()
{
    panel = world->makePanel();
    world->openChannel(panel.get()); // no work group yet: the first scan does nothing
    // Stopped so that only the test's own calls start work on the panel.
    panel->UpdatAuty->stop();
    // A time-out of 1 keeps each child's UDP wait at 1001 counted passes; treeChangedInsideTheWait
    // depends on this, since its pass 500 must fall inside the first child's wait.
    panel->SpinEdit1->setValue(1);
    // Records from making and opening the panel are dropped, so each test's message-box checks see
    // only its own steps.
    world->env().clearRecords();
}

void TestPanelDirectory::manualList(const QStringList &lines)
{
    // RadioButton4 selects the manual list; each line is "address|name" or a bare name, as the
    // tree tests show.
    panel->RadioButton4->setChecked(true);
    panel->listKomp = lines;
}

// Covers both ways a scan starts with an empty work group: by the button, or by the first scan
// when the channel opens.
void TestPanelDirectory::emptyWorkGroupChangesNothing_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("atStartUp");
    QTest::newRow("automatic search") << true << false;
    QTest::newRow("manual list") << false << false;
    QTest::newRow("manual list, at start-up") << false << true;
}

void TestPanelDirectory::emptyWorkGroupChangesNothing()
{
    QFETCH(bool, automatic);
    QFETCH(bool, atStartUp);

    // The list file holds KASSA1, so an empty tree afterwards cannot be put down to an empty list.
    world->writeListFile({QStringLiteral("KASSA1")});
    world->writeSettings({{QStringLiteral("АвтоПоискКомп"), automatic ? "1" : "0"}, {QStringLiteral("Workgroup"), QString()}});
    // Replaces the panel from init() so the new settings, with an empty Workgroup, are read when
    // it is built.
    panel = world->makePanel();
    panel->SpinEdit1->setValue(1);
    const QString statusBefore = panel->StatusText();
    if (!atStartUp) {
        world->openChannel(panel.get());
        panel->Edit2->clear();
        panel->SetStatusText(QStringLiteral("как было"));
    }
    // At start-up the status is never set by the test, so the expected text is whatever the
    // freshly built panel showed.
    const QString expectedStatus = atStartUp ? statusBefore : QStringLiteral("как было");

    if (atStartUp)
        world->openChannel(panel.get());
    else
        panel->UpdKClick();

    // Nothing is built, not even the root; the progress clip never starts, and the browser is
    // never asked.
    QCOMPARE(panel->TreeView1->topLevelItemCount(), 0);
    QCOMPARE(panel->StatusText(), expectedStatus);
    QVERIFY(panel->ProgressClip->state() != QMovie::Running);
    QVERIFY(browser->askedFor().isEmpty());
    QVERIFY(errorbox::shown().isEmpty());
}

void TestPanelDirectory::automaticSearchTree_data()
{
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QStringList>("netNames");

    QTest::newRow("two in order") << QStringList{"KASSA1", "KASSA2"} << false << QStringList{"KASSA1", "KASSA2"}
                                  << QStringList{"\\\\KASSA1", "\\\\KASSA2"};
    QTest::newRow("nobody answers for the group") << QStringList{} << false << QStringList{} << QStringList{};
    QTest::newRow("enumeration cannot open") << QStringList{"KASSA1"} << true << QStringList{} << QStringList{};
    // 28 letters give a 23-character child; with the two leading backslashes its net name is 2 +
    // 23 = 25 characters.
    const QString letters28(28, QLatin1Char('K'));
    QTest::newRow("28 letters cut to 25 characters")
        << QStringList{letters28} << false << QStringList{QString(23, QLatin1Char('K'))}
        << QStringList{QStringLiteral("\\\\") + QString(23, QLatin1Char('K'))};
    // K1 to K120 are offered; only the first 99 are expected, in the browser's order.
    QStringList many, first99, names99;
    for (int i = 1; i <= 120; ++i) {
        many << QStringLiteral("K%1").arg(i);
        if (i <= 99) {
            first99 << many.last();
            names99 << QStringLiteral("\\\\") + many.last();
        }
    }
    QTest::newRow("120 computers give 99") << many << false << first99 << names99;
}

void TestPanelDirectory::automaticSearchTree()
{
    QFETCH(QStringList, servers);
    QFETCH(bool, failing);
    QFETCH(QStringList, children);
    QFETCH(QStringList, netNames);

    browser = std::make_shared<wnet::FixedBrowser>(servers);
    browser->setFailing(failing);
    wnet::setBrowser(browser);
    // listKomp and NetNames are filled first to show that automatic search ignores the list and
    // replaces the old net names instead of adding to them.
    panel->avtoSkan->setChecked(true);
    panel->listKomp = {QStringLiteral("10.0.0.1|из списка")};
    panel->NetNames = {QStringLiteral("\\\\OLD")};
    panel->NetCount = 1;

    // One call both queries the browser for the group and rebuilds the tree.
    panel->FillKompTree(QStringLiteral("МАГАЗИН"));

    // The browser is asked exactly once, even in the case where the enumeration fails to open.
    QCOMPARE(browser->askedFor(), QStringList{QStringLiteral("МАГАЗИН")});
    QCOMPARE(panel->TreeView1->topLevelItemCount(), 1);
    QTreeWidgetItem *root = panel->Root();
    // The root is built even when no child is, and its picture is 2, unlike the children's 0.
    QCOMPARE(root->text(0), TWork::kRootText);
    QCOMPARE(panel->Picture(root), 2);
    QVERIFY(root->isExpanded());
    QCOMPARE(childTexts(*panel), children);
    QCOMPARE(childPictures(*panel), QList<int>(children.size(), 0));
    QCOMPARE(panel->NetCount, netNames.size());
    QCOMPARE(panel->NetNames, netNames);
}

void TestPanelDirectory::manualListTree()
{
    // A line with a bar shows its second field: "a|b|c" gives "b". A bare name is shown whole, and
    // an empty line still becomes an empty child.
    manualList({QStringLiteral("192.168.0.5|Касса 1"), QStringLiteral("KASSA2"), QString(), QStringLiteral("a|b|c")});
    panel->FillKompTree(QStringLiteral("WG"));

    QVERIFY(browser->askedFor().isEmpty());
    // The tree is built straight from the list, without asking the browser.
    QCOMPARE(childTexts(*panel), (QStringList{QStringLiteral("Касса 1"), QStringLiteral("KASSA2"), QString(), QStringLiteral("b")}));
    QCOMPARE(childPictures(*panel), (QList<int>{0, 0, 0, 0}));
    QVERIFY(panel->Root()->isExpanded());
}

// The requests carry the node texts; the file-mode probes go to the share
// hosts (the list line's address, or the name in automatic search).
void TestPanelDirectory::requestsAndProbesName_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("fileMode");
    QTest::addColumn<QStringList>("shares");   // hosts whose share exists
    QTest::addColumn<QStringList>("requests"); // computers asked for "-Info", in order
    QTest::addColumn<QList<int>>("pictures");

    QTest::newRow("manual list, UDP") << false << false << QStringList{} << QStringList{"Касса 1", "KASSA2"} << QList<int>{0, 0};
    QTest::newRow("manual list, probes the addresses")
        << false << true << QStringList{"192.168.0.5", "KASSA2"} << QStringList{"Касса 1", "KASSA2"} << QList<int>{1, 1};
    QTest::newRow("manual list, a share under the display name does not count")
        << false << true << QStringList{"Касса 1"} << QStringList{"Касса 1", "KASSA2"} << QList<int>{0, 0};
    QTest::newRow("automatic search, probes the names")
        << true << true << QStringList{"KASSA2"} << QStringList{"KASSA1", "KASSA2"} << QList<int>{0, 1};
    QTest::newRow("automatic search, a share mounted in lower case")
        << true << true << QStringList{"kassa2"} << QStringList{"KASSA1", "KASSA2"} << QList<int>{0, 1};
}

// Shares are created only for the hosts the case names, and one listener on the command port
// receives every "-Info" request, so the request order and the share probes can be checked in one
// scan.
void TestPanelDirectory::requestsAndProbesName()
{
    QFETCH(bool, automatic);
    QFETCH(bool, fileMode);
    QFETCH(QStringList, shares);
    QFETCH(QStringList, requests);
    QFETCH(QList<int>, pictures);

    for (const QString &host : shares)
        station::createFolder(world->shareFolder(host));
    station::CommandListener listener(QStringLiteral("nobody"));
    listener.listen(CommandPortOnWire(80080));
    if (automatic)
        panel->avtoSkan->setChecked(true);
    else
        manualList({QStringLiteral("192.168.0.5|Касса 1"), QStringLiteral("KASSA2")});
    panel->N1->setChecked(fileMode);
    panel->Socket1->setChecked(!fileMode);
    panel->Edit2->setText(QStringLiteral("WG"));

    panel->UpdKClick();

    // Waits up to 2000 ms for one datagram per child; the requests carry the node texts, so in
    // manual mode "Касса 1" is asked for, not its address.
    QVERIFY(listener.waitForDatagrams(requests.size(), 2000));
    QList<QByteArray> expected;
    for (const QString &computer : requests)
        expected << cp1251::encode(QStringLiteral("Lumidar-") + computer + QStringLiteral("-Info"));
    QCOMPARE(listener.datagrams(), expected);
    // In file mode a picture is 1 only where a share exists under the probed host. The lower-case
    // row shows that "kassa2" still counts for KASSA2.
    QCOMPARE(childPictures(*panel), pictures);
    QVERIFY(world->env().messageBoxes().isEmpty());
    QVERIFY(errorbox::shown().isEmpty());
}

void TestPanelDirectory::udpWaitUsesItsWholeBudget_data()
{
    QTest::addColumn<int>("timeOut");
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<bool>("answering");

    QTest::newRow("one child, nobody answers") << 1 << QStringList{"KASSA1"} << false;
    QTest::newRow("one child, answer in the first rounds") << 1 << QStringList{"KASSA1"} << true;
    QTest::newRow("three children answering, time-out 2") << 2 << QStringList{"KASSA1", "KASSA2", "KASSA3"} << true;
    QTest::newRow("root alone") << 3 << QStringList{} << false;
}

void TestPanelDirectory::udpWaitUsesItsWholeBudget()
{
    QFETCH(int, timeOut);
    QFETCH(QStringList, children);
    QFETCH(bool, answering);

    if (answering)
        for (const QString &computer : children)
            world->addStation(computer, computer);
    manualList(children);
    panel->Edit2->setText(QStringLiteral("WG"));
    panel->SpinEdit1->setValue(timeOut);

    PassCounter counter;
    panel->UpdKClick();
    const int passes = counter.passes;

    // Every child waits its full budget whether or not it answers. For example, three children
    // with a time-out of 2 give 3 × (2 × 1000 + 1) = 6003 passes, and the root alone gives 0.
    QCOMPARE(passes, int(children.size()) * (timeOut * 1000 + 1));
    QCOMPARE(childPictures(*panel), QList<int>(children.size(), answering ? 1 : 0));
}

void TestPanelDirectory::udpScanStatus_data()
{
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QStringList>("stations"); // computer=cash;checks;cashier;blocked;model
    QTest::addColumn<QList<int>>("pictures");
    QTest::addColumn<QStringList>("fields"); // SummaK, CountK, Dovlen, Link1, KKT

    // Fields the scan never writes keep this "-", so the silent row can tell untouched fields from
    // written ones.
    const QStringList untouched{"-", "-", "-", "-", "-"};
    QTest::newRow("nobody logged in, blocked, device between blanks")
        << QStringList{"KASSA1"} << QStringList{"KASSA1=1500,00;12;0;1;  Model-5 "} << QList<int>{1}
        << QStringList{"1500,00", "12", "не выбран", kBlocked, "Model-5"};
    QTest::newRow("a cashier, working")
        << QStringList{"KASSA1"} << QStringList{"KASSA1=0,00;0;Петрова А.;0;ФР-01"} << QList<int>{1}
        << QStringList{"0,00", "0", "Петрова А.", kWorking, "ФР-01"};
    // With no answer the picture stays 0 and all five fields keep their "-".
    QTest::newRow("nobody answers: fields as they were")
        << QStringList{"KASSA1"} << QStringList{} << QList<int>{0} << untouched;
    QTest::newRow("the second and third answer: the third's values")
        << QStringList{"KASSA1", "KASSA2", "KASSA3"}
        << QStringList{"KASSA2=200;2;Иванов;1;M-2", "KASSA3=300;3;Сидоров;0;M-3"} << QList<int>{0, 1, 1}
        << QStringList{"300", "3", "Сидоров", kWorking, "M-3"};
    // The record stays kept after its wait and holds KASSA1 as well.
    QTest::newRow("a KASSA10 record kept from before marks KASSA1")
        << QStringList{"KASSA10", "KASSA1"} << QStringList{"KASSA10=10;1;0;0;M-10"} << QList<int>{1, 1}
        << QStringList{"10", "1", "не выбран", kWorking, "M-10"};
    // KASSA1 is asked first here, before the KASSA10 answer exists, so only KASSA10 is marked.
    QTest::newRow("a KASSA10 record coming later does not")
        << QStringList{"KASSA1", "KASSA10"} << QStringList{"KASSA10=10;1;0;0;M-10"} << QList<int>{0, 1}
        << QStringList{"10", "1", "не выбран", kWorking, "M-10"};
}

void TestPanelDirectory::udpScanStatus()
{
    QFETCH(QStringList, children);
    QFETCH(QStringList, stations);
    QFETCH(QList<int>, pictures);
    QFETCH(QStringList, fields);

    // Each spec reads "computer=cash;checks;cashier;blocked;model". It is split at the first '='
    // and then at ';'; blocked is true only for the exact text "1".
    for (const QString &s : stations) {
        const QString computer = s.section(QLatin1Char('='), 0, 0);
        const QStringList f = s.section(QLatin1Char('='), 1).split(QLatin1Char(';'));
        station::Status status;
        status.cash = f.at(0);
        status.checks = f.at(1);
        status.cashier = f.at(2);
        status.blocked = f.at(3) == QLatin1String("1");
        status.model = f.at(4);
        world->addStation(computer, computer).setStatus(status);
    }
    manualList(children);
    panel->Edit2->setText(QStringLiteral("WG"));
    // The five status fields are reset to "-" before the scan.
    for (QLabel *label : {static_cast<QLabel *>(panel->SummaK), panel->CountK, panel->Dovlen, static_cast<QLabel *>(panel->Link1), panel->KKT})
        label->setText(QStringLiteral("-"));

    panel->UpdKClick();

    // When several stations answer, the fields hold the last answer's values. A cashier of "0"
    // shows the "не выбран" placeholder, and the model is shown without its surrounding blanks.
    QCOMPARE(childPictures(*panel), pictures);
    QCOMPARE((QStringList{panel->SummaK->text(), panel->CountK->text(), panel->Dovlen->text(), panel->Link1->text(), panel->KKT->text()}),
             fields);
    QVERIFY(world->env().messageBoxes().isEmpty());
}

void TestPanelDirectory::fileModeScan()
{
    // KASSA1's share can be entered but lists no database; KASSA2 has none.
    QDir().mkpath(world->shareFolder(QStringLiteral("KASSA1")));
    station::CommandListener listener(QStringLiteral("nobody"));
    listener.listen(CommandPortOnWire(80080));
    panel->avtoSkan->setChecked(true);
    panel->N1->setChecked(true);
    panel->Edit2->setText(QStringLiteral("WG"));
    panel->Link1->setText(kBlocked);
    panel->SetStatusText(QStringLiteral("before"));

    // PassCounter counts the passes made while the scan runs; file mode must make none.
    PassCounter counter;
    panel->UpdKClick();
    const int passes = counter.passes;

    QCOMPARE(childTexts(*panel), (QStringList{QStringLiteral("KASSA1"), QStringLiteral("KASSA2")}));
    QCOMPARE(childPictures(*panel), (QList<int>{1, 0}));
    // A found share without a database still blanks the four value fields to "?", while Link1
    // keeps its blocked text.
    QCOMPARE((QStringList{panel->SummaK->text(), panel->CountK->text(), panel->Dovlen->text(), panel->KKT->text()}),
             QStringList(4, QStringLiteral("?")));
    QCOMPARE(panel->Link1->text(), kBlocked);
    QCOMPARE(passes, 0); // nothing waits for the datagrams in this mode
    // No pass waits for answers in file mode, yet the requests still go out, one per child, in
    // tree order.
    QVERIFY(listener.waitForDatagrams(2, 2000));
    QCOMPARE(listener.computers(), (QStringList{QStringLiteral("KASSA1"), QStringLiteral("KASSA2")}));
    QVERIFY(world->env().messageBoxes().isEmpty());
    QVERIFY(errorbox::shown().isEmpty());
    // The scan ends by clearing the status text and leaving the progress clip stopped.
    QCOMPARE(panel->StatusText(), QString());
    QVERIFY(panel->ProgressClip->state() != QMovie::Running);
}

// The file-system branch never lets the message loop run, so the tree must
// be painted by the scan itself, child by child, or the window shows nothing
// until every share has been probed.
void TestPanelDirectory::fileModeScanPaintsEachAnswer()
{
    // Watches the tree's viewport and takes a snapshot of the children's pictures at every paint
    // event, without consuming the event.
    struct PaintRecorder : QObject {
        TWork *panel = nullptr;
        QList<QList<int>> painted; // the children's pictures at each paint
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted << childPictures(*panel);
            return QObject::eventFilter(watched, event);
        }
    };

    QDir().mkpath(world->shareFolder(QStringLiteral("KASSA1")));
    QDir().mkpath(world->shareFolder(QStringLiteral("KASSA2")));
    panel->avtoSkan->setChecked(true);
    panel->N1->setChecked(true);
    panel->Edit2->setText(QStringLiteral("WG"));
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    // Paints pending from showing the window are flushed here, so the recorder sees only paints
    // made during the scan.
    QCoreApplication::processEvents();

    PaintRecorder recorder;
    recorder.panel = panel.get();
    panel->TreeView1->viewport()->installEventFilter(&recorder);
    panel->UpdKClick();
    panel->TreeView1->viewport()->removeEventFilter(&recorder);

    // Exactly two paints are expected, one after each share probe: first only KASSA1 confirmed,
    // then both.
    QCOMPARE(recorder.painted, (QList<QList<int>>{{1, 0}, {1, 1}}));
}

void TestPanelDirectory::reselection_data()
{
    QTest::addColumn<QString>("selectedBefore"); // "" none, else the node's text
    QTest::addColumn<QStringList>("listAtScan");
    QTest::addColumn<QString>("selectedAfter");

    const QStringList three{"KASSA1", "KASSA2", "KASSA3"};
    QTest::newRow("still present") << "KASSA2" << three << "KASSA2";
    QTest::newRow("gone") << "KASSA2" << QStringList{"KASSA1", "KASSA3"} << TWork::kRootText;
    QTest::newRow("nothing selected") << "" << three << TWork::kRootText;
    QTest::newRow("root selected") << TWork::kRootText << three << TWork::kRootText;
}

// The tree is first built from three entries and one node is selected; the list is then changed
// and rescanned, to see how the selection is carried across the rebuild.
void TestPanelDirectory::reselection()
{
    QFETCH(QString, selectedBefore);
    QFETCH(QStringList, listAtScan);
    QFETCH(QString, selectedAfter);

    // Shares exist only for the hosts in the list at scan time.
    for (const QString &host : listAtScan)
        station::createFolder(world->shareFolder(host));
    manualList({QStringLiteral("KASSA1"), QStringLiteral("KASSA2"), QStringLiteral("KASSA3")});
    panel->N1->setChecked(true);
    panel->Edit2->setText(QStringLiteral("WG"));
    panel->FillKompTree(panel->Edit2->text());
    // The current item is cleared first, so "nothing selected" really starts with no selection.
    panel->TreeView1->setCurrentItem(nullptr);
    if (!selectedBefore.isEmpty())
        panel->TreeView1->setCurrentItem(panel->TreeView1->findItems(selectedBefore, Qt::MatchExactly | Qt::MatchRecursive).value(0));
    // The list is replaced after the tree is built, so only the scan's own rebuild can drop
    // KASSA2.
    panel->listKomp = listAtScan;

    panel->UpdKClick();

    // A node is always selected after the scan: the node with the old text if it is still there,
    // otherwise the root.
    QVERIFY(panel->Selected());
    QCOMPARE(panel->Selected()->text(0), selectedAfter);
    // The selection rules followed: the label shows the node.
    QCOMPARE(panel->Label6->text(), selectedAfter);
}

void TestPanelDirectory::portThatIsNoNumber()
{
    station::CommandListener listener(QStringLiteral("nobody"));
    listener.listen(CommandPortOnWire(80080));
    for (const QString &computer : {QStringLiteral("KASSA1"), QStringLiteral("KASSA2")})
        world->addStation(computer, computer);
    manualList({QStringLiteral("KASSA1"), QStringLiteral("KASSA2")});
    panel->Edit2->setText(QStringLiteral("WG"));
    // Edit1 holds the port, which here is not a number.
    panel->Edit1->setText(QStringLiteral("abc"));

    PassCounter counter;
    // The test expects guard to report false: the scan is stopped by the error before any request
    // or wait.
    QVERIFY(!errorbox::guard([this] { panel->UpdKClick(); }));
    const int passes = counter.passes;

    // Exactly one error box appears, and its text quotes the bad port.
    QCOMPARE(errorbox::shown().size(), 1);
    QVERIFY2(errorbox::shown().first().contains(QStringLiteral("abc")), qPrintable(errorbox::shown().first()));
    QCOMPARE(childPictures(*panel), (QList<int>{0, 0}));
    QCOMPARE(passes, 0);
    QVERIFY(!listener.waitForDatagrams(1, 300));
}

// A scan or a removal inside a scan's wait changes the tree under it: the
// outer scan goes on by position over the tree as it then stands.
void TestPanelDirectory::treeChangedInsideTheWait_data()
{
    QTest::addColumn<bool>("nestedScan");
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QList<int>>("pictures");

    QTest::newRow("a nested scan over a shorter list") << true << QStringList{"KASSA2"} << QList<int>{1};
    // Position 1 is KASSA3 by then: KASSA2, moved to position 0, is not asked.
    QTest::newRow("the first child removed") << false << QStringList{"KASSA2", "KASSA3"} << QList<int>{0, 1};
}

void TestPanelDirectory::treeChangedInsideTheWait()
{
    QFETCH(bool, nestedScan);
    QFETCH(QStringList, children);
    QFETCH(QList<int>, pictures);

    for (const QString &computer : {QStringLiteral("KASSA2"), QStringLiteral("KASSA3")})
        world->addStation(computer, computer);
    manualList({QStringLiteral("KASSA1"), QStringLiteral("KASSA2"), QStringLiteral("KASSA3")});
    panel->Edit2->setText(QStringLiteral("WG"));

    PassCounter counter;
    counter.at = 500; // inside the first child's wait
    // The hook either starts a whole new scan over a one-entry list, or selects the first child
    // and removes it through the same handler the popup item uses.
    counter.hook = [&] {
        if (nestedScan) {
            panel->listKomp = {QStringLiteral("KASSA2")};
            panel->UpdKClick();
        } else {
            panel->TreeView1->setCurrentItem(panel->Root()->child(0));
            panel->N19Click();
        }
    };
    panel->UpdKClick();

    // In the nested case, the tree left is the nested scan's single KASSA2, marked by its own
    // wait. The outer scan finds no position 1 and stops without an error.
    QCOMPARE(childTexts(*panel), children);
    QCOMPARE(childPictures(*panel), pictures);
    QVERIFY(errorbox::shown().isEmpty());
}

// Switching the search mode only changes which popup items are visible; the tree is rebuilt only
// by the next scan.
void TestPanelDirectory::popupFollowsSearchMode()
{
    manualList({QStringLiteral("KASSA1")});
    panel->Edit2->setText(QStringLiteral("WG"));
    panel->N1->setChecked(true);
    panel->UpdKClick();
    const QStringList treeBefore = childTexts(*panel);

    struct Step {
        QRadioButton *button;
        bool listItemsShown;
    };
    // Steps from automatic search to the manual list and back again. The three list items (N15,
    // N19, N20) show only in manual mode, while N21 always shows.
    for (const Step &step : {Step{panel->avtoSkan, false}, Step{panel->RadioButton4, true}, Step{panel->avtoSkan, false}}) {
        step.button->click();
        QCOMPARE(panel->N15->isVisible(), step.listItemsShown);
        QCOMPARE(panel->N19->isVisible(), step.listItemsShown);
        QCOMPARE(panel->N20->isVisible(), step.listItemsShown);
        QVERIFY(panel->N21->isVisible());
        // The tree follows only at the next scan.
        QCOMPARE(childTexts(*panel), treeBefore);
    }
    // By keyboard: the arrow keys move the choice between the two buttons.
    panel->show();
    panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    // List is set to index 0 before the buttons take keyboard focus.
    panel->List->setCurrentIndex(0);
    panel->avtoSkan->setFocus();
    QTest::keyClick(panel->avtoSkan, Qt::Key_Down);
    QVERIFY(panel->RadioButton4->isChecked());
    QVERIFY(panel->N15->isVisible());
    QTest::keyClick(panel->RadioButton4, Qt::Key_Up);
    QVERIFY(panel->avtoSkan->isChecked());
    QVERIFY(!panel->N15->isVisible());

    // Automatic search is active again, so the scan shows the browser's two names from init()
    // instead of the list.
    panel->UpdKClick();
    QCOMPARE(childTexts(*panel), (QStringList{QStringLiteral("KASSA1"), QStringLiteral("KASSA2")}));
}

void TestPanelDirectory::dialogEnabling_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("both empty") << "" << "" << false;
    QTest::newRow("address only") << "10.0.0.7" << "" << false;
    QTest::newRow("name only") << "" << "Касса 7" << false;
    // Text made only of blanks still counts as filled: the button needs both edits non-empty, not
    // non-blank.
    QTest::newRow("blanks count") << " " << " " << true;
    QTest::newRow("both") << "10.0.0.7" << "Касса 7" << true;
}

void TestPanelDirectory::dialogEnabling()
{
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(bool, enabled);

    // Right after construction the add button is disabled and is the dialog's default button.
    TaddK dialog(panel.get());
    QVERIFY(!dialog.Button1->isEnabled());
    QVERIFY(dialog.Button1->isDefault());
    dialog.show();
    dialog.Edit1->setText(address);
    dialog.Edit2->setText(name);
    // The enabled state follows each edit as it changes, without waiting for the dialog to be
    // confirmed.
    QCOMPARE(dialog.Button1->isEnabled(), enabled);
    // Emptying either edit disables it again.
    dialog.Edit1->clear();
    QVERIFY(!dialog.Button1->isEnabled());
}

void TestPanelDirectory::dialogShowsEmptyBesideTheWindow()
{
    TaddK dialog(panel.get());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Добавление компьютера"));
    // Fixed geometry: 399 × 114, with both edits 233 pixels wide.
    QCOMPARE(dialog.size(), QSize(399, 114));
    QCOMPARE(dialog.Edit1->width(), 233);
    QCOMPARE(dialog.Edit2->width(), 233);

    panel->show();
    panel->move(100, 200);
    // Waits until the window manager has actually placed the panel at (100, 200) before the dialog
    // is shown.
    QTRY_COMPARE(panel->pos(), QPoint(100, 200));
    dialog.Edit1->setText(QStringLiteral("old"));
    dialog.Edit2->setText(QStringLiteral("old"));
    dialog.show();
    // Showing places the dialog at the panel's position plus (50, 150): (100, 200) gives (150,
    // 350). Showing also empties both edits, which disables the button again.
    QCOMPARE(dialog.pos(), QPoint(150, 350));
    QCOMPARE(dialog.Edit1->text(), QString());
    QCOMPARE(dialog.Edit2->text(), QString());
    QVERIFY(!dialog.Button1->isEnabled());

    // Tab order: address, name, "Добавить", "Отмена".
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.Edit1->setText(QStringLiteral("a"));
    dialog.Edit2->setText(QStringLiteral("b"));
    dialog.Edit1->setFocus();
    // Each Tab press must move focus to the next widget in this order.
    for (QWidget *next : {static_cast<QWidget *>(dialog.Edit2), static_cast<QWidget *>(dialog.Button1), static_cast<QWidget *>(dialog.Button2)}) {
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        QCOMPARE(dialog.focusWidget(), next);
    }
}

void TestPanelDirectory::dialogAppends()
{
    manualList({QStringLiteral("KASSA1")});
    panel->FillKompTree(QStringLiteral("WG"));
    // The root is collapsed first, so the expanded root checked after adding shows that adding
    // expands it.
    panel->Root()->setExpanded(false);
    TaddK dialog(panel.get());
    // addK points the popup item at this dialog; it is reset after the trigger, so the panel never
    // refers to the stack object after it is destroyed.
    panel->addK = &dialog;

    // The popup's item shows it modally; the person types and adds.
    bool shownModal = false;
    // Queued with zero delay, this runs once the modal dialog's loop starts. It records whether
    // the dialog is visible and modal, fills both edits and clicks add.
    QTimer::singleShot(0, &dialog, [&] {
        shownModal = dialog.isVisible() && dialog.isModal();
        dialog.Edit1->setText(QStringLiteral("10.0.0.7"));
        dialog.Edit2->setText(QStringLiteral("Касса 7"));
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    panel->N15->trigger();
    // Only reached after the dialog has closed.
    panel->addK = nullptr;

    QVERIFY(shownModal);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(panel->listKomp, (QStringList{QStringLiteral("KASSA1"), QStringLiteral("10.0.0.7|Касса 7")}));
    QCOMPARE(childTexts(*panel), (QStringList{QStringLiteral("KASSA1"), QStringLiteral("Касса 7")}));
    QCOMPARE(childPictures(*panel), (QList<int>{0, 0}));
    QVERIFY(panel->Root()->isExpanded());

    panel->close();
    // Closing the panel writes the list file in CP1251, one entry per line, each ending in CR LF,
    // with the new entry last.
    QCOMPARE(readBytes(world->listFile()), cp1251::encode(QStringLiteral("KASSA1\r\n10.0.0.7|Касса 7\r\n")));
}

void TestPanelDirectory::dialogWithoutRoot()
{
    TaddK dialog(panel.get());
    dialog.show();
    dialog.Edit1->setText(QStringLiteral("10.0.0.7"));
    dialog.Edit2->setText(QStringLiteral("Касса 7"));
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);

    // With no root to add under, one error box appears, the dialog stays open and neither the tree
    // nor the list changes.
    QCOMPARE(errorbox::shown().size(), 1);
    QVERIFY(dialog.isVisible());
    QCOMPARE(panel->TreeView1->topLevelItemCount(), 0);
    QVERIFY(panel->listKomp.isEmpty());
}

void TestPanelDirectory::dialogCancel()
{
    manualList({QStringLiteral("KASSA1")});
    panel->FillKompTree(QStringLiteral("WG"));
    TaddK dialog(panel.get());
    dialog.show();
    dialog.Edit1->setText(QStringLiteral("10.0.0.7"));
    dialog.Edit2->setText(QStringLiteral("Касса 7"));
    // Escape closes the dialog as rejected; the entered computer reaches neither the list nor the
    // tree.
    QTest::keyClick(&dialog, Qt::Key_Escape);

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(panel->listKomp, QStringList{QStringLiteral("KASSA1")});
    QCOMPARE(childTexts(*panel), QStringList{QStringLiteral("KASSA1")});
}

// Removal takes the node out of the tree and its line out of the list. Without a selected child,
// both stay as they were.
void TestPanelDirectory::removal_data()
{
    QTest::addColumn<int>("select"); // -2 nothing, -1 the root, else the child
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QStringList>("list");

    const QStringList names{"Касса 1", "Касса 2", "Касса 3", "Касса 4"};
    const QStringList lines{"10.0.0.1|Касса 1", "10.0.0.2|Касса 2", "10.0.0.3|Касса 3", "10.0.0.4|Касса 4"};
    QTest::newRow("nothing selected") << -2 << names << lines;
    QTest::newRow("root selected") << -1 << names << lines;
    QTest::newRow("third child") << 2 << QStringList{"Касса 1", "Касса 2", "Касса 4"}
                                 << QStringList{"10.0.0.1|Касса 1", "10.0.0.2|Касса 2", "10.0.0.4|Касса 4"};
    // Removing the first child drops the first tree node and the first list line, with the rest
    // unchanged.
    QTest::newRow("first child") << 0 << names.mid(1) << lines.mid(1);
}

void TestPanelDirectory::removal()
{
    QFETCH(int, select);
    QFETCH(QStringList, children);
    QFETCH(QStringList, list);

    manualList({QStringLiteral("10.0.0.1|Касса 1"), QStringLiteral("10.0.0.2|Касса 2"), QStringLiteral("10.0.0.3|Касса 3"),
                QStringLiteral("10.0.0.4|Касса 4")});
    panel->FillKompTree(QStringLiteral("WG"));
    panel->TreeView1->setCurrentItem(nullptr);
    // -1 selects the root and 0 or more selects that child; -2 leaves the selection cleared from
    // the line above.
    if (select == -1)
        panel->TreeView1->setCurrentItem(panel->Root());
    else if (select >= 0)
        panel->TreeView1->setCurrentItem(panel->Root()->child(select));

    // Triggering the popup item takes the same path as a person choosing it.
    panel->N19->trigger();

    QCOMPARE(childTexts(*panel), children);
    QCOMPARE(panel->listKomp, list);
}

void TestPanelDirectory::removalAfterAutomaticSearch()
{
    // A child named like the root is taken for the root and stays.
    panel->listKomp = {QStringLiteral("10.0.0.9|Касса 9")};
    // The first name equals the root's text, so the tree gets a child whose text matches the
    // root's.
    browser = std::make_shared<wnet::FixedBrowser>(QStringList{TWork::kRootText, QStringLiteral("KASSA2")});
    wnet::setBrowser(browser);
    panel->avtoSkan->setChecked(true);
    panel->FillKompTree(QStringLiteral("WG"));
    // Switching to the manual list without rescanning leaves the browser-built tree in place;
    // removal then works on a tree that did not come from listKomp.
    panel->RadioButton4->setChecked(true);

    panel->TreeView1->setCurrentItem(panel->Root()->child(0));
    panel->N19Click();
    // Removing the child with the root's text does nothing, and both children remain.
    QCOMPARE(childTexts(*panel), (QStringList{TWork::kRootText, QStringLiteral("KASSA2")}));

    // The tree did not come from the list: the node goes, the list stays.
    panel->TreeView1->setCurrentItem(panel->Root()->child(1));
    panel->N19Click();
    QCOMPARE(childTexts(*panel), QStringList{TWork::kRootText});
    QCOMPARE(panel->listKomp, QStringList{QStringLiteral("10.0.0.9|Касса 9")});
}

QTEST_MAIN(TestPanelDirectory)
#include "tst_paneldirectory.moc"
