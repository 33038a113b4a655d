/*
 * Tests the settings readers ServerSettings, TerminalSettings, PanelSettings and
 * StationProgramSettings against values in a RegIni store. Each row carries a Read, a function
 * that builds one reader over the store and turns one accessor's result into text, so bool, int
 * and text results share one column. Every slot creates its own TestEnvironment before it
 * constructs any RegIni. readAfresh shows that the readers keep no copy: a value written through
 * another RegIni shows on the next accessor call.
 */
#include "RegIni.h"
#include "SettingsSections.h"
#include "TestSupport.h"
#include "WorkstationFiles.h"

#include <QtTest>
#include <functional>

using namespace settings;

// One value as a reader gives it, as text, so one table holds every kind.
using Read = std::function<QString(const RegIni &)>;
// Registers Read as a metatype so it can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(Read)

namespace {

// The overload is picked by the accessor's result type, bool, int or QString, and booleans become
// the words true and false.
QString text(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
QString text(int n) { return QString::number(n); }
QString text(const QString &s) { return s; }

template <typename Reader, typename F>
Read read(F f)
{
    // Reader is constructed from the store at every call, and the row's generic lambda receives it
    // by value and returns one accessor's result.
    return [f](const RegIni &reg) { return text(f(Reader(reg))); };
}

} // namespace

class TestSettingsSections : public QObject {
    Q_OBJECT
private slots:
    void defaults_data();
    void defaults();
    void storedValues_data();
    void storedValues();
    void configuration_data();
    void configuration();
    void readAfresh();
};

// The two servers' sections share names with different defaults: each
// reader must keep its own.
void TestSettingsSections::defaults_data()
{
    QTest::addColumn<Read>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Server login") << read<ServerSettings>([](auto s) { return s.login(); }) << "velmo";
    // workFolder and folder return the fallback they are passed when nothing is stored under their
    // name.
    QTest::newRow("Server Mesto") << read<ServerSettings>([](auto s) { return s.workFolder("/prog/"); }) << "/prog/";
    QTest::newRow("Server Приоритет") << read<ServerSettings>([](auto s) { return s.priority(); }) << "1";
    QTest::newRow("Server log") << read<ServerSettings>([](auto s) { return s.log(); }) << "false";
    QTest::newRow("Server Скидка") << read<ServerSettings>([](auto s) { return s.discount(); }) << "true";
    QTest::newRow("Server Валюта") << read<ServerSettings>([](auto s) { return s.currency(); }) << "810";
    QTest::newRow("Server KKMcount") << read<ServerSettings>([](auto s) { return s.count(); }) << "0";
    // Indexed accessors take the register number. With nothing stored, a register's code,
    // warehouse and firm default to 00001, while its choice is empty.
    QTest::newRow("Server Касса code") << read<ServerSettings>([](auto s) { return s.registerCode(2); }) << "00001";
    QTest::newRow("Server Касса choice") << read<ServerSettings>([](auto s) { return s.registerChoice(2); }) << "";
    QTest::newRow("Server Склад") << read<ServerSettings>([](auto s) { return s.warehouse(2); }) << "00001";
    QTest::newRow("Server Фирма") << read<ServerSettings>([](auto s) { return s.firm(2); }) << "00001";
    QTest::newRow("Server Адрес") << read<ServerSettings>([](auto s) { return s.folder(2, "/work/"); }) << "/work/";
    QTest::newRow("Server DbPassword") << read<ServerSettings>([](auto s) { return s.dbPassword(); }) << "463571RMEA";
    // The terminal reader shares names such as login, log, Склад and Фирма with the server reader
    // but keeps its own defaults: log is true, and warehouse and firm are empty.
    QTest::newRow("Quentor login") << read<TerminalSettings>([](auto s) { return s.login(); }) << "velmo";
    QTest::newRow("Quentor log") << read<TerminalSettings>([](auto s) { return s.log(); }) << "true";
    QTest::newRow("Quentor Склад") << read<TerminalSettings>([](auto s) { return s.warehouse(2); }) << "";
    QTest::newRow("Quentor Фирма") << read<TerminalSettings>([](auto s) { return s.firm(2); }) << "";
    QTest::newRow("Quentor DbPassword") << read<TerminalSettings>([](auto s) { return s.dbPassword(); }) << "463571RMEA";
    QTest::newRow("Lumidar Port") << read<PanelSettings>([](auto s) { return s.port(); }) << "80080";
    QTest::newRow("Lumidar Width") << read<PanelSettings>([](auto s) { return s.width(); }) << "710";
    QTest::newRow("Lumidar Height") << read<PanelSettings>([](auto s) { return s.height(); }) << "480";
    QTest::newRow("Lumidar TreeWidth") << read<PanelSettings>([](auto s) { return s.treeWidth(); }) << "178";
    QTest::newRow("Lumidar АвтоПоискКомп") << read<PanelSettings>([](auto s) { return s.autoScan(); }) << "true";
    QTest::newRow("Lumidar UpdateTime") << read<PanelSettings>([](auto s) { return s.updateTime(); }) << "2";
    QTest::newRow("Lumidar TimeOut") << read<PanelSettings>([](auto s) { return s.timeOut(); }) << "10";
    QTest::newRow("Lumidar ListKompEdit") << read<PanelSettings>([](auto s) { return s.listEditable(); }) << "true";
    QTest::newRow("Параметры Модель") << read<StationProgramSettings>([](auto s) { return s.model(); })
                                      << "Аппарат не определён";
    QTest::newRow("АРМ ИмпортПуть") << read<StationProgramSettings>([](auto s) { return s.importPath("/prog/"); })
                                    << "/prog/";
}

void TestSettingsSections::defaults()
{
    QFETCH(Read, value);
    QFETCH(QString, expected);
    TestEnvironment env;
    // The reader is built over a new RegIni made after the environment above exists.
    QCOMPARE(value(RegIni()), expected);
}

// Each accessor reads its own value under the name as stored: the index in
// plain decimal, the section it belongs to.
void TestSettingsSections::storedValues_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Read>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Server 1Cdb") << "Server" << "1Cdb" << "C:\\Base" << read<ServerSettings>([](auto s) { return s.infobase(); }) << "C:\\Base";
    QTest::newRow("Server pas") << "Server" << "pas" << "x" << read<ServerSettings>([](auto s) { return s.password(); }) << "x";
    // A stored 1 reads as true through a boolean accessor.
    QTest::newRow("Server АвтоФайл") << "Server" << "АвтоФайл" << "1" << read<ServerSettings>([](auto s) { return s.autoFile(); }) << "true";
    // The index follows the name in plain decimal, so register 10 is read under Касса10.
    QTest::newRow("Server Касса10") << "Server" << "Касса10" << "00007" << read<ServerSettings>([](auto s) { return s.registerChoice(10); }) << "00007";
    QTest::newRow("Server Имя1") << "Server" << "Имя1" << "KASSA2" << read<ServerSettings>([](auto s) { return s.computer(1); }) << "KASSA2";
    QTest::newRow("Server empty Склад0") << "Server" << "Склад0" << "" << read<ServerSettings>([](auto s) { return s.warehouse(0); }) << "";
    // Text that is no number falls back to the default 0.
    QTest::newRow("Server count not a number") << "Server" << "KKMcount" << "две" << read<ServerSettings>([](auto s) { return s.count(); }) << "0";
    QTest::newRow("Quentor Папка0") << "Quentor" << "Папка0" << "\\\\k\\velmo" << read<TerminalSettings>([](auto s) { return s.folder(0); }) << "\\\\k\\velmo";
    QTest::newRow("Quentor ККМ3") << "Quentor" << "ККМ3" << "2" << read<TerminalSettings>([](auto s) { return s.cashRegister(3); }) << "2";
    QTest::newRow("Quentor User3") << "Quentor" << "User3" << "u" << read<TerminalSettings>([](auto s) { return s.user(3); }) << "u";
    // The terminal reader looks only in its own section, so Имя0 stored under Server leaves
    // terminal(0) empty.
    QTest::newRow("Quentor Имя of Server") << "Server" << "Имя0" << "T1" << read<TerminalSettings>([](auto s) { return s.terminal(0); }) << "";
    QTest::newRow("Lumidar windowState") << "Lumidar" << "windowState" << "1" << read<PanelSettings>([](auto s) { return s.maximized(); }) << "true";
    QTest::newRow("Lumidar SysFile") << "Lumidar" << "SysFile" << "1" << read<PanelSettings>([](auto s) { return s.fileMode(); }) << "true";
    // Port is returned as the stored text, so a value that is no number comes back unchanged.
    QTest::newRow("Lumidar Port as text") << "Lumidar" << "Port" << "8008x" << read<PanelSettings>([](auto s) { return s.port(); }) << "8008x";
    QTest::newRow("Параметры Модель") << "Параметры" << "Модель" << "ФР-01" << read<StationProgramSettings>([](auto s) { return s.model(); }) << "ФР-01";
}

