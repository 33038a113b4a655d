/*
 * Drives the main form's start-up inside the test process. ShellWorld provides the settings, the
 * work folder, scripted 1C automation servers and a timeline of status texts and waits. Each test
 * writes settings, builds the form with makeForm, calls StartTimer and then checks where start-up
 * ended: closed after the settings dialog or a failed connection, or hidden in the tray with the
 * scheduler on. Expected timelines come from the helpers at the top, so a change to a status text
 * or to the number of retries must be made there as well. cleanup empties the list of shown error
 * boxes so each test counts only its own.
 */
#include "ShellWorld.h"

#include "CodePage.h"
#include "ErrorBox.h"
#include "OneCStandin.h"
#include "StationFolder.h"
#include "VelmoLibrary.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

const QString kConnecting = QStringLiteral("Подключение сервера к базе данных 1С...");
const QString kSaving = QStringLiteral("Сохранение не проведённых продаж...");
const QString kWaitText = QStringLiteral("Ожидание связи с 1С...");
// The timeline holds each status text and each wait as separate entries; kWait is the entry for
// one 1000 ms wait.
const QString kWait = QStringLiteral("wait 1000");

// Five settings attempts, each followed by a one-second wait, then the settings text: 11 entries
// in all, which is why tests compare timeline.mid(0, 11).
QStringList unconfiguredTexts()
{
    QStringList t;
    for (int n = 1; n <= 5; ++n)
        t << QStringLiteral("Сервер не с конфигурирован...      (запуск настроек %1)").arg(n) << kWait;
    t << QStringLiteral("Настройка сервера...");
    return t;
}

// Three shutdown attempts quoting the connection result, each followed by a wait; failureTexts(1)
// gives six entries whose texts carry "Error 1" with counters 1, 2 and 3.
QStringList failureTexts(int result)
{
    QStringList t;
    for (int k = 1; k <= 3; ++k)
        t << QStringLiteral("Завершение работы сервера...      (Error %1 завершение работы %2)").arg(result).arg(k) << kWait;
    return t;
}


} // namespace

class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void splashWindow();
    void captions_data();
    void captions();
    void versionLabels_data();
    void versionLabels();

    void settingsCheck_data();
    void settingsCheck();
    void acceptedDialogGoesOnWithWhatItStored();

    void startSwitch_data();
    void startSwitch();

    void connect77_data();
    void connect77();
    void connect8_data();
    void connect8();
    void connectionOnTheInfobaseStandIn_data();
    void connectionOnTheInfobaseStandIn();

    void intoTheTray();
    void configurationWithoutUpload();
    void failingFirstUploadStillEndsInTheTray();

    void missingWorkFolder();
    void settingsThatAreNoNumbers();
    void settingsFileThatIsNoText_data();
    void settingsFileThatIsNoText();
    void logOfAStartThatFails();
};

void StartUpTest::initTestCase()
{
    requireIsolatedNetwork();
}

void StartUpTest::cleanup()
{
    errorbox::clearShown();
}

void StartUpTest::splashWindow()
{
    ShellWorld w;
    w.configure();
    auto form = w.makeForm();
    QCOMPARE(form->windowTitle(), QStringLiteral("Velmo Server 1\u0421")); // Cyrillic С
    QCOMPARE(form->Label1->text(), QStringLiteral("Velmo Server 1C"));      // Latin C
    QCOMPARE(form->size(), QSize(501, 238));
    // Opacity is compared on the 0..255 scale after rounding, so floating-point error does not
    // matter.
    QCOMPARE(qRound(form->windowOpacity() * 255), 250);
    QVERIFY(form->windowFlags().testFlag(Qt::Tool));
    QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(form->isVisible());
    QCOMPARE(form->status(), QStringLiteral("Загрузка компонентов системы..."));
    QCOMPARE(form->Image1->pixmap().size(), QSize(501, 238));
    // The splash picture shapes the window: key-coloured corners fall away.
    const QRegion shape = form->mask();
    // The centre of the picture stays inside the shape while the corners fall outside it.
    QVERIFY(shape.contains(QPoint(250, 119)));
    QVERIFY(!shape.contains(QPoint(0, 0)));
    QVERIFY(!shape.contains(QPoint(500, 237)));
    QVERIFY(!shape.contains(QPoint(500, 119))); // the last column never belongs
    // Before StartTimer the scheduler is off and no tray icon exists.
    QVERIFY(!form->schedulerOn());
    QVERIFY(!trayState(form.get()).present);
}

