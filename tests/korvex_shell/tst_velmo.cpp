/*
 * Tests the velmo settings dialogs by replacing their modal loop with a handler, installed in
 * init, that counts each dialog shown and passes it to m_answer. Each test sets m_answer to read
 * or edit named child widgets and to return accept or cancel, then checks the stored values
 * through RegIni in the Server or Quentor section, or the raw bytes of velmo.ini. realDialog
 * instead clears the handler and drives the real modal window from a polling timer. init and
 * cleanup create and drop a TestEnvironment around each test and undo the handler and build label
 * it set.
 */
#include "CodePage.h"
#include "IniFile.h"
#include "MakerLibraries.h"
#include "RegIni.h"
#include "SettingsDialog.h"
#include "TestSupport.h"
#include "VelmoLibrary.h"
#include "Workstation.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {

// Section names used with RegIni: the server dialog writes into Server, and terminalSettings shows
// the terminal dialog writing into Quentor.
const QString kServer = QStringLiteral("Server");
const QString kQuentor = QStringLiteral("Quentor");

// The shown value of a dialog field, whatever its kind.
QString shown(QDialog &d, const QString &name)
{
    // Widget kinds are tried in this order and the first match wins. A combo reports its item
    // data, not its text. A name with no widget returns a marker string instead of failing, so a
    // QCOMPARE on the result prints the missing name.
    if (auto *e = d.findChild<QLineEdit *>(name))
        return e->text();
    if (auto *c = d.findChild<QCheckBox *>(name))
        return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto *c = d.findChild<QComboBox *>(name))
        return QString::number(c->currentData().toInt());
    if (auto *s = d.findChild<QSpinBox *>(name))
        return QString::number(s->value());
    return QStringLiteral("<no field %1>").arg(name);
}

// Mirrors shown: a check box is checked only by exactly "1", and a combo item is chosen by its
// data through findData. A value with no matching item gives index -1, which clears the selection.
// QFAIL only returns from edit, so the calling lambda goes on after the failure is recorded.
void edit(QDialog &d, const QString &name, const QString &value)
{
    if (auto *e = d.findChild<QLineEdit *>(name))
        e->setText(value);
    else if (auto *c = d.findChild<QCheckBox *>(name))
        c->setChecked(value == QLatin1String("1"));
    else if (auto *c = d.findChild<QComboBox *>(name))
        c->setCurrentIndex(c->findData(value.toInt()));
    else if (auto *s = d.findChild<QSpinBox *>(name))
        s->setValue(value.toInt());
    else
        QFAIL(qPrintable(QStringLiteral("no field %1").arg(name)));
}

void setCell(QDialog &d, int row, int column, const QString &text)
{
    // item() gives null for a cell never filled, so the dialog must already have created an item
    // at that row and column.
    auto *table = d.findChild<QTableWidget *>(QStringLiteral("devices"));
    table->item(row, column)->setText(text);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    // stationSettings pairs this with QFile::exists to tell the two apart.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the action on the modal window once it is up, from inside its loop.
void whenModal(std::function<void(QWidget *)> action)
{
    // The timer has no parent and polls every 10 ms. ShowServerSettings blocks in its own modal
    // loop, so the action can only run from a timer event delivered inside that loop.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget *modal = QApplication::activeModalWidget();
        // Until the dialog opens there is no modal widget, so the tick does nothing and the timer
        // keeps polling.
        if (!modal)
            return;
        // Stopping first keeps a later tick, which could arrive while the action clicks and the
        // events spin, from running the action twice. deleteLater frees the timer once control is
        // back in the event loop.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

} // namespace

// Test slots run in declaration order. Each *_data slot supplies rows to the test slot of the same
// name, and init and cleanup wrap every row.
class VelmoTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void serverDefaults_data();
    void serverDefaults();
    void passwordsAreHidden();
    void serverEdits_data();
    void serverEdits();
    void untouchedAbsentValuesStayAbsent();
    void registers();
    void cancelStoresNothing();
    void valueOutsideTheList();
    void realDialog_data();
    void realDialog();
    void terminalSettings();
    void buildLabel_data();
    void buildLabel();
    void stationSettings_data();
    void stationSettings();
    void panelAbout();

private:
    // Owned per test: created in init and destroyed in cleanup.
    std::unique_ptr<TestEnvironment> m_env;
    // Decides the dialog's outcome: true acts as accept, false as cancel.
    std::function<bool(QDialog &)> m_answer;
    // Counts the dialogs passed to the handler, so a test can check a dialog opened exactly once.
    int m_shown = 0;
};

void VelmoTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_shown = 0;
    // By default every dialog is accepted unchanged, which untouchedAbsentValuesStayAbsent relies
    // on.
    m_answer = [](QDialog &) { return true; };
    velmo::setDialogHandler([this](QDialog &d) {
        ++m_shown;
        return m_answer(d);
    });
}

void VelmoTest::cleanup()
{
    // The handler captures this, so it is cleared before the test object can go away. Clearing it
    // also keeps a later test from inheriting the previous answer.
    velmo::setDialogHandler({});
    velmo::resetBuildLabel();
    m_env.reset();
}

void VelmoTest::serverDefaults_data()
{
    // Each row pairs a field name with the value the server dialog shows when nothing is stored.
    // For example, "Mesto" shows the application folder with a trailing slash.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("1С") << QStringLiteral("1С") << QStringLiteral("0");
    QTest::newRow("1Cdb") << QStringLiteral("1Cdb") << QString();
    QTest::newRow("login") << QStringLiteral("login") << QStringLiteral("velmo");
    QTest::newRow("pas") << QStringLiteral("pas") << QString();
    QTest::newRow("Mesto") << QStringLiteral("Mesto") << QCoreApplication::applicationDirPath() + QLatin1Char('/');
    QTest::newRow("Приоритет") << QStringLiteral("Приоритет") << QStringLiteral("1");
    QTest::newRow("АвтоФайл") << QStringLiteral("АвтоФайл") << QStringLiteral("0");
    QTest::newRow("log") << QStringLiteral("log") << QStringLiteral("0");
    QTest::newRow("Скидка") << QStringLiteral("Скидка") << QStringLiteral("1");
    QTest::newRow("Валюта") << QStringLiteral("Валюта") << QStringLiteral("810");
    QTest::newRow("KKMcount") << QStringLiteral("KKMcount") << QStringLiteral("0");
    QTest::newRow("database password") << kDbPasswordValue << kDefaultDbPassword;
}

void VelmoTest::serverDefaults()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QString seen;
    // Records the value and cancels, so ShowServerSettings returns false. m_shown being 1 confirms
    // exactly one dialog was passed to the handler.
    m_answer = [&](QDialog &d) {
        seen = shown(d, name);
        return false;
    };
    QVERIFY(!ShowServerSettings());
    QCOMPARE(m_shown, 1);
    QCOMPARE(seen, value);
}

void VelmoTest::passwordsAreHidden()
{
    // A stored password gives the field text, so only the echo mode hides it. Both password fields
    // must be Password and login Normal.
    RegIni().writeString(kServer, kDbPasswordValue, QStringLiteral("s3cret"));
    QList<QLineEdit::EchoMode> modes;
    m_answer = [&](QDialog &d) {
        modes << d.findChild<QLineEdit *>(QStringLiteral("pas"))->echoMode()
              << d.findChild<QLineEdit *>(kDbPasswordValue)->echoMode()
              << d.findChild<QLineEdit *>(QStringLiteral("login"))->echoMode();
        return false;
    };
    ShowServerSettings();
    QCOMPARE(modes, (QList<QLineEdit::EchoMode>{QLineEdit::Password, QLineEdit::Password, QLineEdit::Normal}));
}

