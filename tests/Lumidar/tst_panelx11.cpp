// The panel under a real X display, driven by real X input (XTest): one
// mouse-up, one refresh; one key press, one command, however long it is held
// and whatever the command waits; keys the form takes leave the fields alone,
// in every keyboard layout; the tree's popup from the keyboard.
#include "PanelWorld.h"
#include "XSession.h"

#include "ErrorBox.h"
#include "Workstation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStackedWidget>
#include <QThread>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

namespace {

constexpr int kTimeOut = 5;           // thousands of polls per wait
constexpr int kFileRefreshSleeps = 404; // four attempts of 101 steps: a share that never answers

// What reaches the form's native window: each X key event once.
class KeyWatch : public QObject {
public:
    PassCounter passes;
    int key = 0;      // the X key code watched
    int sentinel = 0; // a key pressed last, to know every earlier event was handled
    int presses = 0, repeats = 0, releases = 0;
    int passAtPress = -1, passAtRelease = -1;
    quint64 releasedAt = 0;
    bool sentinelSeen = false;

    void reset(int watched, int last)
    {
        key = watched;
        sentinel = last;
        presses = repeats = releases = 0;
        passAtPress = passAtRelease = -1;
        sentinelSeen = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!qobject_cast<QWindow *>(watched) || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        const auto *k = static_cast<QKeyEvent *>(event);
        const int code = int(k->nativeScanCode());
        if (code == sentinel && event->type() == QEvent::KeyRelease)
            sentinelSeen = true;
        if (code != key)
            return false;
        // A repeat is a press flagged so, a press while the key is down (the
        // X server's detectable repeat), or a release and a press of the
        // same time (its older way, which Qt does not always flag).
        if (event->type() == QEvent::KeyPress) {
            if (k->isAutoRepeat() || presses > releases) {
                ++repeats;
            } else if (releases > 0 && k->timestamp() == releasedAt) {
                ++repeats;
                --releases;
                passAtRelease = -1;
            } else {
                ++presses;
                passAtPress = passes.passes;
            }
        } else if (!k->isAutoRepeat()) {
            ++releases;
            releasedAt = k->timestamp();
            passAtRelease = passes.passes;
        }
        return false;
    }
};

} // namespace

class PanelX11Test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mouseUpInTheTree_data();
    void mouseUpInTheTree();
    void scanKey_data();
    void scanKey();
    void refreshKeyHeldAcrossTheWait_data();
    void refreshKeyHeldAcrossTheWait();
    void popupFromTheKeyboard_data();
    void popupFromTheKeyboard();

private:
    // The panel on screen, active, with KASSA1 and KASSA2 in its manual list.
    void showPanel(bool fileMode, const QString &workGroup);
    QTreeWidgetItem *node(const QString &text) const;
    // Presses the modifiers and the key, holds the key until it repeated
    // twice inside the command it starts, releases everything there, and
    // returns once every event up to the release was handled.
    void pressHeld(const QList<int> &modifiers, int key);
    // Sends the sentinel key and waits until it and everything before it
    // was handled at the top of the event loop.
    void settle();
    int infos(const QString &computer) const; // "-Info" for computer heard so far

    std::unique_ptr<XInput> input;
    KeyWatch watch;
    std::unique_ptr<PanelWorld> world;
    std::unique_ptr<TWork> panel;
    station::CommandListener *kassa1 = nullptr;
    station::CommandListener *kassa2 = nullptr;
    std::unique_ptr<station::CommandListener> silent;
    int codeU = 0, codeF5 = 0, codeF10 = 0, codeMenu = 0, codeCtrl = 0, codeShift = 0, codeSentinel = 0;
};

