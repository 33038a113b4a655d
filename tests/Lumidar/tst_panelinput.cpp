// The panel's controls under real X input (XTest), in three keyboard
// layouts, as the Windows controls they port: a held key is one press,
// Enter goes to the focused button and else to the default one, text fields
// keep the keys of a Windows edit, and the editing shortcuts follow the
// key's place on the keyboard.
#include "PanelWorld.h"
#include "XSession.h"

#include "ErrorBox.h"
#include "TaddK.h"
#include "Workstation.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

namespace {

constexpr int kTimeOut = 5;

// Each X key event as it reaches a window, counted once: a press and its
// repeats have times of their own. And the presses a control takes for new.
class KeyWatch : public QObject {
public:
    int key = 0;
    int sentinel = 0;
    QObject *control = nullptr;
    QList<quint64> pressTimes;
    int releases = 0;     // at the windows, flagged as repeats or not
    int controlPresses = 0; // unflagged presses at the control
    bool sentinelSeen = false;

    void reset(int watched, int last, QObject *at = nullptr)
    {
        key = watched;
        sentinel = last;
        control = at;
        pressTimes.clear();
        releases = controlPresses = 0;
        sentinelSeen = false;
    }
    int repeats() const { return int(pressTimes.size()) - 1; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const auto *k = static_cast<QKeyEvent *>(event);
        const int code = int(k->nativeScanCode());
        if (watched == control && code == key && event->type() == QEvent::KeyPress && !k->isAutoRepeat())
            ++controlPresses;
        if (!watched->isWindowType())
            return false;
        if (code == key && event->type() == QEvent::KeyRelease)
            ++releases;
        if (code == sentinel && event->type() == QEvent::KeyRelease)
            sentinelSeen = true;
        if (code == key && event->type() == QEvent::KeyPress && !pressTimes.contains(k->timestamp()))
            pressTimes << k->timestamp();
        return false;
    }
};

} // namespace

class PanelInputTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void heldKeyIsOnePress_data();
    void heldKeyIsOnePress();
    void enterGoesToTheFocusedButton_data();
    void enterGoesToTheFocusedButton();
    void textFieldKeys_data();
    void textFieldKeys();

private:
    // The panel on screen and active after its first scan, KASSA1 selected
    // and a message typed.
    void showPanel();
    // The add-computer dialog open over it, active.
    TaddK *openDialog();
    // The panel's control, or the dialog's ("addK.Button1": the dialog
    // opened, its fields filled when asked), focused; null when it cannot be.
    QWidget *focusControl(const QString &control, bool fillDialog);
    void setLayout(const QString &layouts, int group);
    void tap(int code, const QList<int> &modifiers = {});
    // Runs a script of keys: "ASD" types letter keys by their place, "^A"
    // is Ctrl with a letter, "!F" Alt with it, "Home", "End", "Left",
    // "Space", "Return" as named, "7" a digit.
    void run(const QString &script);
    // Everything sent so far has been handled.
    void settle();
    int heard(const QString &computer, const QString &word) const; // commands for computer

    std::unique_ptr<XInput> input;
    KeyWatch watch;
    std::unique_ptr<PanelWorld> world;
    std::unique_ptr<TWork> panel;
    station::CommandListener *kassa1 = nullptr;
    QMap<QString, int> codes; // X key codes by the key's name in "us"
    int codeCtrl = 0, codeAlt = 0, codeSentinel = 0;
};

void PanelInputTest::initTestCase()
{
    requireIsolatedNetwork();
    input = openAppInput();
    QVERIFY(input);
    codes = keyCodesByPlace(*input, {QStringLiteral("space"), QStringLiteral("Return"), QStringLiteral("Home"),
                                     QStringLiteral("End"), QStringLiteral("Left")});
    QVERIFY(!codes.isEmpty());
    codeCtrl = input->keyCode("Control_L");
    codeAlt = input->keyCode("Alt_L");
    codeSentinel = input->keyCode("F12");
    QVERIFY(codeCtrl > 0 && codeAlt > 0 && codeSentinel > 0);
    input->setAutoRepeat(60, 20); // a held key repeats soon and often
    qApp->installEventFilter(&watch); // after the program's own: sees each X event first
}