void StartUpTest::captions_data()
{
    QTest::addColumn<QString>("configuration");
    QTest::addColumn<QStringList>("captions");
    // badge8 is expected only for the "4" setting.
    QTest::addColumn<bool>("badge8");
    const QStringList trade = {QStringLiteral("1С: Предприятие 7.7. конфигурация"), QStringLiteral("автоматизация торговли"),
                               QStringLiteral("Торговля+Склад")};
    QTest::newRow("0 trade") << QStringLiteral("0") << trade << false;
    QTest::newRow("1 Kamin") << QStringLiteral("1")
                             << QStringList{QStringLiteral("1С: Предприятие v7.7 конфигурация"), QStringLiteral("автоматизация общепита"),
                                            QStringLiteral("1С-Камин: Общепит")}
                             << false;
    QTest::newRow("2 Rarus") << QStringLiteral("2")
                             << QStringList{QStringLiteral("1С: Предприятие v7.7 конфигурация"), QStringLiteral("автоматизация общепита"),
                                            QStringLiteral("1С-Рарус: Общепит")}
                             << false;
    QTest::newRow("3 Analit") << QStringLiteral("3")
                              << QStringList{QStringLiteral("1С: Предприятие v7.7 конфигурация"), QStringLiteral("автоматизация аптек"),
                                             QStringLiteral("1С-Аналит: Аптека")}
                              << false;
    QTest::newRow("4 1C 8") << QStringLiteral("4")
                            << QStringList{QStringLiteral("1С: Предприятие v8 конфигурация"), QStringLiteral("автоматизация торговли"),
                                           QStringLiteral("Управление торговлей")}
                            << true;
    // A value outside 0..4 and a text that is no number both leave the trade captions.
    QTest::newRow("7 keeps the design captions") << QStringLiteral("7") << trade << false;
    QTest::newRow("no number reads 0") << QStringLiteral("четыре") << trade << false;
}

void StartUpTest::captions()
{
    QFETCH(QString, configuration);
    QFETCH(QStringList, captions);
    QFETCH(bool, badge8);
    ShellWorld w;
    w.configure();
    w.set(QStringLiteral("1С"), configuration);
    auto form = w.makeForm();
    // Label03, Label2 and Label3, in that order, hold the three caption lines.
    QCOMPARE((QStringList{form->Label03->text(), form->Label2->text(), form->Label3->text()}), captions);
    // Checked relative to the form, so the result does not depend on whether the form itself is
    // shown.
    QCOMPARE(form->Image2->isVisibleTo(form.get()), badge8);
}

void StartUpTest::versionLabels_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("label4");
    QTest::addColumn<QString>("label5");
    QTest::newRow("release") << QStringLiteral("1.4.2") << QStringLiteral("Лицензия") << QStringLiteral("версия 1.4.2")
                             << QStringLiteral(" Лицензия");
    QTest::newRow("beta") << QStringLiteral("0.9") << QStringLiteral("Demo") << QStringLiteral("версия 0.9 Beta")
                          << QStringLiteral(" Demo");
    // Empty version and badge still leave the fixed prefix and the leading space.
    QTest::newRow("no texts") << QString() << QString() << QStringLiteral("версия ") << QStringLiteral(" ");
    // A 300-character badge keeps 254 characters after the leading space, 255 in all.
    QTest::newRow("long badge cut to 255") << QStringLiteral("2") << QString(300, QLatin1Char('x'))
                                           << QStringLiteral("версия 2") << (QLatin1Char(' ') + QString(254, QLatin1Char('x')));
}

void StartUpTest::versionLabels()
{
    QFETCH(QString, version);
    QFETCH(QString, badge);
    QFETCH(QString, label4);
    QFETCH(QString, label5);
    ShellWorld w;
    w.configure();
    // Set before makeForm, since the labels are checked right after the form is built.
    velmo::setBuildLabel(version, badge);
    auto form = w.makeForm();
    QCOMPARE(form->Label4->text(), label4);
    QCOMPARE(form->Label5->text(), label5);
}