void VelmoTest::serverEdits_data()
{
    // Each row edits one field and expects that exact string to be stored. "empty user" checks
    // that an empty text is written as a present, empty value. The two "Приоритет" rows pick combo
    // items by their data, 2 and 3.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("configuration") << QStringLiteral("1С") << QStringLiteral("4");
    QTest::newRow("infobase") << QStringLiteral("1Cdb") << QStringLiteral("D:\\1C\\Торговля");
    QTest::newRow("user") << QStringLiteral("login") << QStringLiteral("Кассир");
    QTest::newRow("empty user") << QStringLiteral("login") << QString();
    QTest::newRow("password") << QStringLiteral("pas") << QStringLiteral("p@ss");
    QTest::newRow("work folder") << QStringLiteral("Mesto") << QStringLiteral("/srv/velmo/");
    QTest::newRow("priority") << QStringLiteral("Приоритет") << QStringLiteral("2");
    QTest::newRow("no timed upload") << QStringLiteral("Приоритет") << QStringLiteral("3");
    QTest::newRow("auto file") << QStringLiteral("АвтоФайл") << QStringLiteral("1");
    QTest::newRow("log") << QStringLiteral("log") << QStringLiteral("1");
    QTest::newRow("discount off") << QStringLiteral("Скидка") << QStringLiteral("0");
    QTest::newRow("currency") << QStringLiteral("Валюта") << QStringLiteral("978");
    QTest::newRow("database password") << kDbPasswordValue << QStringLiteral("другой");
}

void VelmoTest::serverEdits()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    // Edits one field and accepts. The "<missing>" default separates an absent value from an empty
    // one, and valueExists checks presence directly.
    m_answer = [&](QDialog &d) {
        edit(d, name, value);
        return true;
    };
    QVERIFY(ShowServerSettings());
    RegIni reg;
    QVERIFY(reg.valueExists(kServer, name));
    QCOMPARE(reg.readString(kServer, name, QStringLiteral("<missing>")), value);
}

void VelmoTest::untouchedAbsentValuesStayAbsent()
{
    RegIni reg;
    reg.writeString(kServer, QStringLiteral("1Cdb"), QStringLiteral("/base"));
    reg.writeString(kServer, QStringLiteral("login"), QStringLiteral("velmo")); // there, equal to the default
    // Accepted with no edits. Only the two names already present remain afterwards, so accepting
    // writes no defaults for absent values, and login is kept even though it equals its default.
    QVERIFY(ShowServerSettings());
    // An absent "Mesto" still follows the program's folder, an absent
    // priority still reads 1.
    QCOMPARE(reg.valueNames(kServer), (QStringList{QStringLiteral("1Cdb"), QStringLiteral("login")}));
}

void VelmoTest::registers()
{
    RegIni reg;
    reg.writeString(kServer, QStringLiteral("Mesto"), QStringLiteral("/srv/work/"));
    reg.writeString(kServer, QStringLiteral("Склад1"), QStringLiteral("00005"));
    QStringList headers;
    // Setting KKMcount to 2 must resize the devices table to two rows before cells are edited.
    // Otherwise the lambda cancels and the later checks fail.
    m_answer = [&](QDialog &d) {
        auto *table = d.findChild<QTableWidget *>(QStringLiteral("devices"));
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        edit(d, QStringLiteral("KKMcount"), QStringLiteral("2"));
        if (table->rowCount() != 2)
            return false;
        setCell(d, 0, 1, QStringLiteral("KASSA1"));
        setCell(d, 1, 2, QStringLiteral("\\\\KASSA2\\velmo\\"));
        setCell(d, 1, 4, QString()); // Фирма1 emptied on purpose
        return true;
    };
    QVERIFY(ShowServerSettings());
    QCOMPARE(headers.size(), 5);
    // A stored name is a prefix per column plus the row index. Row 0, column 1 becomes "Имя0"; row
    // 1, column 2 becomes "Адрес1"; row 1, column 4 becomes "Фирма1".
    QCOMPARE(reg.readInteger(kServer, QStringLiteral("KKMcount"), 0), 2);
    QCOMPARE(reg.readString(kServer, QStringLiteral("Имя0"), {}), QStringLiteral("KASSA1"));
    QCOMPARE(reg.readString(kServer, QStringLiteral("Адрес1"), {}), QStringLiteral("\\\\KASSA2\\velmo\\"));
    // "Склад1" was stored before and its cell was not edited, so it keeps "00005".
    QCOMPARE(reg.readString(kServer, QStringLiteral("Склад1"), {}), QStringLiteral("00005"));
    // The emptied cell is stored as a present empty string. Were it absent, the read would return
    // the "00001" default.
    QVERIFY(reg.valueExists(kServer, QStringLiteral("Фирма1")));
    QCOMPARE(reg.readString(kServer, QStringLiteral("Фирма1"), QStringLiteral("00001")), QString());
    // Cells never edited are not written, even in rows that now exist.
    for (const QString &untouched : {QStringLiteral("Касса0"), QStringLiteral("Адрес0"), QStringLiteral("Склад0"),
                                     QStringLiteral("Имя1")})
        QVERIFY2(!reg.valueExists(kServer, untouched), qPrintable(untouched));

    // Shown again: the defaults the server reads, the work folder for a
    // register's folder.
    QStringList row0;
    m_answer = [&](QDialog &d) {
        auto *table = d.findChild<QTableWidget *>(QStringLiteral("devices"));
        for (int c = 0; c < table->columnCount(); ++c)
            row0 << table->item(0, c)->text();
        return false;
    };
    ShowServerSettings();
    // Row 0 shows "00001" in columns 0, 3 and 4, the stored "KASSA1" in column 1, and "/srv/work/"
    // in column 2 because "Адрес0" is absent.
    QCOMPARE(row0, (QStringList{QStringLiteral("00001"), QStringLiteral("KASSA1"), QStringLiteral("/srv/work/"),
                                QStringLiteral("00001"), QStringLiteral("00001")}));
}