void PanelInputTest::init()
{
    world = std::make_unique<PanelWorld>();
    errorbox::clearShown();
    kassa1 = &world->addStation(QStringLiteral("10.0.0.1"), QStringLiteral("KASSA1"));
    world->addStation(QStringLiteral("10.0.0.2"), QStringLiteral("KASSA2"));
    world->writeListFile({QStringLiteral("10.0.0.1|KASSA1"), QStringLiteral("10.0.0.2|KASSA2")});
}

void PanelInputTest::cleanup()
{
    for (int code : {codes.value(QStringLiteral("space")), codes.value(QStringLiteral("Return")), codeCtrl, codeAlt})
        input->release(code);
    panel.reset();
    world.reset();
}

void PanelInputTest::showPanel()
{
    world->writeSettings({{QStringLiteral("АвтоПоискКомп"), QStringLiteral("0")},
                          {QStringLiteral("Workgroup"), QStringLiteral("SHOP")},
                          {QStringLiteral("TimeOut"), QString::number(kTimeOut)},
                          {QStringLiteral("UpdateTime"), QStringLiteral("5")},
                          {QStringLiteral("SysFile"), QStringLiteral("0")}});
    panel = world->makePanel();
    panel->addK = new TaddK(panel.get());
    panel->UpdatAuty->stop();
    panel->move(100, 100);
    panel->show();
    QVERIFY(waitUntilActive(panel.get()));
    world->openChannel(); // the first scan
    const auto found = panel->TreeView1->findItems(QStringLiteral("KASSA1"), Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY(!found.isEmpty());
    panel->TreeView1->setCurrentItem(found.first());
    QCOMPARE(panel->List->currentIndex(), 2);
    panel->Edit3->setText(QStringLiteral("Смена"));
    QVERIFY(panel->Button2->isEnabled());
}

TaddK *PanelInputTest::openDialog()
{
    TaddK *dialog = panel->addK;
    dialog->open();
    return waitUntilActive(dialog) ? dialog : nullptr;
}

QWidget *PanelInputTest::focusControl(const QString &control, bool fillDialog)
{
    QWidget *widget = nullptr;
    if (control.startsWith(QLatin1String("addK."))) {
        TaddK *dialog = openDialog();
        if (!dialog)
            return nullptr;
        if (fillDialog) {
            dialog->Edit1->setText(QStringLiteral("10.0.0.9"));
            dialog->Edit2->setText(QStringLiteral("KASSA9"));
        }
        widget = dialog->findChild<QWidget *>(control.mid(5));
    } else {
        widget = panel->findChild<QWidget *>(control);
    }
    if (!widget)
        return nullptr;
    widget->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([widget] { return widget->hasFocus(); }) ? widget : nullptr;
}

void PanelInputTest::setLayout(const QString &layouts, int group)
{
    QVERIFY(input->setLayout(layouts, group));
}

void PanelInputTest::tap(int code, const QList<int> &modifiers)
{
    for (int m : modifiers)
        input->press(m);
    input->press(code);
    input->release(code);
    for (int m : modifiers)
        input->release(m);
}

void PanelInputTest::run(const QString &script)
{
    auto letter = [this](QChar c) { return codes.value(QString(c.toLower())); };
    for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step.startsWith(QLatin1Char('^')) || step.startsWith(QLatin1Char('!'))) {
            tap(letter(step.at(1)), {step.startsWith(QLatin1Char('^')) ? codeCtrl : codeAlt});
        } else {
            tap(letter(step.at(0)) && step.size() == 1 ? letter(step.at(0)) : codes.value(step));
        }
    }
    settle();
}