void StartUpTest::settingsCheck_data()
{
    QTest::addColumn<QVariant>("infobase"); // invalid: value missing
    QTest::addColumn<QVariant>("login");
    QTest::addColumn<bool>("unconfigured");
    QTest::addColumn<QString>("user"); // as Initialize gets it
    QTest::newRow("no infobase") << QVariant() << QVariant(QStringLiteral("kassir")) << true << QString();
    QTest::newRow("empty infobase") << QVariant(QString()) << QVariant(QStringLiteral("kassir")) << true << QString();
    QTest::newRow("empty login") << QVariant(QStringLiteral("/base")) << QVariant(QString()) << true << QString();
    // A missing login falls back to "velmo", but an empty one counts as unconfigured.
    QTest::newRow("missing login reads velmo") << QVariant(QStringLiteral("/base")) << QVariant() << false << QStringLiteral("velmo");
    QTest::newRow("both set") << QVariant(QStringLiteral("/base")) << QVariant(QStringLiteral("kassir")) << false
                              << QStringLiteral("kassir");
}

void StartUpTest::settingsCheck()
{
    QFETCH(QVariant, infobase);
    QFETCH(QVariant, login);
    QFETCH(bool, unconfigured);
    QFETCH(QString, user);
    ShellWorld w;
    // Only Mesto is written here, so the row alone decides 1Cdb and login.
    w.set(QStringLiteral("Mesto"), w.work);
    if (infobase.isValid())
        w.set(QStringLiteral("1Cdb"), infobase);
    if (login.isValid())
        w.set(QStringLiteral("login"), login);
    auto form = w.makeForm();
    // The spy is made before StartTimer so that a close during start-up is counted.
    QSignalSpy closed(form.get(), &TForm1::formClosed);
    // By the time StartTimer returns, start-up has ended one way or the other; the checks follow
    // with no waiting.
    form->StartTimer();

    if (unconfigured) {
        // Cancelled: the form closes and nothing is connected.
        QCOMPARE(w.timeline, unconfiguredTexts());
        QCOMPARE(w.dialogsShown, 1);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!form->isVisible());
        QCOMPARE(w.oneC.created77, 0);
        QVERIFY(!trayState(form.get()).present);
        QVERIFY(!form->schedulerOn());
    } else {
        QCOMPARE(w.dialogsShown, 0);
        QCOMPARE(w.timeline.value(0), kConnecting);
        // calls[1] is the Initialize that follows RMTrade; base and user go in as /D and /N with
        // an empty /P, so the "both set" row gives "/D/base /Nkassir /P".
        QCOMPARE(w.oneC.calls.value(1),
                 QStringLiteral("Initialize(\"trade-object\", \"/D/base /N%1 /P\", \"NO_SPLASH_SHOW\")").arg(user));
        QCOMPARE(closed.count(), 0);
    }
}

void StartUpTest::acceptedDialogGoesOnWithWhatItStored()
{
    ShellWorld w;
    w.set(QStringLiteral("Mesto"), w.work);
    // The callback fills the fields and returns true, as if the dialog were accepted.
    w.dialog = [](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("1Cdb"))->setText(QStringLiteral("/srv/base"));
        d.findChild<QLineEdit *>(QStringLiteral("login"))->setText(QString()); // still unconfigured
        return true;
    };
    auto form = w.makeForm();
    form->StartTimer();
    // Not checked again: the connection is tried with what the dialog stored.
    QCOMPARE(w.timeline.mid(0, 11), unconfiguredTexts());
    // Entry 11, right after the 11 unconfigured entries, is the connection attempt.
    QCOMPARE(w.timeline.value(11), kConnecting);
    // The empty login reaches Initialize as a bare /N.
    QCOMPARE(w.oneC.calls, (QStringList{QStringLiteral("RMTrade"),
                                        QStringLiteral("Initialize(\"trade-object\", \"/D/srv/base /N /P\", \"NO_SPLASH_SHOW\")")}));
    QVERIFY(trayState(form.get()).present);
}