void TestSettingsSections::storedValues()
{
    QFETCH(QString, section);
    QFETCH(QString, name);
    QFETCH(QString, stored);
    QFETCH(Read, value);
    QFETCH(QString, expected);
    TestEnvironment env;
    RegIni reg;
    // The value is written before the reader is built, so the reader finds it on its first read.
    reg.writeString(section, name, stored);
    QCOMPARE(value(reg), expected);
}

// "1С" ends in a Cyrillic letter; a value under the Latin "1C" is another one.
void TestSettingsSections::configuration_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("terminal");
    // The same stored text is read both as a OneCConfiguration and as a TerminalBackEnd, and the
    // rows compare their integer values.
    QTest::newRow("0") << kOneC << "0" << int(OneCConfiguration::TradeWarehouse) << int(TerminalBackEnd::OneC8);
    QTest::newRow("1") << kOneC << "1" << int(OneCConfiguration::KaminCatering) << int(TerminalBackEnd::StationDatabase);
    QTest::newRow("4") << kOneC << "4" << int(OneCConfiguration::TradeManagement8) << 4;
    // A number outside the named values is kept as it is, not clamped or replaced.
    QTest::newRow("out of range kept") << kOneC << "7" << 7 << 7;
    // Text that is no number gives 0 for both readers.
    QTest::newRow("not a number") << kOneC << "три" << 0 << 0;
    // The name with a Latin C is another key, so neither reader finds a value and both give 0.
    QTest::newRow("Latin 1C") << QStringLiteral("1C") << "3" << 0 << 0;
}