void PanelInputTest::settle()
{
    watch.sentinel = codeSentinel;
    for (int attempt = 0; attempt < 3; ++attempt) {
        watch.sentinelSeen = false;
        tap(codeSentinel);
        if (QTest::qWaitFor([this] { return watch.sentinelSeen; }, 5000))
            return;
        // The sentinel went to a dialog that closed meanwhile, so all before
        // it was handled; the window under it takes the next one.
        if (panel && !QApplication::activeWindow()) {
            panel->activateWindow();
            // Not active yet: the next sentinel's wait tells.
            [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(panel.get());
        }
    }
    QFAIL("the keys were not handled");
}

int PanelInputTest::heard(const QString &computer, const QString &word) const
{
    // Every listener hears every broadcast; the first takes what is on its way.
    kassa1->waitForDatagrams(int(kassa1->datagrams().size()) + 1, 50);
    int n = 0;
    for (const station::Command &c : kassa1->commands())
        n += c.computer == computer && c.word == word;
    return n;
}

void PanelInputTest::heldKeyIsOnePress_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("group");
    struct Row {
        const char *name;
        const char *control;
        const char *key;
    };
    const Row rows[] = {
        {"push button, Space", "Button2", "space"},
        {"push button, Enter", "Button2", "Return"},
        {"tool button, Space", "UpdK", "space"},
        {"dialog's button, Space", "addK.Button1", "space"},
    };
    newRowsInEachLayout(rows, [](QTestData &row, const Row &r) -> QTestData & { return row << r.control << r.key; });
}

void PanelInputTest::heldKeyIsOnePress()
{
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(QString, layouts);
    QFETCH(int, group);
    showPanel();
    QWidget *target = focusControl(control, true);
    QVERIFY(target);
    setLayout(layouts, group);
    const int listed = int(panel->listKomp.size());
    const int messages = heard(QStringLiteral("KASSA1"), QStringLiteral("MSG"));
    const int infos1 = heard(QStringLiteral("KASSA1"), QStringLiteral("Info"));
    const int infos2 = heard(QStringLiteral("KASSA2"), QStringLiteral("Info"));

    const int code = codes.value(key);
    watch.reset(code, codeSentinel, target);
    input->press(code);
    QTRY_VERIFY_WITH_TIMEOUT(watch.repeats() >= 3, 30000);
    input->release(code);
    settle();

    // The X server sends no release while the key is held (it would come
    // unflagged whenever Qt reads it before its press), and a control sees
    // no repeat as a new press: Space reaches the button once; Enter the
    // window gives to the button.
    QCOMPARE(watch.releases, 1);
    QCOMPARE(watch.controlPresses, key == QLatin1String("space") ? 1 : 0);
    if (control == QLatin1String("Button2")) {
        QCOMPARE(heard(QStringLiteral("KASSA1"), QStringLiteral("MSG")) - messages, 1);
    } else if (control == QLatin1String("UpdK")) {
        QCOMPARE(heard(QStringLiteral("KASSA1"), QStringLiteral("Info")) - infos1, 1);
        QCOMPARE(heard(QStringLiteral("KASSA2"), QStringLiteral("Info")) - infos2, 1);
    } else {
        QCOMPARE(panel->listKomp.size() - listed, 1);
        QVERIFY(!panel->addK->isVisible());
    }
    QVERIFY(errorbox::shown().isEmpty());
}

void PanelInputTest::enterGoesToTheFocusedButton_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("group");
    struct Row {
        const char *name;
        const char *control;
        bool filled; // the dialog's fields
        const char *outcome;
    };
    const Row rows[] = {
        {"focused push button", "Button2", true, "sent"},
        {"focused tool button", "UpdK", true, "scanned"},
        {"line edit, no default button", "Edit3", true, "nothing"},
        {"spin box, no default button", "SpinEdit1", true, "nothing"},
        {"dialog, line edit: the default button", "addK.Edit2", true, "added"},
        {"dialog, default button focused", "addK.Button1", true, "added"},
        {"dialog, other button focused", "addK.Button2", true, "cancelled"},
        {"dialog, default button disabled", "addK.Edit1", false, "open"},
    };
    newRowsInEachLayout(rows, [](QTestData &row, const Row &r) -> QTestData & {
        return row << r.control << r.filled << r.outcome;
    });
}