void StartUpTest::startSwitch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("waitText");
    QTest::addColumn<int>("seconds");
    QTest::newRow("no argument") << QStringList() << false << 0;
    QTest::newRow("00: the text, no wait") << QStringList{QStringLiteral("/start=00")} << true << 0;
    QTest::newRow("03: three steps") << QStringList{QStringLiteral("/start=03")} << true << 3;
    QTest::newRow("12") << QStringList{QStringLiteral("/start=12")} << true << 12;
    QTest::newRow("inside a longer argument") << QStringList{QStringLiteral("x/start=02")} << true << 2;
    // Rows where the switch is recognised always show the wait text, even when the step count
    // reads as 0.
    QTest::newRow("last two of three digits") << QStringList{QStringLiteral("/start=105")} << true << 5;
    QTest::newRow("one digit after =") << QStringList{QStringLiteral("/start=5")} << true << 5;
    QTest::newRow("negative: no wait") << QStringList{QStringLiteral("/start=-5")} << true << 0;
    QTest::newRow("letters: no wait") << QStringList{QStringLiteral("/start=ab")} << true << 0;
    QTest::newRow("digit and letter: no wait") << QStringList{QStringLiteral("/start=1x")} << true << 0;
    QTest::newRow("nothing after =") << QStringList{QStringLiteral("/start=")} << true << 0;
    // Upper case does not match and only the first argument is searched, so neither row shows the
    // wait text.
    QTest::newRow("letter case counts") << QStringList{QStringLiteral("/START=03")} << false << 0;
    QTest::newRow("only the first argument") << QStringList{QStringLiteral("-x"), QStringLiteral("/start=03")} << false << 0;
}

void StartUpTest::startSwitch()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, waitText);
    QFETCH(int, seconds);
    ShellWorld w;
    w.configure();
    auto form = w.makeForm(arguments);
    form->StartTimer();

    QStringList expected;
    if (waitText)
        expected << kWaitText;
    // For "/start=03" the expected list is the wait text, three pairs of wait 1000 and a counted
    // wait text, then the connect and save texts: 9 entries.
    for (int k = 1; k <= seconds; ++k)
        expected << kWait << QStringLiteral("Ожидание связи с 1С...  %1").arg(k);
    expected << kConnecting << kSaving;
    QCOMPARE(w.timeline, expected);
    // However odd the switch, start-up ends in the tray.
    QVERIFY(trayState(form.get()).present);
    QVERIFY(form->schedulerOn());
}

void StartUpTest::connect77_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("rmTradeRaises");
    QTest::addColumn<bool>("initializeRaises");
    QTest::addColumn<ole::Variant>("result");
    QTest::addColumn<bool>("connected");
    // connectResult is what the form stores in ConnectResult from Initialize's answer.
    QTest::addColumn<int>("connectResult");
    // true reads as -1 and connects, and so does -7; the rows with 1, false and a text all fail,
    // with ConnectResult 1, 0 and 0.
    QTest::newRow("true") << true << false << false << ole::Variant(true) << true << -1;
    QTest::newRow("false") << true << false << false << ole::Variant(false) << false << 0;
    QTest::newRow("negative number") << true << false << false << ole::Variant(-7) << true << -7;
    QTest::newRow("positive number") << true << false << false << ole::Variant(1) << false << 1;
    // When a call raises, or the server is not registered, ConnectResult stays 0.
    QTest::newRow("Initialize raises") << true << false << true << ole::Variant(true) << false << 0;
    QTest::newRow("RMTrade raises") << true << true << false << ole::Variant(true) << false << 0;
    QTest::newRow("result no number") << true << false << false << ole::Variant(QStringLiteral("yes")) << false << 0;
    QTest::newRow("not registered") << false << false << false << ole::Variant(true) << false << 0;
}

void StartUpTest::connect77()
{
    QFETCH(bool, registered);
    QFETCH(bool, rmTradeRaises);
    QFETCH(bool, initializeRaises);
    QFETCH(ole::Variant, result);
    QFETCH(bool, connected);
    QFETCH(int, connectResult);
    ShellWorld w;
    w.configure(0);
    if (!registered)
        ole::unregisterServer(QStringLiteral("V77.Application"));
    w.oneC.rmTrade = rmTradeRaises ? OneCScript::Answer::Raise : OneCScript::Answer::Value;
    w.oneC.initialize = initializeRaises ? OneCScript::Answer::Raise : OneCScript::Answer::Value;
    w.oneC.initializeResult = result;
    auto form = w.makeForm();
    QSignalSpy closed(form.get(), &TForm1::formClosed);
    form->StartTimer();

    QCOMPARE(form->ConnectResult, connectResult);
    // Only the 7.7 path is taken, so no 8 object is created.
    QCOMPARE(w.oneC.created8, 0);
    if (connected) {
        QCOMPARE(w.timeline, (QStringList{kConnecting, kSaving}));
        QVERIFY(trayState(form.get()).present);
        QCOMPARE(closed.count(), 0);
    } else {
        // The failed path shows the connection text, then three shutdown attempts carrying the
        // same result, such as "Error 1" for the positive-number row.
        QCOMPARE(w.timeline, QStringList{kConnecting} + failureTexts(connectResult));
        QCOMPARE(closed.count(), 1);
        QVERIFY(!form->isVisible());
        QVERIFY(!trayState(form.get()).present);
        QVERIFY(!form->schedulerOn());
        QVERIFY(w.env.messageBoxes().isEmpty()); // no box on this path
    }
}

