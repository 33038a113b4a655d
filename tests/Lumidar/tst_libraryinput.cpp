// The maker's library's windows in a host program that is none of ours (a
// plain QApplication), under real X input in three keyboard layouts: Enter
// goes to the focused button and else to the default one, text fields keep
// the keys of a Windows edit and select all by the key's place.
#include "XSession.h"

#include "IniFile.h"
#include "MakerLibraries.h"
#include "RegIni.h"
#include "TestSupport.h"
#include "VelmoLibrary.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace {

// Sees a key's release at a window: all keys before it were handled.
class ReleaseWatch : public QObject {
public:
    int key = 0;
    bool seen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched->isWindowType() && event->type() == QEvent::KeyRelease
            && int(static_cast<QKeyEvent *>(event)->nativeScanCode()) == key)
            seen = true;
        return false;
    }
};

} // namespace

class LibraryInputTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void dialogKeys_data();
    void dialogKeys();

private:
    // Drives the library's window as it runs: focus, then the script (keys
    // as tst_panelinput writes them, "|" a pause).
    void drive(QDialog &dialog);
    void tap(int code, int modifier = 0);

    std::unique_ptr<XInput> input;
    ReleaseWatch watch;
    QMap<QString, int> codes;
    int codeCtrl = 0, codeSentinel = 0;
    QString focusName, script;
    bool driven = false;
};

void LibraryInputTest::initTestCase()
{
    input = openAppInput();
    QVERIFY(input);
    codes = keyCodesByPlace(*input, {QStringLiteral("Return"), QStringLiteral("Left"), QStringLiteral("End")});
    QVERIFY(!codes.isEmpty());
    codeCtrl = input->keyCode("Control_L");
    codeSentinel = input->keyCode("F12");
    qApp->installEventFilter(&watch);
}

void LibraryInputTest::cleanup()
{
    velmo::setDialogHandler({});
    input->release(codeCtrl);
}

void LibraryInputTest::tap(int code, int modifier)
{
    if (modifier)
        input->press(modifier);
    input->press(code);
    input->release(code);
    if (modifier)
        input->release(modifier);
}

void LibraryInputTest::drive(QDialog &dialog)
{
    dialog.open();
    QVERIFY(waitUntilActive(&dialog));
    auto *target = dialog.findChild<QWidget *>(focusName);
    QVERIFY(target);
    if (auto *tabs = dialog.findChild<QTabWidget *>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(target))
                tabs->setCurrentIndex(i);
        }
    }
    if (auto *table = qobject_cast<QTableWidget *>(target))
        table->setCurrentCell(0, 0);
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    // "|": a pause, as a person makes between two keys: all before it and
    // what it posted is handled.
    for (const QString &step : (script + QStringLiteral(" |")).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("|")) {
            watch.key = codeSentinel;
            watch.seen = false;
            tap(codeSentinel);
            // A key that closed the window sends the sentinel to no window
            // of ours; the keys before it were handled all the same.
            QTRY_VERIFY_WITH_TIMEOUT(watch.seen || !dialog.isVisible(), 10000);
            QCoreApplication::processEvents();
        } else if (step.startsWith(QLatin1Char('^'))) {
            tap(codes.value(step.mid(1).toLower()), codeCtrl);
        } else {
            tap(codes.value(step.size() == 1 ? step.toLower() : step));
        }
    }
    driven = true;
}

void LibraryInputTest::dialogKeys_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("setting"); // of the server's section, looked at afterwards
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored"); // by the keys' places, as typed in "us"; empty: not written
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("group");
    struct Row {
        const char *name;
        const char *dialog;
        const char *focus;
        const char *script;
        const char *setting;
        bool accepted;
        const char *stored;
    };
    const Row rows[] = {
        {"edit: X11 bindings do nothing, Enter is OK", "server", "login", "^A A S D Left ^U ^K ^D ^E F Return", "login", true, "ASFD"},
        {"edit: select all", "server", "login", "End A ^A F Return", "login", true, "F"},
        {"Enter on the focused cancel button", "server", "cancel", "Return", "login", false, ""},
        {"Enter on the focused OK button", "server", "ok", "Return", "login", true, ""},
        // The first Enter ends the cell's edit, the second is the table's and goes to OK.
        {"table cell: Enter ends the edit", "server", "devices", "F Return | Return", "Касса0", true, "F"},
        {"spin box: select all, Enter is OK", "station", "Port", "^A 7 7 Return", "", true, "77"},
        {"spin box, Enter on the focused cancel button", "station", "cancel", "Return", "", false, ""},
    };
    newRowsInEachLayout(rows, [](QTestData &row, const Row &r) -> QTestData & {
        return row << r.dialog << r.focus << r.script << QString::fromUtf8(r.setting) << r.accepted << r.stored;
    });
}

void LibraryInputTest::dialogKeys()
{
    QFETCH(QString, dialog);
    QFETCH(QString, focus);
    QFETCH(QString, script);
    QFETCH(QString, setting);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    QFETCH(QString, layouts);
    QFETCH(int, group);
    TestEnvironment env;
    const QString folder = env.makeFolder(QStringLiteral("station")) + QLatin1Char('/');
    RegIni().writeInteger(QStringLiteral("Server"), QStringLiteral("KKMcount"), 1); // one register in the table
    QVERIFY(input->setLayout(layouts, group));
    focusName = focus;
    this->script = script;
    driven = false;
    bool result = false;
    velmo::setDialogHandler([this, &result](QDialog &d) {
        drive(d);
        result = d.result() == QDialog::Accepted && !d.isVisible();
        return result;
    });

    if (dialog == QLatin1String("server"))
        ShowServerSettings();
    else
        EditStationSettings(folder.toLocal8Bit().constData());

    QVERIFY(driven);
    QCOMPARE(result, accepted);
    if (dialog == QLatin1String("server")) {
        QCOMPARE(RegIni().valueExists(QStringLiteral("Server"), setting), !stored.isEmpty());
        if (!stored.isEmpty())
            QCOMPARE(RegIni().readString(QStringLiteral("Server"), setting, {}), typedIn(stored, layouts));
    } else {
        const QString port = IniFile(folder + QStringLiteral("velmo.ini")).readString(QStringLiteral("Параметры"), QStringLiteral("Port"), {});
        QCOMPARE(port, stored);
    }
}

int main(int argc, char *argv[])
{
    return runOnOwnXServer<LibraryInputTest>(argc, argv);
}

#include "tst_libraryinput.moc"