void VelmoTest::cancelStoresNothing()
{
    RegIni reg;
    reg.writeString(kServer, QStringLiteral("1Cdb"), QStringLiteral("/base"));
    // Comparing raw file bytes means any write at all, even of unchanged values, fails the test.
    const QByteArray before = fileBytes(reg.fileName());
    m_answer = [](QDialog &d) {
        edit(d, QStringLiteral("1Cdb"), QStringLiteral("/other"));
        edit(d, QStringLiteral("log"), QStringLiteral("1"));
        edit(d, QStringLiteral("KKMcount"), QStringLiteral("3"));
        return false;
    };
    QVERIFY(!ShowServerSettings());
    QCOMPARE(fileBytes(reg.fileName()), before);
}

void VelmoTest::valueOutsideTheList()
{
    RegIni reg;
    reg.writeString(kServer, QStringLiteral("Приоритет"), QStringLiteral("7"));
    // The test treats 7 and 9 as values outside the combo lists. The combo text must still show 7,
    // and accepting without edits must keep both stored strings as they were.
    reg.writeString(kServer, QStringLiteral("1С"), QStringLiteral("9"));
    QString priority;
    m_answer = [&](QDialog &d) {
        priority = d.findChild<QComboBox *>(QStringLiteral("Приоритет"))->currentText();
        return true;
    };
    QVERIFY(ShowServerSettings());
    QVERIFY(priority.contains(QStringLiteral("7")));
    QCOMPARE(reg.readString(kServer, QStringLiteral("Приоритет"), {}), QStringLiteral("7"));
    QCOMPARE(reg.readString(kServer, QStringLiteral("1С"), {}), QStringLiteral("9"));
}

void VelmoTest::realDialog_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK clicked") << true;
    QTest::newRow("Cancel clicked") << false;
}

void VelmoTest::realDialog()
{
    QFETCH(bool, ok);
    velmo::setDialogHandler({}); // the real modal loop
    bool driven = false;
    // Types into the base field with real key events and sets the count to 1. driven is set before
    // the click because the click closes the dialog and ShowServerSettings returns.
    whenModal([&](QWidget *modal) {
        auto *base = modal->findChild<QLineEdit *>(QStringLiteral("1Cdb"));
        QTest::keyClicks(base, QStringLiteral("/srv/1c/base"));
        auto *count = modal->findChild<QSpinBox *>(QStringLiteral("KKMcount"));
        count->setValue(1);
        auto *button = modal->findChild<QPushButton *>(ok ? QStringLiteral("ok") : QStringLiteral("cancel"));
        driven = true;
        QTest::mouseClick(button, Qt::LeftButton);
    });
    // The return value follows the button. After a cancel, the base field stays absent and
    // KKMcount reads its default 0.
    QCOMPARE(ShowServerSettings(), ok);
    QVERIFY(driven);
    RegIni reg;
    QCOMPARE(reg.readString(kServer, QStringLiteral("1Cdb"), QStringLiteral("<missing>")),
             ok ? QStringLiteral("/srv/1c/base") : QStringLiteral("<missing>"));
    QCOMPARE(reg.readInteger(kServer, QStringLiteral("KKMcount"), 0), ok ? 1 : 0);
}