void StartUpTest::connect8_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("connectRaises");
    QTest::addColumn<bool>("visibleRaises");
    QTest::addColumn<bool>("returnsObject");
    QTest::addColumn<ole::Variant>("result");
    QTest::addColumn<bool>("connected");
    // For 8, Connect succeeds when it returns an object or any value other than Empty; Null and
    // false both count as values.
    QTest::newRow("object") << true << false << false << true << ole::Variant() << true;
    QTest::newRow("Empty") << true << false << false << false << ole::Variant() << false;
    QTest::newRow("Null is a value") << true << false << false << false << ole::Variant::null() << true;
    QTest::newRow("false is a value") << true << false << false << false << ole::Variant(false) << true;
    QTest::newRow("Connect raises") << true << true << false << true << ole::Variant() << false;
    QTest::newRow("visible raises") << true << false << true << true << ole::Variant() << false;
    QTest::newRow("not registered") << false << false << false << true << ole::Variant() << false;
}

void StartUpTest::connect8()
{
    QFETCH(bool, registered);
    QFETCH(bool, connectRaises);
    QFETCH(bool, visibleRaises);
    QFETCH(bool, returnsObject);
    QFETCH(ole::Variant, result);
    QFETCH(bool, connected);
    ShellWorld w;
    w.configure(4);
    if (!registered)
        ole::unregisterServer(QStringLiteral("V82.Application"));
    w.oneC.connect = connectRaises ? OneCScript::Answer::Raise : OneCScript::Answer::Value;
    w.oneC.visible = visibleRaises ? OneCScript::Answer::Raise : OneCScript::Answer::Value;
    w.oneC.connectReturnsObject = returnsObject;
    w.oneC.connectResult = result;
    auto form = w.makeForm();
    form->StartTimer();

    QCOMPARE(form->ConnectResult, -1); // whatever happened
    QCOMPARE(w.oneC.created77, 0);
    // The call log is compared only when Connect was reached without raising; the connection
    // string quotes the infobase folder, user and password.
    if (registered && !connectRaises) {
        const QString text = QStringLiteral("File=\"%1/base\"; Usr=\"kassir\"; Pwd=\"123\";").arg(w.env.root());
        QCOMPARE(w.oneC.calls, (QStringList{QStringLiteral("Connect(\"%1\")").arg(text), QStringLiteral("visible=False")}));
    }
    QCOMPARE(trayState(form.get()).present, connected);
    if (!connected)
        QCOMPARE(w.timeline, QStringList{kConnecting} + failureTexts(-1));
}

void StartUpTest::connectionOnTheInfobaseStandIn_data()
{
    QTest::addColumn<int>("configuration");
    QTest::addColumn<int>("infobase"); // the "1С" value the infobase was made for
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("connectResult");
    QTest::newRow("7.7, right password") << 0 << 0 << QStringLiteral("123") << true << -1;
    QTest::newRow("7.7, wrong password") << 0 << 0 << QStringLiteral("999") << false << 0;
    QTest::newRow("8, right password") << 4 << 4 << QStringLiteral("123") << true << -1;
    // A wrong password leaves 7.7 with 0 but 8 still with -1, so only the tray state tells the 8
    // rows apart.
    QTest::newRow("8, wrong password") << 4 << 4 << QStringLiteral("999") << false << -1;
    // Each platform finds no infobase of its own in the other's folder.
    QTest::newRow("8 on a 7.7 infobase") << 4 << 0 << QStringLiteral("123") << false << -1;
    QTest::newRow("7.7 on an 8 infobase") << 0 << 4 << QStringLiteral("123") << false << 0;
}