void PanelX11Test::initTestCase()
{
    requireIsolatedNetwork();
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    input = std::make_unique<XInput>(qEnvironmentVariable("DISPLAY"));
    QVERIFY(input->isOpen());
    QVERIFY(input->setLayout(QStringLiteral("us")));
    codeU = input->keyCode("u");
    codeF5 = input->keyCode("F5");
    codeF10 = input->keyCode("F10");
    codeMenu = input->keyCode("Menu");
    codeCtrl = input->keyCode("Control_L");
    codeShift = input->keyCode("Shift_L");
    codeSentinel = input->keyCode("F12");
    for (int code : {codeU, codeF5, codeF10, codeMenu, codeCtrl, codeShift, codeSentinel})
        QVERIFY(code > 0);
    // Repeats come soon, so a held key repeats inside every wait.
    input->setAutoRepeat(60, 20);
    qApp->installEventFilter(&watch);
}

void PanelX11Test::init()
{
    world = std::make_unique<PanelWorld>();
    errorbox::clearShown();
    kassa1 = &world->addStation(QStringLiteral("10.0.0.1"), QStringLiteral("KASSA1"));
    kassa2 = &world->addStation(QStringLiteral("10.0.0.2"), QStringLiteral("KASSA2"));
    world->writeListFile({QStringLiteral("10.0.0.1|KASSA1"), QStringLiteral("10.0.0.2|KASSA2")});
}

void PanelX11Test::cleanup()
{
    for (int code : {codeU, codeF5, codeF10, codeMenu, codeCtrl, codeShift})
        input->release(code);
    if (panel)
        panel->PopupMenu2->hide();
    panel.reset();
    silent.reset();
    world.reset();
    input->setLayout(QStringLiteral("us"));
}

void PanelX11Test::showPanel(bool fileMode, const QString &workGroup)
{
    world->writeSettings({{QStringLiteral("АвтоПоискКомп"), QStringLiteral("0")},
                          {QStringLiteral("Workgroup"), workGroup},
                          {QStringLiteral("TimeOut"), QString::number(kTimeOut)},
                          {QStringLiteral("UpdateTime"), QStringLiteral("5")},
                          {QStringLiteral("SysFile"), fileMode ? QStringLiteral("1") : QStringLiteral("0")}});
    panel = world->makePanel();
    panel->UpdatAuty->stop();
    panel->move(100, 100);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    world->openChannel(); // the first scan, when there is a work group
    if (!panel->Root()) {
        // No work group: the tree as a scan leaves it, without asking anybody.
        auto *root = new QTreeWidgetItem(panel->TreeView1, QStringList{TWork::kRootText});
        panel->SetPicture(root, 2);
        for (const char *name : {"KASSA1", "KASSA2"})
            panel->SetPicture(new QTreeWidgetItem(root, QStringList{QString::fromLatin1(name)}), 0);
        root->setExpanded(true);
    }
}