void TestSettingsSections::configuration()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    QFETCH(int, server);
    QFETCH(int, terminal);
    TestEnvironment env;
    RegIni reg;
    // The value goes into both sections under one name, so each reader is checked against its own
    // kSection.
    reg.writeString(ServerSettings::kSection, name, stored);
    reg.writeString(TerminalSettings::kSection, name, stored);
    QCOMPARE(int(ServerSettings(reg).configuration()), server);
    QCOMPARE(int(TerminalSettings(reg).backEnd()), terminal);
}

// The servers keep a reader while a settings dialog writes: the next read
// sees the dialog's value.
void TestSettingsSections::readAfresh()
{
    TestEnvironment env;
    RegIni reg;
    // Both readers are built before the dialog writes. A reader that kept the first values would
    // fail the comparisons that follow.
    const ServerSettings server(reg);
    const TerminalSettings terminal(reg);
    QCOMPARE(server.count(), 0);
    QVERIFY(terminal.log());
    // A second RegIni stands for the dialog, and its writes reach the same store the readers use.
    RegIni dialog;
    dialog.writeInteger(QStringLiteral("Server"), QStringLiteral("KKMcount"), 3);
    dialog.writeBool(QStringLiteral("Quentor"), QStringLiteral("log"), false);
    QCOMPARE(server.count(), 3);
    QVERIFY(!terminal.log());
    // The terminal reader's count reads its own section, which the dialog left untouched, so it
    // stays 0.
    QCOMPARE(terminal.count(), 0);
}

QTEST_GUILESS_MAIN(TestSettingsSections)
#include "tst_settingssections.moc"