void StartUpTest::connectionOnTheInfobaseStandIn()
{
    QFETCH(int, configuration);
    QFETCH(int, infobase);
    QFETCH(QString, password);
    QFETCH(bool, connected);
    QFETCH(int, connectResult);
    ShellWorld w;
    w.configure(configuration);
    w.set(QStringLiteral("pas"), password);
    onec::Infobase::create(w.env.root() + QStringLiteral("/base"), onec::configurationForSetting(infobase))
        .addUser(QStringLiteral("kassir"), QStringLiteral("123"));
    onec::resetBehaviour();
    onec::registerServers(); // in place of the fakes
    onec::clearCallLog();
    auto form = w.makeForm();
    form->StartTimer();
    QCOMPARE(trayState(form.get()).present, connected);
    QCOMPARE(form->ConnectResult, connectResult);
    // The calls in their documented order; a refused Connect raises, so
    // "visible" is never set.
    const QStringList names = onec::callNames();
    // For 7.7 only the first two names are compared.
    if (configuration == 0)
        QCOMPARE(names.mid(0, 2), (QStringList{QStringLiteral("RMTrade"), QStringLiteral("Initialize")}));
    else if (connected)
        QCOMPARE(names.mid(0, 2), (QStringList{QStringLiteral("Connect"), QStringLiteral("visible")}));
    else
        QCOMPARE(names, QStringList{QStringLiteral("Connect")});
}

void StartUpTest::intoTheTray()
{
    ShellWorld w;
    w.configure(0);
    auto form = w.makeForm();
    form->StartTimer();
    QVERIFY(!form->isVisible());
    const TrayState tray = trayState(form.get());
    QVERIFY(tray.present);
    // IconSuffix is appended to the icon name shown in the tray.
    QCOMPARE(tray.icon, QStringLiteral("ZICON") + form->IconSuffix);
    QCOMPARE(tray.tip, QStringLiteral("Velmo Server 1C"));
    QCOMPARE(form->status(), QString());
    QVERIFY(form->schedulerOn());
    QCOMPARE(form->stopItemCaption(), QStringLiteral("Остановить"));
    QVERIFY(form->stopItemEnabled());
    QVERIFY(form->IdUDPClient1.active());
    QVERIFY(form->IdUDPClient1.broadcastEnabled());
    // The count is reset when start-up ends, and with no /start switch no wait took place.
    QCOMPARE(form->UploadTicks, 0);
    QVERIFY(w.env.sleeps().isEmpty());
}

namespace {

// One configured register whose workstation holds one sale line not yet
// uploaded; the workstation folder.
QString oneRegisterWithASale(ShellWorld &w)
{
    // One register, whose folder is given under "Адрес0".
    w.set(QStringLiteral("KKMcount"), 1);
    const QString station = w.env.makeFolder(QStringLiteral("kassa"));
    station::createFolder(station);
    station::addSales(station, {station::SaleLine{QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QStringLiteral("00001"),
                                                  QStringLiteral("101")}});
    w.set(QStringLiteral("Адрес0"), station);
    return station;
}

} // namespace

void StartUpTest::configurationWithoutUpload()
{
    ShellWorld w;
    // Setting 2 connects through 7.7 but skips the upload, so the sale line keeps vygruzhen at 0.
    w.configure(2);
    const QString station = oneRegisterWithASale(w);
    auto form = w.makeForm();
    form->StartTimer();
    QCOMPARE(w.oneC.created77, 1); // connects through 7.7
    QCOMPARE(w.oneC.calls.size(), 2); // RMTrade, Initialize; the upload does nothing
    QCOMPARE(station::sales(station).value(0).vygruzhen, 0);
    QVERIFY(trayState(form.get()).present);
    QVERIFY(!form->isVisible());
}

void StartUpTest::failingFirstUploadStillEndsInTheTray()
{
    // The fake 7.7 server knows no CreateObject, so the first upload of a
    // register with sale lines fails.
    ShellWorld w;
    w.configure(0);
    oneRegisterWithASale(w);
    auto form = w.makeForm();
    form->StartTimer();
    // The failing upload shows one error box naming CreateObject, and start-up still finishes as
    // in intoTheTray.
    QCOMPARE(errorbox::shown().size(), 1);
    QVERIFY(errorbox::shown().first().contains(QStringLiteral("CreateObject")));
    const TrayState tray = trayState(form.get());
    QVERIFY(tray.present);
    QCOMPARE(tray.icon, QStringLiteral("ZICON") + form->IconSuffix);
    QCOMPARE(tray.tip, QStringLiteral("Velmo Server 1C"));
    QVERIFY(form->schedulerOn());
    QVERIFY(form->stopItemEnabled());
    QVERIFY(!form->isVisible());
}