void PanelInputTest::enterGoesToTheFocusedButton()
{
    QFETCH(QString, control);
    QFETCH(bool, filled);
    QFETCH(QString, outcome);
    QFETCH(QString, layouts);
    QFETCH(int, group);
    showPanel();
    QWidget *target = focusControl(control, filled);
    QVERIFY(target);
    TaddK *dialog = control.startsWith(QLatin1String("addK.")) ? panel->addK : nullptr;
    setLayout(layouts, group);
    const int listed = int(panel->listKomp.size());
    const int messages = heard(QStringLiteral("KASSA1"), QStringLiteral("MSG"));
    const int infos = heard(QStringLiteral("KASSA2"), QStringLiteral("Info"));
    const int spin = panel->SpinEdit1->value();

    run(QStringLiteral("Return"));

    QCOMPARE(heard(QStringLiteral("KASSA1"), QStringLiteral("MSG")) - messages, outcome == QLatin1String("sent") ? 1 : 0);
    QCOMPARE(heard(QStringLiteral("KASSA2"), QStringLiteral("Info")) - infos, outcome == QLatin1String("scanned") ? 1 : 0);
    QCOMPARE(panel->listKomp.size() - listed, outcome == QLatin1String("added") ? 1 : 0);
    if (dialog)
        QCOMPARE(dialog->isVisible(), outcome == QLatin1String("open"));
    if (outcome == QLatin1String("cancelled"))
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(panel->SpinEdit1->value(), spin);
    QVERIFY(errorbox::shown().isEmpty());
}

void PanelInputTest::textFieldKeys_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("text");      // by the keys' places, as typed in "us"
    QTest::addColumn<QString>("clipboard"); // the same; "-": not looked at
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("group");
    struct Row {
        const char *name;
        const char *control;
        const char *script;
        const char *text;
        const char *clipboard;
    };
    const Row rows[] = {
        {"dialog's edit, select all", "addK.Edit1", "A S D Home ^A F", "F", "-"},
        {"dialog's edit, copy and paste", "addK.Edit1", "A S D ^A ^C End ^V", "ASDASD", "ASD"},
        {"dialog's edit, cut, undo, redo", "addK.Edit1", "A S D ^A ^X ^Z ^Y F", "F", "ASD"},
        {"dialog's edit, X11 bindings do nothing", "addK.Edit1", "A S D Left ^U ^K ^D ^E F", "ASFD", "-"},
        {"dialog's edit, Alt and a letter types nothing", "addK.Edit1", "A S D !F", "ASD", "-"},
        {"panel's edit, select all", "Edit3", "End A S D ^A F", "F", "-"},
        {"panel's edit, cut and paste", "Edit3", "^A A S D ^A ^X ^V ^V", "ASDASD", "ASD"},
        {"panel's edit, X11 bindings do nothing", "Edit3", "^A A S D Left ^K ^D ^E F", "ASFD", "-"},
        {"spin box, select all", "SpinEdit1", "End 3 ^A 7", "7", "-"},
    };
    newRowsInEachLayout(rows, [](QTestData &row, const Row &r) -> QTestData & {
        return row << r.control << r.script << r.text << r.clipboard;
    });
}

void PanelInputTest::textFieldKeys()
{
    QFETCH(QString, control);
    QFETCH(QString, script);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QFETCH(QString, layouts);
    QFETCH(int, group);
    showPanel();
    QWidget *target = focusControl(control, false);
    QVERIFY(target);
    setLayout(layouts, group);
    QGuiApplication::clipboard()->setText(QStringLiteral("-"));
    const int scans = heard(QStringLiteral("KASSA2"), QStringLiteral("Info"));

    run(script);

    if (auto *spin = qobject_cast<QSpinBox *>(target))
        QCOMPARE(spin->text(), text);
    else
        QCOMPARE(qobject_cast<QLineEdit *>(target)->text(), typedIn(text, layouts));
    if (clipboard != QLatin1String("-"))
        QCOMPARE(QGuiApplication::clipboard()->text(), typedIn(clipboard, layouts));
    QCOMPARE(heard(QStringLiteral("KASSA2"), QStringLiteral("Info")), scans); // no key was the panel's own
    QVERIFY(errorbox::shown().isEmpty());
}

int main(int argc, char *argv[])
{
    return runOnOwnXServer<PanelInputTest, VelmoApplication>(argc, argv);
}

#include "tst_panelinput.moc"