void VelmoTest::terminalSettings()
{
    RegIni reg;
    reg.writeString(kServer, QStringLiteral("log"), QStringLiteral("1")); // the other section is not touched
    QStringList seen;
    QStringList row0;
    m_answer = [&](QDialog &d) {
        // Reads the shown values of log, the configuration field, login and the database password
        // before editing, then sets the count to 1 so that row 0 exists.
        seen << shown(d, QStringLiteral("log")) << shown(d, QStringLiteral("1С")) << shown(d, QStringLiteral("login"))
             << shown(d, kDbPasswordValue);
        edit(d, QStringLiteral("1С"), QStringLiteral("1"));
        edit(d, QStringLiteral("log"), QStringLiteral("0"));
        edit(d, QStringLiteral("KKMcount"), QStringLiteral("1"));
        auto *table = d.findChild<QTableWidget *>(QStringLiteral("devices"));
        for (int c = 0; c < table->columnCount(); ++c)
            row0 << table->item(0, c)->text();
        setCell(d, 0, 0, QStringLiteral("T1"));
        setCell(d, 0, 1, QStringLiteral("01"));
        setCell(d, 0, 2, QStringLiteral("\\\\KASSA1\\velmo"));
        setCell(d, 0, 5, QStringLiteral("Петров"));
        return true;
    };
    ShowTerminalSettings();
    QCOMPARE(seen, (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("velmo"), kDefaultDbPassword}));
    // The terminal table has six columns.
    QCOMPARE(row0, QStringList(6, QString())); // every terminal value defaults to empty
    QCOMPARE(reg.readInteger(kQuentor, QStringLiteral("1С"), 0), 1);
    // The default of true makes this check prove that false was actually stored.
    QCOMPARE(reg.readBool(kQuentor, QStringLiteral("log"), true), false);
    // Edited columns 0, 1, 2 and 5 are stored as "Имя0", "Склад0", "Папка0" and "User0". Columns 3
    // and 4 were not edited, and "ККМ0" is checked to be absent.
    QCOMPARE(reg.readString(kQuentor, QStringLiteral("Имя0"), {}), QStringLiteral("T1"));
    QCOMPARE(reg.readString(kQuentor, QStringLiteral("Склад0"), {}), QStringLiteral("01"));
    QCOMPARE(reg.readString(kQuentor, QStringLiteral("Папка0"), {}), QStringLiteral("\\\\KASSA1\\velmo"));
    QCOMPARE(reg.readString(kQuentor, QStringLiteral("User0"), {}), QStringLiteral("Петров"));
    QVERIFY(!reg.valueExists(kQuentor, QStringLiteral("ККМ0")));
    // Writes go only to Quentor, so the Server value stays as written.
    QCOMPARE(reg.readString(kServer, QStringLiteral("log"), {}), QStringLiteral("1"));
}

void VelmoTest::buildLabel_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("badge");
    QTest::newRow("texts") << QStringLiteral("0.9.1") << QStringLiteral("Демо");
    QTest::newRow("no badge") << QStringLiteral("2.0") << QString();
    QTest::newRow("no texts") << QString() << QString();
}