void StartUpTest::missingWorkFolder()
{
    ShellWorld w;
    w.configure(0);
    // The trailing slash matters, since WorkDir is compared with this exact string.
    const QString nowhere = w.env.root() + QStringLiteral("/nowhere/");
    w.set(QStringLiteral("Mesto"), nowhere);
    w.set(QStringLiteral("log"), 1);
    auto form = w.makeForm();
    // One error box at creation, then start-up goes on into the tray, and the
    // scheduler's ticks do not raise the box again.
    QCOMPARE(errorbox::shown().size(), 1);
    QVERIFY(errorbox::shown().first().contains(QStringLiteral("nowhere")));
    QCOMPARE(form->WorkDir, nowhere);
    form->StartTimer();
    QVERIFY(trayState(form.get()).present);
    // Three direct ticks from a count of 0 leave it at 3, and the error box count stays at one.
    for (int i = 0; i < 3; ++i)
        form->Timer1Timer();
    QCOMPARE(form->UploadTicks, 3);
    QCOMPARE(errorbox::shown().size(), 1);
    QVERIFY(!QDir(nowhere).exists());
}

void StartUpTest::settingsThatAreNoNumbers()
{
    ShellWorld w;
    w.configure(0);
    w.set(QStringLiteral("1С"), QStringLiteral("восемь"));
    w.set(QStringLiteral("KKMcount"), QStringLiteral("много"));
    w.set(QStringLiteral("log"), QStringLiteral("да"));
    auto form = w.makeForm();
    form->StartTimer();
    // Each reads its default: 7.7 trade, no registers, no log.
    QCOMPARE(w.oneC.created77, 1);
    QVERIFY(trayState(form.get()).present);
    QVERIFY(!QFile::exists(w.work + QStringLiteral("dravenso.log")));
    QVERIFY(errorbox::shown().isEmpty());
}

void StartUpTest::settingsFileThatIsNoText_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("dialog cancelled") << false;
    QTest::newRow("dialog accepted") << true;
}

void StartUpTest::settingsFileThatIsNoText()
{
    QFETCH(bool, accept);
    ShellWorld w;
    QByteArray garbage;
    // 512 bytes from a fixed formula, so the file is no readable text and can be compared byte for
    // byte after a cancel.
    for (int i = 0; i < 512; ++i)
        garbage.append(char((i * 73 + 11) % 256));
    {
        QFile f(w.env.settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    const QString base = w.env.root() + QStringLiteral("/base");
    // Captures by reference; accept decides whether the dialog counts as accepted.
    w.dialog = [&](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("1Cdb"))->setText(base);
        d.findChild<QLineEdit *>(QStringLiteral("Mesto"))->setText(w.work);
        return accept;
    };
    auto form = w.makeForm();
    QSignalSpy closed(form.get(), &TForm1::formClosed);
    form->StartTimer();
    // Nothing readable: the unconfigured path and the dialog.
    QCOMPARE(w.timeline.mid(0, 11), unconfiguredTexts());
    QCOMPARE(w.dialogsShown, 1);
    if (!accept) {
        QCOMPARE(closed.count(), 1);
        QFile f(w.env.settingsFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The unreadable file must be left byte for byte as it was.
        QCOMPARE(f.readAll(), garbage); // cancel stores nothing
    } else {
        QVERIFY(trayState(form.get()).present);
        QCOMPARE(w.reg.readString(QStringLiteral("Server"), QStringLiteral("1Cdb"), QString()), base);
        // What could not be read is kept beside the new file.
        const QStringList kept = QDir(QFileInfo(w.env.settingsFile()).absolutePath())
                                     .entryList({QStringLiteral("Velmo.conf.invalid-*")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
    }
}

void StartUpTest::logOfAStartThatFails()
{
    ShellWorld w;
    w.configure(0);
    w.set(QStringLiteral("log"), 1);
    w.oneC.initializeResult = false;
    // A fixed time, so the whole log text can be compared.
    w.env.setNow(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)));
    auto form = w.makeForm();
    form->StartTimer();
    // A failed start writes only the load line and the closing line, each ending in CR LF.
    QCOMPARE(w.logText(), QStringLiteral("05.03.2024 09:07:03  Загрузка сервера 1С\r\n"
                                         "05.03.2024 09:07:03  Завершение работы сервера 1С\r\n"));
}

QTEST_MAIN(StartUpTest)

#include "tst_startup.moc"