QTreeWidgetItem *PanelX11Test::node(const QString &text) const
{
    const auto found = panel->TreeView1->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

int PanelX11Test::infos(const QString &computer) const
{
    kassa1->waitForDatagrams(kassa1->datagrams().size() + 1, 50); // takes what is on its way
    int n = 0;
    for (const station::Command &c : kassa1->commands())
        n += c.computer == computer && c.word == QLatin1String("Info");
    return n;
}

void PanelX11Test::settle()
{
    input->press(codeSentinel);
    input->release(codeSentinel);
    QTRY_VERIFY_WITH_TIMEOUT(watch.sentinelSeen, 30000);
}

void PanelX11Test::pressHeld(const QList<int> &modifiers, int key)
{
    watch.reset(key, codeSentinel);
    bool released = false;
    auto step = [&] {
        if (watch.presses == 0 || watch.sentinelSeen)
            return;
        if (!released) {
            if (watch.repeats < 2) {
                QThread::msleep(5); // the repeats come while the command waits
                return;
            }
            input->release(key);
            for (int m : modifiers)
                input->release(m);
            input->press(codeSentinel);
            input->release(codeSentinel);
            released = true;
            return;
        }
        if (watch.releases == 0)
            QThread::msleep(5);
    };
    for (int m : modifiers)
        input->press(m);
    // The hook runs at every pass, also inside the command's own waits.
    struct Hook : QObject {
        std::function<void()> run;
        bool event(QEvent *e) override
        {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            run();
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            return true;
        }
    } hook;
    hook.run = step;
    QCoreApplication::postEvent(&hook, new QEvent(QEvent::User));
    input->press(key);
    QTRY_VERIFY_WITH_TIMEOUT(watch.sentinelSeen, 60000);
    QCOMPARE(watch.presses, 1);
    QVERIFY2(watch.repeats >= 2, "the key did not repeat");
    QCOMPARE(watch.releases, 1);
}

void PanelX11Test::mouseUpInTheTree_data()
{
    QTest::addColumn<bool>("fileMode");
    QTest::addColumn<int>("button");
    QTest::newRow("left") << false << 1;
    QTest::newRow("middle") << false << 2;
    QTest::newRow("right, then the popup") << false << 3;
    QTest::newRow("file system, left") << true << 1;
}

void PanelX11Test::mouseUpInTheTree()
{
    QFETCH(bool, fileMode);
    QFETCH(int, button);
    showPanel(fileMode, QString());
    // In file-system mode a share nobody answers in: one refresh is four attempts.
    QDir().mkpath(world->shareFolder(QStringLiteral("KASSA1")));
    QTreeWidgetItem *kassa = node(QStringLiteral("KASSA1"));
    QVERIFY(kassa);
    panel->TreeView1->setCurrentItem(kassa);
    world->env().clearRecords();
    const QPoint at = panel->TreeView1->viewport()->mapToGlobal(panel->TreeView1->visualItemRect(kassa).center());
    const int before = infos(QStringLiteral("KASSA1"));

    input->moveTo(at);
    input->pressButton(button);
    input->releaseButton(button);
    watch.reset(0, codeSentinel);
    settle();

    QCOMPARE(panel->Selected(), kassa);
    if (fileMode) {
        QCOMPARE(world->env().sleeps().count(8), kFileRefreshSleeps);
    } else {
        QCOMPARE(infos(QStringLiteral("KASSA1")) - before, 1);
        QCOMPARE(panel->Picture(kassa), 1);
    }
    QCOMPARE(panel->PopupMenu2->isVisible(), button == 3);
}

void PanelX11Test::scanKey_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("group");
    QTest::newRow("tree") << "TreeView1" << "us" << 0;
    QTest::newRow("tree, Russian layout") << "TreeView1" << "ru" << 0;
    QTest::newRow("tree, Russian group of two") << "TreeView1" << "us,ru" << 1;
    QTest::newRow("work group") << "Edit2" << "us" << 0;
    QTest::newRow("work group, Russian layout") << "Edit2" << "ru" << 0;
    QTest::newRow("port") << "Edit1" << "us" << 0;
    QTest::newRow("register number") << "Edit7" << "us" << 0;
    QTest::newRow("time-out") << "SpinEdit1" << "us" << 0;
    QTest::newRow("message") << "Edit3" << "us" << 0;
    QTest::newRow("message, Russian layout") << "Edit3" << "ru" << 0;
}

void PanelX11Test::scanKey()
{
    QFETCH(QString, control);
    QFETCH(QString, layout);
    QFETCH(int, group);
    showPanel(false, QStringLiteral("SHOP"));
    QTreeWidgetItem *kassa = node(QStringLiteral("KASSA1"));
    QVERIFY(kassa);
    QCOMPARE(panel->Picture(kassa), 1); // the first scan found it
    panel->TreeView1->setCurrentItem(kassa);
    QCOMPARE(panel->List->currentIndex(), 2);
    panel->Edit7->setText(QStringLiteral("000007"));
    panel->Edit3->setText(QStringLiteral("Смена"));
    auto *target = panel->findChild<QWidget *>(control);
    QVERIFY(target);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    const QString text = target == panel->SpinEdit1 ? panel->SpinEdit1->text()
                                                     : (qobject_cast<QLineEdit *>(target) ? qobject_cast<QLineEdit *>(target)->text() : QString());
    QVERIFY(input->setLayout(layout, group));
    const int before1 = infos(QStringLiteral("KASSA1"));
    const int before2 = infos(QStringLiteral("KASSA2"));

    pressHeld({codeCtrl}, codeU);
    // The release came while the scan waited: the command had not ended yet.
    QVERIFY(watch.passAtRelease - watch.passAtPress < 2 * (kTimeOut * 1000 + 1));

    QCOMPARE(infos(QStringLiteral("KASSA1")) - before1, 1);
    QCOMPARE(infos(QStringLiteral("KASSA2")) - before2, 1);
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        QCOMPARE(edit->text(), text);
    else if (target == panel->SpinEdit1)
        QCOMPARE(panel->SpinEdit1->text(), text);
    QVERIFY(errorbox::shown().isEmpty());
}

