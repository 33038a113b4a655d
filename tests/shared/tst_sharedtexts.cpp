/*
 * Checks the shared text helpers: the connection and start strings for the workstation database
 * and for both 1C generations, the workstation command name, the port mapping, field splitting,
 * replace-all, the emptiness test for OLE variants, and probing a folder for its database file.
 * Most checks are data-driven. Each _data slot fills named columns row by row, and its partner
 * slot fetches them with QFETCH and compares one call's result. The folder probe is the only check
 * that touches the disk, inside a TestEnvironment.
 */
#include "FileListBox.h"
#include "GetField.h"
#include "OneCConnection.h"
#include "TestSupport.h"
#include "Workstation.h"

#include <QFile>
#include <QtTest>

// Registers ole::Variant as a meta-type so it can serve as a QTest data column in varNotEmpty.
Q_DECLARE_METATYPE(ole::Variant)

class TestSharedTexts : public QObject {
    Q_OBJECT
private slots:
    void workstationDbConnection();
    void oneCTexts();
    void varNotEmpty_data();
    void varNotEmpty();
    void workstationCommand();
    void commandPortOnWire_data();
    void commandPortOnWire();
    void getField_data();
    void getField();
    void replaceAll_data();
    void replaceAll();
    void folderProbe();
};

void TestSharedTexts::workstationDbConnection()
{
    // The folder must already end in a backslash, because the file name is appended straight after
    // it. The password's quotes are doubled inside the extended properties.
    QCOMPARE(WorkstationDbConnection(QStringLiteral("\\\\kassa1\\velmo\\"), QStringLiteral("463571RMEA")),
             QStringLiteral("Provider=MSDataShape.1;"
                            "Extended Properties=\"Jet OLEDB:Database Password=\"\"463571RMEA\"\"\";"
                            "Persist Security Info=False;Mode=ReadWrite;"
                            "Data Source=\\\\kassa1\\velmo\\velmo.mdb;"
                            "Data Provider=Microsoft.Jet.OLEDB.4.0"));
    QCOMPARE(kDefaultDbPassword, QStringLiteral("463571RMEA"));
}

void TestSharedTexts::oneCTexts()
{
    // Quotes inside a value are not escaped: the password 1"2 appears unchanged between the outer
    // quotes.
    QCOMPARE(V8ConnectString(QStringLiteral("C:\\Base"), QStringLiteral("velmo"), QStringLiteral("1\"2")),
             QStringLiteral("File=\"C:\\Base\"; Usr=\"velmo\"; Pwd=\"1\"2\";"));
    QCOMPARE(V8ConnectString(QString(), QString(), QString()), QStringLiteral("File=\"\"; Usr=\"\"; Pwd=\"\";"));
    // An empty password leaves a bare /P switch, and a Cyrillic folder passes through unchanged.
    QCOMPARE(V77InitParams(QStringLiteral("D:\\1C\\Торг"), QStringLiteral("velmo"), QString()),
             QStringLiteral("/DD:\\1C\\Торг /Nvelmo /P"));
}

void TestSharedTexts::varNotEmpty_data()
{
    QTest::addColumn<ole::Variant>("value");
    QTest::addColumn<bool>("notEmpty");
    // Of these rows, only Empty and a reference to Empty count as empty. Null, false, zero and
    // empty text all count as holding a value.
    QTest::newRow("empty") << ole::Variant() << false;
    QTest::newRow("null") << ole::Variant::null() << true;
    QTest::newRow("false") << ole::Variant(false) << true;
    QTest::newRow("zero") << ole::Variant(0) << true;
    QTest::newRow("empty text") << ole::Variant(QString()) << true;
    QTest::newRow("reference to empty") << ole::Variant::byRef(std::make_shared<ole::Variant>()) << false;
    QTest::newRow("reference to zero") << ole::Variant::byRef(std::make_shared<ole::Variant>(0)) << true;
}

void TestSharedTexts::varNotEmpty()
{
    QFETCH(ole::Variant, value);
    QFETCH(bool, notEmpty);
    QCOMPARE(VarNotEmpty(value), notEmpty);
}

void TestSharedTexts::workstationCommand()
{
    QCOMPARE(WorkstationCommand(QStringLiteral("KASSA1"), QStringLiteral("Stop")), QStringLiteral("Lumidar-KASSA1-Stop"));
    QCOMPARE(WorkstationCommand(QString(), QStringLiteral("Stop")), QStringLiteral("Lumidar--Stop"));
}

void TestSharedTexts::commandPortOnWire_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("wire");
    // The expected values equal the port reduced modulo 65536: 80080 - 65536 = 14544 and 70000 -
    // 65536 = 4464. 65535 and 8080 already fit and pass unchanged.
    QTest::newRow("default 80080") << 80080 << 14544;
    QTest::newRow("below 65536") << 65535 << 65535;
    QTest::newRow("70000") << 70000 << 4464;
    QTest::newRow("8080") << 8080 << 8080;
}