// ReadBuildLabel fills record.words with pointers. Word 0 points to the version text and word 5 to
// the badge, both as null-terminated cp1251, and an empty text gives zero. Words 1 to 4 stay zero.
void VelmoTest::buildLabel()
{
    QFETCH(QString, version);
    QFETCH(QString, badge);
    velmo::setBuildLabel(version, badge);
    BuildLabelRecord record {};
    ReadBuildLabel(&record, "/opt/velmo/korvex", "Velmo Server", "Velmo\\Server");
    // A nonzero word is read as the address of a null-terminated cp1251 string. Zero becomes
    // "<zero>" so it compares apart from an empty string.
    auto text = [](std::uintptr_t word) {
        return word ? cp1251::decode(QByteArray(reinterpret_cast<const char *>(word))) : QStringLiteral("<zero>");
    };
    QCOMPARE(text(record.words[0]), version.isEmpty() ? QStringLiteral("<zero>") : version);
    QCOMPARE(text(record.words[5]), badge.isEmpty() ? QStringLiteral("<zero>") : badge);
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(record.words[i], std::uintptr_t(0));
}

void VelmoTest::stationSettings_data()
{
    QTest::addColumn<QByteArray>("ini"); // empty: no velmo.ini
    QTest::addColumn<int>("port");       // 0: not edited
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QByteArray>("after");
    // The file is cp1251 with CRLF line ends. "port edited" expects only the Port line to change,
    // with the other key and the line order kept byte for byte.
    const QByteArray withPort = cp1251::encode(QStringLiteral("[Параметры]\r\nPort=1234\r\nКасса=1\r\n"));
    QTest::newRow("port edited") << withPort << 5555 << true
                                 << cp1251::encode(QStringLiteral("[Параметры]\r\nPort=5555\r\nКасса=1\r\n"));
    QTest::newRow("cancelled") << withPort << 5555 << false << withPort;
    // Accepting with no file and no edit must not create velmo.ini.
    QTest::newRow("no file, nothing edited") << QByteArray() << 0 << true << QByteArray();
}

void VelmoTest::stationSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, port);
    QFETCH(bool, accept);
    QFETCH(QByteArray, after);
    const QString share = QStringLiteral("\\\\KASSA1\\velmo\\");
    // velmo.ini is written in the folder TestEnvironment makes for unc/KASSA1/velmo. The checks
    // below expect EditStationSettings, given the share path, to read and write that same file.
    const QString folder = m_env->makeFolder(QStringLiteral("unc/KASSA1/velmo"));
    if (!ini.isEmpty()) {
        QFile f(folder + QStringLiteral("/velmo.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    // The model label is filled from this RegIni value in "Параметры".
    RegIni().writeString(QStringLiteral("Параметры"), QStringLiteral("Модель"), QStringLiteral("Штрих-М"));
    QString model;
    int shownPort = 0;
    m_answer = [&](QDialog &d) {
        model = d.findChild<QLabel *>(QStringLiteral("Модель"))->text();
        shownPort = d.findChild<QSpinBox *>(QStringLiteral("Port"))->value();
        if (port)
            d.findChild<QSpinBox *>(QStringLiteral("Port"))->setValue(port);
        return accept;
    };
    EditStationSettings(cp1251::encode(share).constData());
    QCOMPARE(model, QStringLiteral("Штрих-М"));
    // The port comes from the file, 1234, or else the dialog's default shown with no file.
    QCOMPARE(shownPort, ini.isEmpty() ? 80080 : 1234);
    // Absent file and empty expected bytes go together, which fileBytes alone cannot tell apart.
    QCOMPARE(QFile::exists(folder + QStringLiteral("/velmo.ini")), !after.isEmpty());
    QCOMPARE(fileBytes(folder + QStringLiteral("/velmo.ini")), after);
}

void VelmoTest::panelAbout()
{
    velmo::setBuildLabel(QStringLiteral("3.1"), QString());
    QString version;
    m_answer = [&](QDialog &d) {
        // The version label ends with "версия " followed by the version given to setBuildLabel.
        version = d.findChild<QLabel *>(QStringLiteral("version"))->text();
        return true;
    };
    ShowPanelAbout();
    QCOMPARE(m_shown, 1);
    QVERIFY(version.endsWith(QStringLiteral("версия 3.1")));
}

// QTEST_MAIN creates the QApplication the widgets need. The moc include is required because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(VelmoTest)

#include "tst_velmo.moc"