void PanelX11Test::refreshKeyHeldAcrossTheWait_data()
{
    QTest::addColumn<bool>("fileMode");
    QTest::addColumn<QString>("layout");
    QTest::newRow("UDP") << false << "us";
    QTest::newRow("UDP, Russian layout") << false << "ru";
    QTest::newRow("file system") << true << "us";
}

void PanelX11Test::refreshKeyHeldAcrossTheWait()
{
    QFETCH(bool, fileMode);
    QFETCH(QString, layout);
    showPanel(fileMode, QString());
    // KASSA3 is heard but never answers, so the refresh waits its whole time.
    silent = std::make_unique<station::CommandListener>(QStringLiteral("NOBODY"));
    silent->listen(CommandPortOnWire(80080));
    auto *root = panel->Root();
    auto *kassa3 = new QTreeWidgetItem(root, QStringList{QStringLiteral("KASSA3")});
    panel->SetPicture(kassa3, 0);
    QDir().mkpath(world->shareFolder(QStringLiteral("KASSA3")));
    panel->TreeView1->setCurrentItem(kassa3);
    panel->TreeView1->setFocus();
    QVERIFY(input->setLayout(layout));
    world->env().clearRecords();
    const int before = infos(QStringLiteral("KASSA3"));

    pressHeld({}, codeF5);

    const int commandPasses = fileMode ? 4 * 102 : kTimeOut * 1000 + 1;
    QVERIFY(watch.passAtRelease - watch.passAtPress < commandPasses);
    if (fileMode) {
        QCOMPARE(world->env().sleeps().count(8), kFileRefreshSleeps);
        QCOMPARE(infos(QStringLiteral("KASSA3")) - before, 0);
    } else {
        QCOMPARE(infos(QStringLiteral("KASSA3")) - before, 1);
    }
}

void PanelX11Test::popupFromTheKeyboard_data()
{
    QTest::addColumn<bool>("shiftF10");
    QTest::newRow("Menu key") << false;
    QTest::newRow("Shift+F10") << true;
}

void PanelX11Test::popupFromTheKeyboard()
{
    QFETCH(bool, shiftF10);
    showPanel(false, QString());
    QTreeWidgetItem *kassa = node(QStringLiteral("KASSA2"));
    panel->TreeView1->setCurrentItem(kassa);
    panel->TreeView1->setFocus();
    QTRY_VERIFY(panel->TreeView1->hasFocus());
    const int before = infos(QStringLiteral("KASSA2"));

    if (shiftF10)
        input->press(codeShift);
    const int key = shiftF10 ? codeF10 : codeMenu;
    input->press(key);
    input->release(key);
    if (shiftF10)
        input->release(codeShift);
    watch.reset(0, codeSentinel);
    settle();

    QTRY_VERIFY(panel->PopupMenu2->isVisible());
    // At the selected node, and the key refreshed nothing.
    const QRect nodeRect = panel->TreeView1->visualItemRect(kassa);
    const QPoint nodeAt = panel->TreeView1->viewport()->mapToGlobal(nodeRect.bottomLeft());
    QVERIFY2((panel->PopupMenu2->geometry().topLeft() - nodeAt).manhattanLength() < 8,
             qPrintable(QStringLiteral("popup at %1,%2, node at %3,%4")
                            .arg(panel->PopupMenu2->x()).arg(panel->PopupMenu2->y()).arg(nodeAt.x()).arg(nodeAt.y())));
    QCOMPARE(infos(QStringLiteral("KASSA2")), before);
}

int main(int argc, char *argv[])
{
    return runOnOwnXServer<PanelX11Test, VelmoApplication>(argc, argv);
}

#include "tst_panelx11.moc"