void TestSharedTexts::commandPortOnWire()
{
    QFETCH(int, port);
    QFETCH(int, wire);
    QCOMPARE(int(CommandPortOnWire(port)), wire);
}

void TestSharedTexts::getField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("field");

    // Fields are numbered from 1. An index past the last field yields the last field, so row 5
    // gives c. On text without a separator, 0 and any other index yield the whole text.
    QTest::newRow("a|b|c 2") << "a|b|c" << "|" << 2 << "b";
    QTest::newRow("a|b|c 3") << "a|b|c" << "|" << 3 << "c";
    QTest::newRow("a|b|c 5, past the end") << "a|b|c" << "|" << 5 << "c";
    // Inside the text a run of separators acts as one, so in a||b field 2 is b. A leading or
    // trailing separator still bounds an empty first or last field, as the |a|b and a|b| rows
    // show.
    QTest::newRow("a||b 2") << "a||b" << "|" << 2 << "b";
    QTest::newRow("a||b 3") << "a||b" << "|" << 3 << "b";
    QTest::newRow("|a|b 1") << "|a|b" << "|" << 1 << "";
    QTest::newRow("|a|b 2") << "|a|b" << "|" << 2 << "a";
    QTest::newRow("a|b| 2") << "a|b|" << "|" << 2 << "b";
    QTest::newRow("a|b| 3") << "a|b|" << "|" << 3 << "";
    QTest::newRow("abc 0") << "abc" << "|" << 0 << "abc";
    QTest::newRow("abc 1") << "abc" << "|" << 1 << "abc";
    QTest::newRow("abc 4") << "abc" << "|" << 4 << "abc";
    QTest::newRow("empty text") << "" << "|" << 3 << "";
    QTest::newRow("empty separator") << "a|b" << "" << 2 << "a|b";
    QTest::newRow("first field before a run") << "a|||b" << "|" << 1 << "a";
    // The literals are split because a C++ hex escape consumes every following hex digit, so
    // "\x08100" would be one character rather than byte 8 followed by 100.
    QTest::newRow("byte 8 separator") << "RAZE\x08" "100\x08" "5" << "\x08" << 3 << "5";
}

void TestSharedTexts::getField()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(int, index);
    QFETCH(QString, field);
    QCOMPARE(GetField(text, separator, index), field);
}

void TestSharedTexts::replaceAll_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    // Matches are replaced left to right without overlap: in aaa the first aa becomes b, giving
    // ba. Inserted text is not searched again, so replacing a with aa in ab gives aab.
    QTest::newRow("commas to points") << "Хлеб, белый|12,5|0|" << "," << "." << "Хлеб. белый|12.5|0|";
    QTest::newRow("no overlap") << "aaa" << "aa" << "b" << "ba";
    QTest::newRow("inserted text not rescanned") << "ab" << "a" << "aa" << "aab";
    QTest::newRow("empty pattern") << "abc" << "" << "x" << "abc";
    QTest::newRow("not found") << "abc" << "z" << "x" << "abc";
    QTest::newRow("deletion") << "7-7-2" << "7-" << "" << "2";
    QTest::newRow("case-sensitive") << "Aa" << "a" << "b" << "Ab";
}

void TestSharedTexts::replaceAll()
{
    QFETCH(QString, s);
    QFETCH(QString, pattern);
    QFETCH(QString, replacement);
    QFETCH(QString, result);
    QCOMPARE(ReplaceAll(s, pattern, replacement), result);
}

void TestSharedTexts::folderProbe()
{
    TestEnvironment env;
    const QString dir = env.makeFolder(QStringLiteral("ws"));
    // The same FileListBox serves every probe below, so each probe must read the folder afresh
    // rather than reuse an earlier listing.
    FileListBox list;
    QVERIFY(!ProbeWorkstationFolder(list, dir));
    QFile f(dir + QStringLiteral("/velmo.mdb"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(ProbeWorkstationFolder(list, dir));       // read afresh: same folder, new file
    QVERIFY(ProbeWorkstationFolder(list, dir + QStringLiteral("\\")));
    QVERIFY(!ProbeWorkstationFolder(list, env.root() + QStringLiteral("/missing\\")));
    QVERIFY(!ProbeWorkstationFolder(list, QStringLiteral("\\\\..\\velmo\\")));
    // Once the file is deleted, the same folder probes false again.
    QFile::remove(dir + QStringLiteral("/velmo.mdb"));
    QVERIFY(!ProbeWorkstationFolder(list, dir));
}

QTEST_GUILESS_MAIN(TestSharedTexts)
#include "tst_sharedtexts.moc"
