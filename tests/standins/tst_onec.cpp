#include "OneCStandin.h"

#include "Automation.h"
#include "TestSupport.h"

#include <QtTest>

using ole::Variant;
using onec::Configuration;
using onec::Infobase;
using onec::Ref;

// Lets Variant and Configuration serve as QTest data columns.
Q_DECLARE_METATYPE(ole::Variant)
Q_DECLARE_METATYPE(onec::Configuration)

namespace {

// Wraps a calendar day as a date Variant at midnight, which the call log later shows as
// 2010-03-15T00:00:00.
Variant day(int y, int m, int d)
{
    return Variant::date(QDate(y, m, d));
}

// A file that cannot be opened reads as empty text. The newline counts taken before a run of calls
// then start from zero.
QString fileText(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

} // namespace

class TestOneC : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { onec::registerServers(); }
    void init();
    void cleanup();

    void login77_data();
    void login77();
    void initializeRaisesOnlyWhenAsked();
    void createObjectNeedsLogin();
    void metadataNamesIgnoreCase_data();
    void metadataNamesIgnoreCase();
    void connect8_data();
    void connect8();
    void moduleNeedsConnection();
    void unknownNamesAndArgumentCounts_data();
    void unknownNamesAndArgumentCounts();
    void namesAnsweredAlikeWhenCalledAgain();

    void selectDocumentsByDay_data();
    void selectDocumentsByDay();
    void reuseAfterUnpostingAppendsRows();
    void newDocumentWritesOnceAndReadsBack();
    void documentNeedsOneInHand();

    void findByCode_data();
    void findByCode();
    void findByCodeAmongOthers();
    void emptyElementAfterFailedFind();
    void attributesAnsweredPerObjectAndConfiguration();
    void findByName_data();
    void findByName();
    void ownersAndReverseOrder();
    void selectionEnd();
    void belongsToGroup_data();
    void belongsToGroup();
    void balanceLoop();

    void callLogFollowsCalls();
    void callLogArguments_data();
    void callLogArguments();
    void callLogFileKeepsOrder();
    void callLogKeepsTheLatestCalls();
    void callLogsOfManyFolders();
    void callLogFileCompleteOnceIdle();
    void failureInjection_data();
    void failureInjection();
    void failureOnOneElement();

    void saveKL_data();
    void saveKL();
    void getGoods_data();
    void getGoods();
    void setDocMakesOrder();

    void automationFileFindsServers();

private:
    // A new infobase of the configuration in the folder, user velmo/pw.
    void use(Configuration configuration);
    // Logs into 7.7 the way the program does: it reads RMTrade as a property, then calls
    // Initialize with /D folder /N user /P password. A false answer throws OleError, which aborts
    // the calling test.
    Variant login(const QString &user = QStringLiteral("velmo"), const QString &password = QStringLiteral("pw"));
    // Connects an 8 server with the fixed velmo/pw text. The Connect result is discarded, so
    // callers reach the module through the VelmoDovlen property.
    Variant connected8();

    // Made anew in init and released in cleanup after ib.
    std::unique_ptr<TestEnvironment> env;
    // The folder name holds Cyrillic letters and a blank. Every login below therefore passes such
    // a path through /D parameters and File= texts.
    QString folder;
    // Optional so that use() can replace the infobase and cleanup can drop it before env.
    std::optional<Infobase> ib;
};

void TestOneC::init()
{
    env = std::make_unique<TestEnvironment>();
    // The behaviour switches and the call log belong to the onec namespace rather than to any
    // object, so each test clears them before it starts.
    onec::resetBehaviour();
    onec::clearCallLog();
    folder = env->makeFolder(QStringLiteral("База 1С"));
    use(Configuration::Trade);
}

void TestOneC::use(Configuration configuration)
{
    // Creating over the same folder replaces the previous infobase. Objects obtained earlier keep
    // working on the folder and see the new configuration, which
    // attributesAnsweredPerObjectAndConfiguration depends on.
    ib = Infobase::create(folder, configuration);
    ib->addUser(QStringLiteral("velmo"), QStringLiteral("pw"));
}

void TestOneC::cleanup()
{
    onec::resetBehaviour();
    // The infobase goes first, then the environment that made its folder.
    ib.reset();
    env.reset();
}

Variant TestOneC::login(const QString &user, const QString &password)
{
    Variant v1c = ole::CreateObject(QStringLiteral("V77.Application"));
    // RMTrade is read here as a property, while login77 calls it as a method. Both forms must give
    // the value that Initialize accepts as the first argument.
    const Variant rm = v1c.get(QStringLiteral("RMTrade"));
    const Variant ok = v1c.call(QStringLiteral("Initialize"),
                                {rm, "/D" + folder + " /N" + user + " /P" + password, "NO_SPLASH_SHOW"});
    if (!ok.toBool())
        throw ole::OleError(QStringLiteral("login failed"));
    return v1c;
}

Variant TestOneC::connected8()
{
    Variant v1c = ole::CreateObject(QStringLiteral("V82.Application"));
    // The quoting of File, Usr and Pwd follows the V8ConnectString format, so a folder with a
    // blank works.
    v1c.call(QStringLiteral("Connect"), {"File=\"" + folder + "\"; Usr=\"velmo\"; Pwd=\"pw\";"});
    return v1c;
}

// --- connection

void TestOneC::login77_data()
{
    QTest::addColumn<QString>("params"); // %1 stands for the infobase folder
    QTest::addColumn<bool>("usersKnown");
    QTest::addColumn<bool>("expected");
    // User names match in any letter case, but passwords must match exactly. A trailing separator
    // on the folder still finds the infobase. With no users in the infobase, any name with an
    // empty password gets in.
    QTest::newRow("right user and password") << "/D%1 /Nvelmo /Ppw" << true << true;
    QTest::newRow("user name in other case") << "/D%1 /NVELMO /Ppw" << true << true;
    QTest::newRow("wrong password") << "/D%1 /Nvelmo /Pbad" << true << false;
    QTest::newRow("password in other case") << "/D%1 /Nvelmo /PPW" << true << false;
    QTest::newRow("unknown user") << "/D%1 /Nother /Ppw" << true << false;
    QTest::newRow("no infobase in folder") << "/D%1/missing /Nvelmo /Ppw" << true << false;
    QTest::newRow("not start parameters") << "%1" << true << false;
    QTest::newRow("no user list: anyone") << "/D%1 /Nanyone /P" << false << true;
    QTest::newRow("folder with trailing separator") << "/D%1/ /Nvelmo /Ppw" << true << true;
    // Trade8 makes an 8 infobase in the folder, and a 7.7 login must refuse it even though the
    // folder holds an infobase.
    QTest::newRow("1C 8 infobase: none for 7.7") << "/D%1 /Nvelmo /Ppw" << false << false;
}

void TestOneC::login77()
{
    QFETCH(QString, params);
    QFETCH(bool, usersKnown);
    QFETCH(bool, expected);
    // The two rows with usersKnown false recreate the infobase without addUser. The 8 row picks
    // Trade8 by its data tag.
    if (!usersKnown)
        ib = Infobase::create(folder, QTest::currentDataTag() == QByteArray("1C 8 infobase: none for 7.7")
                                          ? Configuration::Trade8
                                          : Configuration::Trade);
    Variant v1c = ole::CreateObject(QStringLiteral("V77.Application"));
    const Variant rm = v1c.call(QStringLiteral("RMTrade"));
    const Variant result = v1c.call(QStringLiteral("Initialize"), {rm, params.arg(folder), "NO_SPLASH_SHOW"});
    // Initialize answers a Boolean variant whose integer form is -1 for true and 0 for false, the
    // OLE VARIANT_BOOL convention.
    QCOMPARE(result.valueType(), Variant::Type::Boolean);
    QCOMPARE(result.toInt(), expected ? -1 : 0);
}

void TestOneC::initializeRaisesOnlyWhenAsked()
{
    Variant v1c = ole::CreateObject(QStringLiteral("V77.Application"));
    const Variant rm = v1c.call(QStringLiteral("RMTrade"));
    // Another value than RMTrade's is no start: false, not an error.
    QVERIFY(!v1c.call(QStringLiteral("Initialize"), {"RMTrade", "/D" + folder + " /Nvelmo /Ppw", ""}).toBool());
    // With the switch on, the same call that would answer true with valid parameters throws
    // instead.
    onec::setInitializeRaises(true);
    QVERIFY_THROWS_EXCEPTION(ole::OleError,
                             v1c.call(QStringLiteral("Initialize"), {rm, "/D" + folder + " /Nvelmo /Ppw", ""}));
}

void TestOneC::createObjectNeedsLogin()
{
    Variant v1c = ole::CreateObject(QStringLiteral("V77.Application"));
    const Variant rm = v1c.call(QStringLiteral("RMTrade"));
    // A failed Initialize leaves the application logged out, and CreateObject then throws rather
    // than handing back an object.
    QVERIFY(!v1c.call(QStringLiteral("Initialize"), {rm, "/D" + folder + " /Nvelmo /Pbad", ""}).toBool());
    QVERIFY_THROWS_EXCEPTION(ole::OleError, v1c.call(QStringLiteral("CreateObject"), {"Справочник.Фирмы"}));
}

void TestOneC::metadataNamesIgnoreCase_data()
{
    QTest::addColumn<Configuration>("configuration");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("exists");
    const auto pharmacy = Configuration::Pharmacy;
    // A kind is a prefix (Справочник., Документ. or Регистр.) and a name, both matched in any
    // letter case. A trailing blank is trimmed. A kind exists only in a configuration that
    // declares it.
    QTest::newRow("as declared") << pharmacy << "Справочник.Товары" << true;
    QTest::newRow("small letter of the pharmacy code") << pharmacy << "Справочник.товары" << true;
    QTest::newRow("prefix in small letters") << Configuration::Trade << "документ.ОтчетККМ" << true;
    QTest::newRow("register") << pharmacy << "Регистр.остаткиТоваров" << true;
    QTest::newRow("kind of another configuration") << Configuration::Trade << "Справочник.Товары" << false;
    QTest::newRow("kind no configuration has") << pharmacy << "Справочник.Контрагенты" << false;
    // The test body removes Блюда before the login, so Catering no longer offers it.
    QTest::newRow("removed kind") << Configuration::Catering << "Справочник.Блюда" << false;
    QTest::newRow("no prefix") << pharmacy << "Товары" << false;
    QTest::newRow("name with a blank") << pharmacy << "Справочник.Товары " << true;
}

void TestOneC::metadataNamesIgnoreCase()
{
    QFETCH(Configuration, configuration);
    QFETCH(QString, kind);
    QFETCH(bool, exists);
    use(configuration);
    ib->removeKind(QStringLiteral("Блюда")); // prefix optional for the Infobase side
    Variant v1c = login();
    if (!exists) {
        QVERIFY_THROWS_EXCEPTION(ole::OleError, v1c.call(QStringLiteral("CreateObject"), {kind}));
        return;
    }
    const Variant obj = v1c.call(QStringLiteral("CreateObject"), {kind});
    QVERIFY(obj.isObject());
    // The object's describe() text must equal the first metadata entry that contains the trimmed
    // kind in any case. value(0) gives an empty string when nothing matches, so the compare fails.
    QCOMPARE(obj.toObject()->describe(), ib->metadata().filter(kind.trimmed(), Qt::CaseInsensitive).value(0));
}

void TestOneC::connect8_data()
{
    QTest::addColumn<QString>("text"); // %1 stands for the infobase folder
    QTest::addColumn<bool>("raisesOnConnect");
    QTest::addColumn<bool>("connects");
    // The user name matches in any case, the password does not. A text without File= throws from
    // Connect, and so does the raise switch. So does connecting an 8 server to the 7.7 Trade
    // infobase that init left in place.
    QTest::newRow("valid") << "File=\"%1\"; Usr=\"velmo\"; Pwd=\"pw\";" << false << true;
    QTest::newRow("user in other case") << "File=\"%1\"; Usr=\"Velmo\"; Pwd=\"pw\";" << false << true;
    QTest::newRow("wrong password") << "File=\"%1\"; Usr=\"velmo\"; Pwd=\"x\";" << false << false;
    QTest::newRow("missing infobase") << "File=\"%1/none\"; Usr=\"velmo\"; Pwd=\"pw\";" << false << false;
    QTest::newRow("no connection text") << "%1" << false << false;
    QTest::newRow("switch: connect raises") << "File=\"%1\"; Usr=\"velmo\"; Pwd=\"pw\";" << true << false;
    QTest::newRow("7.7 infobase: none for 1C 8") << "File=\"%1\"; Usr=\"velmo\"; Pwd=\"pw\";" << false << false;
}

void TestOneC::connect8()
{
    QFETCH(QString, text);
    QFETCH(bool, raisesOnConnect);
    QFETCH(bool, connects);
    // Every row except the 7.7 one replaces init's Trade infobase with an 8 one.
    if (QTest::currentDataTag() != QByteArray("7.7 infobase: none for 1C 8"))
        use(Configuration::Trade8);
    onec::setConnectRaises(raisesOnConnect);
    Variant v1c = ole::CreateObject(QStringLiteral("V82.Application"));
    if (!connects) {
        QVERIFY_THROWS_EXCEPTION(ole::OleError, v1c.call(QStringLiteral("Connect"), {text.arg(folder)}));
        // After a failed Connect the module property cannot be reached either.
        QVERIFY_THROWS_EXCEPTION(ole::OleError, v1c.get(QStringLiteral("VelmoDovlen")));
        return;
    }
    const Variant result = v1c.call(QStringLiteral("Connect"), {text.arg(folder)});
    QVERIFY(result.isObject());
    // Property names match in any case: the value is set through visible and read back through
    // Visible.
    v1c.set(QStringLiteral("visible"), false);
    QCOMPARE(v1c.get(QStringLiteral("Visible")).toBool(), false);
    QVERIFY(v1c.get(QStringLiteral("VelmoDovlen")).isObject());
}

void TestOneC::moduleNeedsConnection()
{
    use(Configuration::Trade8);
    // Connect may answer Empty and still connect. The module stays reachable, here through a call
    // in lower case, and only the missing-module switch makes it throw.
    onec::setConnectReturnsEmpty(true);
    Variant v1c = ole::CreateObject(QStringLiteral("V82.Application"));
    QVERIFY(v1c.call(QStringLiteral("Connect"), {"File=\"" + folder + "\"; Usr=\"velmo\"; Pwd=\"pw\";"}).isEmpty());
    QVERIFY(v1c.call(QStringLiteral("velmodovlen")).isObject());
    onec::setModuleMissing(true);
    QVERIFY_THROWS_EXCEPTION(ole::OleError, v1c.get(QStringLiteral("VelmoDovlen")));
}

// Each object kind answers only its own names, with 1C's argument counts,
// whatever the letter case; the failing call is still logged.
void TestOneC::unknownNamesAndArgumentCounts_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<bool>("asProperty");
    QTest::addColumn<QString>("name");
    QTest::addColumn<ole::Args>("args");
    QTest::addColumn<QString>("error");
    // Message templates in the servers' wording. %1 takes the method or field name.
    const QString noMethod = QStringLiteral("Метод не найден (%1)");
    const QString noField = QStringLiteral("Поле агрегатного объекта не обнаружено (%1)");
    const QString tooMany = QStringLiteral("Слишком много фактических параметров (%1)");
    const QString tooFew = QStringLiteral("Недостаточно фактических параметров (%1)");
    const QString noMethod8 = QStringLiteral("Метод объекта не обнаружен (%1)");
    // Fills %1 with the called name, unless the row already passed a complete message, as the
    // attribute and flag rows do.
    auto row = [&](const char *tag, const char *object, bool asProperty, const QString &name, const ole::Args &args,
                   const QString &error) {
        QTest::newRow(tag) << QString::fromUtf8(object) << asProperty << name << args
                           << (error.contains(QLatin1String("%1")) ? error.arg(name) : error);
    };
    row("7.7: misspelt CreateObject", "V77", false, "CreateObjekt", {"Справочник.Фирмы"}, noMethod);
    row("7.7: CreateObject without a kind", "V77", false, "CreateObject", {}, tooFew);
    row("7.7: Initialize with one argument", "V77", false, "Initialize", {1}, tooFew);
    row("document: Новыйй", "document", false, "Новыйй", {}, noMethod);
    row("document: Записатьь", "document", false, "Записатьь", {}, noMethod);
    row("document: СделатьНеПроводенным", "document", false, "СделатьНеПроводенным", {}, noMethod);
    row("document: НоваяСтрокаа", "document", false, "НоваяСтрокаа", {}, noMethod);
    row("document: three dates", "document", false, "ВыбратьДокументы", {1, 2, 3}, tooMany);
    row("document: Новый with an argument", "document", false, "новый", {1}, tooMany);
    row("document: attribute without value", "document", false, "УстановитьАтрибут", {"Курс"}, tooFew);
    // For УстановитьАтрибут and ПолучитьАтрибут, the message names the misspelt or foreign
    // attribute, not the method.
    row("document: misspelt attribute set", "document", false, "УстановитьАтрибут", {"Колличество", 1},
        noField.arg("Колличество"));
    row("document: attribute of another kind", "document", false, "ПолучитьАтрибут", {"Подразделение"},
        noField.arg("Подразделение"));
    row("document: misspelt property", "document", true, "ДатаДокк", {}, noField);
    row("document: header attribute read with an argument", "document", false, "Касса", {1}, tooMany);
    row("catalogue: code only", "catalogue", false, "НайтиПоКоду", {"123"}, tooFew);
    // НайтиПоКоду accepts only 0 as its search flag. Any other value gives a message that quotes
    // the flag.
    row("catalogue: search flag other than 0", "catalogue", false, "НайтиПоКоду", {"123", 1},
        QStringLiteral("Неверный флаг поиска (НайтиПоКоду): 1"));
    row("catalogue: three selection arguments", "catalogue", false, "ВыбратьЭлементы", {1, 2, 3}, tooMany);
    row("catalogue: current element with an argument", "catalogue", false, "ТекущийЭлемент", {1}, tooMany);
    row("catalogue: misspelt attribute as a method", "catalogue", false, "Наименованиее", {}, noMethod);
    row("catalogue: misspelt attribute read", "catalogue", true, "Кодд", {}, noField);
    row("catalogue: attribute through ПолучитьАтрибут", "catalogue", false, "ПолучитьАтрибут", {"БазоваяЕдиницаа"},
        noField.arg("БазоваяЕдиницаа"));
    // Цена is an attribute of the 8 catalogue, so the 7.7 Номенклатура reports no such method.
    row("catalogue: attribute of the 1C 8 catalogue", "catalogue", false, "Цена", {}, noMethod);
    row("price list: ЦенаПродаж", "price list", false, "ЦенаПродаж", {}, noMethod);
    row("price list: search without mode", "price list", false, "НайтиПоНаименованию", {"Кофе"}, tooFew);
    row("element: misspelt code", "element", false, "Кодд", {}, noMethod);
    row("element: group without a group", "element", false, "ПринадлежитГруппе", {}, tooFew);
    row("register: ПолучитьИтоги", "register", false, "ПолучитьИтоги", {}, noMethod);
    row("register: totals with an argument", "register", false, "ВыбратьИтоги", {1}, tooMany);
    row("register: filter without value", "register", false, "УстановитьЗначениеФильтра", {"Товар"}, tooFew);
    // The register filter flag must be 1, and a missing third argument shows as Empty in the
    // message.
    row("register: filter flag other than 1", "register", false, "УстановитьЗначениеФильтра", {"Товар", 1, 0},
        QStringLiteral("Неверный флаг фильтра (УстановитьЗначениеФильтра): 0"));
    row("register: filter without flag", "register", false, "УстановитьЗначениеФильтра", {"Товар", 1},
        QStringLiteral("Неверный флаг фильтра (УстановитьЗначениеФильтра): Empty"));
    row("register: misspelt resource", "register", false, "ОстатокТоваров", {}, noMethod);
    row("8: misspelt Connect", "V82", false, "Conect", {"File=\"x\";"}, noMethod8);
    row("8: Connect without text", "V82", false, "Connect", {}, tooFew);
    // The 8 module has its own no-method wording and ignores letter case. SaveKL needs exactly
    // eight arguments, GetGoods two and SetDoc four, as the module tests below show.
    row("8 module: SaveKLL", "module", false, "SaveKLL", {1, 2, 3, 4, 5, 6, 7, 8}, noMethod8);
    row("8 module: SaveKL with seven arguments", "module", false, "SaveKL", {1, 2, 3, 4, 5, 6, 7}, tooFew);
    row("8 module: GetGoods with three", "module", false, "getgoods", {1, 2, 3}, tooMany);
    row("8 module: SetDoc with three", "module", false, "SetDoc", {1, 2, 3}, tooFew);
    row("8 module: function of another program", "module", false, "GetKL", {}, noMethod8);
}

void TestOneC::unknownNamesAndArgumentCounts()
{
    QFETCH(QString, object);
    QFETCH(bool, asProperty);
    QFETCH(QString, name);
    QFETCH(ole::Args, args);
    QFETCH(QString, error);
    Variant target;
    // Builds each row's object. 8 rows connect Trade8, and the register and price-list rows switch
    // configuration. The rest log into Trade and seed a Номенклатура element with code 123, so the
    // catalogue and element rows stand on it.
    if (object == QLatin1String("V82") || object == QLatin1String("module")) {
        use(Configuration::Trade8);
        target = connected8();
        if (object == QLatin1String("module"))
            target = target.get(QStringLiteral("VelmoDovlen"));
    } else if (object == QLatin1String("register")) {
        use(Configuration::Pharmacy);
        target = login().call(QStringLiteral("CreateObject"), {"Регистр.ОстаткиТоваров"});
    } else if (object == QLatin1String("price list")) {
        use(Configuration::Catering);
        target = login().call(QStringLiteral("CreateObject"), {"Справочник.ПрайсЛист"});
    } else {
        ib->addElement(QStringLiteral("Номенклатура"), {{"Код", "123"}});
        target = login();
        if (object == QLatin1String("document")) {
            target = target.call(QStringLiteral("CreateObject"), {"Документ.ОтчетККМ"});
            // A document must be new or selected before its methods answer, so Новый comes first.
            target.call(QStringLiteral("Новый"));
        } else if (object != QLatin1String("V77")) {
            target = target.call(QStringLiteral("CreateObject"), {"Справочник.Номенклатура"});
            target.call(QStringLiteral("НайтиПоКоду"), {"123", 0});
            if (object == QLatin1String("element"))
                target = target.call(QStringLiteral("ТекущийЭлемент"));
        }
    }
    // Cleared after setup, so the log holds only the call under test. That call must be recorded
    // even though it throws.
    onec::clearCallLog();
    try {
        if (asProperty)
            target.get(name);
        else
            target.call(name, args);
        QFAIL("no error raised");
    } catch (const ole::OleError &e) {
        QCOMPARE(e.message(), error);
    }
    QCOMPARE(onec::callNames(), QStringList{name});
}

// One object given names that differ only in letter case or in a letter,
// each several times: every call is answered as the name itself says.
void TestOneC::namesAnsweredAlikeWhenCalledAgain()
{
    Variant doc = login().call(QStringLiteral("CreateObject"), {"Документ.ОтчетККМ"});
    doc.call(QStringLiteral("Новый"));
    const QString tooMany = QStringLiteral("Слишком много фактических параметров (%1)");
    const QString noMethod = QStringLiteral("Метод не найден (%1)");
    const struct {
        QString name;
        ole::Args args;
        QString error; // empty: answered
    } calls[] = {
        {QStringLiteral("НоваяСтрока"), {}, {}},
        {QStringLiteral("новаястрока"), {}, {}},
        {QStringLiteral("НоваяСтрока"), {1}, tooMany},
        {QStringLiteral("НоваяСтрака"), {}, noMethod},
        {QStringLiteral("Зописать"), {}, noMethod},
        {QStringLiteral("Записать"), {}, {}},
        {QStringLiteral("Касса"), {}, {}},
        {QStringLiteral("Касса"), {1}, tooMany},
        {QStringLiteral("КАССА"), {}, {}},
        {QStringLiteral("Кассы"), {}, noMethod},
    };
    // Three rounds require each answer to depend only on the name and arguments, not on the
    // answers given to earlier calls.
    for (int round = 0; round < 3; ++round) {
        for (const auto &c : calls) {
            const QString tag = QStringLiteral("round %1: %2/%3").arg(round).arg(c.name).arg(c.args.size());
            try {
                doc.call(c.name, c.args);
                QVERIFY2(c.error.isEmpty(), qPrintable(tag));
            } catch (const ole::OleError &e) {
                // The tag is appended to both sides so that a mismatch shows which round and call
                // failed.
                QCOMPARE(e.message() + QLatin1Char(' ') + tag, c.error.arg(c.name) + QLatin1Char(' ') + tag);
            }
        }
    }
    // Each round adds two rows through НоваяСтрока and новаястрока, and Записать writes the same
    // document each time, so three rounds leave 6 rows.
    QCOMPARE(ib->documents(QStringLiteral("Документ.ОтчетККМ")).first().rows.size(), 6);
}

// --- documents

void TestOneC::selectDocumentsByDay_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // The documents' "Курс" in stepping order: 1 early on the 15th, 2 and 3
    // late on the 15th (made in that order), 4 on the 16th.
    QTest::addColumn<QList<int>>("expected");
    // Documents of one day come in time order, and at equal times in creation order. The selection
    // answers 1 when it holds documents and 0 otherwise. A reversed interval selects nothing.
    QTest::newRow("one day, by time then creation") << QDate(2010, 3, 15) << QDate(2010, 3, 15) << QList<int>{1, 2, 3};
    QTest::newRow("two days") << QDate(2010, 3, 15) << QDate(2010, 3, 16) << QList<int>{1, 2, 3, 4};
    QTest::newRow("day without documents") << QDate(2010, 3, 14) << QDate(2010, 3, 14) << QList<int>{};
    QTest::newRow("reversed interval") << QDate(2010, 3, 16) << QDate(2010, 3, 15) << QList<int>{};
}

void TestOneC::selectDocumentsByDay()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QList<int>, expected);
    const QString kind = QStringLiteral("Документ.ОтчетККМ");
    // The documents are added out of date order, so the expected order has to come from their
    // times.
    ib->addDocument(kind, QDateTime(QDate(2010, 3, 16), QTime(9, 0)), {{"Курс", 4}});
    ib->addDocument(kind, QDateTime(QDate(2010, 3, 15), QTime(18, 0)), {{"Курс", 2}});
    ib->addDocument(kind, QDateTime(QDate(2010, 3, 15), QTime(18, 0)), {{"Курс", 3}}, {}, true);
    ib->addDocument(kind, QDateTime(QDate(2010, 3, 15), QTime(8, 0)), {{"Курс", 1}});

    Variant doc = login().call(QStringLiteral("CreateObject"), {kind});
    const Variant selected = doc.call(QStringLiteral("ВыбратьДокументы"), {Variant::date(from), Variant::date(to)});
    // ВыбратьДокументы answers 1 or 0 for whether anything is selected, not a count.
    QCOMPARE(selected.toInt(), expected.isEmpty() ? 0 : 1);
    QList<int> reached;
    while (doc.call(QStringLiteral("ПолучитьДокумент")).toInt() == 1)
        reached << int(doc.call(QStringLiteral("ПолучитьАтрибут"), {"Курс"}).toInt());
    QCOMPARE(reached, expected);
    // Once the selection is exhausted, another ПолучитьДокумент still answers 0.
    QCOMPARE(doc.call(QStringLiteral("ПолучитьДокумент")).toInt(), 0);
}

void TestOneC::reuseAfterUnpostingAppendsRows()
{
    const Ref cash1 = ib->addElement(QStringLiteral("Кассы"), {{"Код", "00001"}});
    const Ref cash2 = ib->addElement(QStringLiteral("Кассы"), {{"Код", "00002"}});
    const int id = ib->addDocument(QStringLiteral("Документ.ОтчетККМ"), QDateTime(QDate(2010, 3, 15), QTime(0, 0)),
                                   {{"Касса", QVariant::fromValue(cash1)}, {"Курс", 2}},
                                   {{{"Количество", 1}}, {{"Количество", 2}}});

    Variant v1c = login();
    Variant doc = v1c.call(QStringLiteral("CreateObject"), {"Документ.ОтчетККМ"});
    // Selecting the day and stepping onto its single document puts that document in hand for
    // reading and editing.
    QCOMPARE(doc.call(QStringLiteral("ВыбратьДокументы"), {day(2010, 3, 15), day(2010, 3, 15)}).toInt(), 1);
    QCOMPARE(doc.call(QStringLiteral("ПолучитьДокумент")).toInt(), 1);
    const Variant cash = doc.call(QStringLiteral("ПолучитьАтрибут"), {"Касса"});
    // A reference attribute reads as an element object whose own attributes can be read in turn.
    QCOMPARE(cash.call(QStringLiteral("ПолучитьАтрибут"), {"Код"}).toText(), QStringLiteral("00001"));
    QCOMPARE(doc.call(QStringLiteral("ПометкаУдаления")).toInt(), 0);
    QCOMPARE(doc.get(QStringLiteral("ДатаДок")).toDate(), QDateTime(QDate(2010, 3, 15), QTime(0, 0)));

    // СделатьНеПроведенным changes the stored document straight away, before any Записать.
    doc.call(QStringLiteral("СделатьНеПроведенным"));
    QVERIFY(!ib->document(id).posted); // un-posting acts at once

    Variant cashes = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Кассы"});
    cashes.call(QStringLiteral("НайтиПоКоду"), {"00002", 0});
    // The catalogue is moved to the second cash desk, and its current element becomes the new
    // Касса value.
    doc.call(QStringLiteral("УстановитьАтрибут"), {"Касса", cashes.call(QStringLiteral("ТекущийЭлемент"))});
    // The new row is appended after the two stored rows. Записать then updates the same document
    // id rather than adding a document.
    doc.call(QStringLiteral("НоваяСтрока"));
    doc.call(QStringLiteral("УстановитьАтрибут"), {"Количество", 3});
    doc.call(QStringLiteral("Записать"));

    // The kind is given without the Документ. prefix, which the Infobase side accepts.
    const auto docs = ib->documents(QStringLiteral("ОтчетККМ"));
    QCOMPARE(docs.size(), 1);
    QCOMPARE(docs[0].id, id);
    QCOMPARE(docs[0].rows.size(), 3);
    QCOMPARE(docs[0].rows[0].value("Количество").toInt(), 1);
    QCOMPARE(docs[0].rows[2].value("Количество").toInt(), 3);
    QCOMPARE(docs[0].header.value("Касса").value<Ref>(), cash2);
    QCOMPARE(docs[0].header.value("Курс").toInt(), 2); // untouched attributes stay
    QVERIFY(!docs[0].posted);
}

void TestOneC::newDocumentWritesOnceAndReadsBack()
{
    const Ref firm = ib->addElement(QStringLiteral("Справочник.Фирмы"), {{"Код", "00001"}});
    Variant v1c = login();
    Variant doc = v1c.call(QStringLiteral("CreateObject"), {"Документ.ОтчетККМ"});
    // Nothing exists on that day yet, so the selection answers 0 before Новый starts a fresh
    // document.
    QCOMPARE(doc.call(QStringLiteral("ВыбратьДокументы"), {day(2010, 3, 15), day(2010, 3, 15)}).toInt(), 0);
    doc.call(QStringLiteral("Новый"));
    doc.set(QStringLiteral("ДатаДок"), day(2010, 3, 15));
    Variant firms = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Фирмы"});
    firms.call(QStringLiteral("НайтиПоКоду"), {"00001", 0});
    doc.call(QStringLiteral("УстановитьАтрибут"), {"Фирма", firms.call(QStringLiteral("ТекущийЭлемент"))});
    doc.call(QStringLiteral("УстановитьАтрибут"), {"Курс", 1});
    // Row attributes go to the row made by НоваяСтрока. Names match in any case, and a later set
    // overwrites the value under the spelling first used.
    doc.call(QStringLiteral("НоваяСтрока"));
    doc.call(QStringLiteral("УстановитьАтрибут"), {"Сумма", 28.5});
    doc.call(QStringLiteral("УстановитьАтрибут"), {"Количество", 2.0});
    doc.call(QStringLiteral("УстановитьАтрибут"), {"СУММА", 30.5}); // the same attribute, its first spelling kept
    doc.call(QStringLiteral("Записать"));
    doc.call(QStringLiteral("Записать")); // the same document again, not a second one

    // Read it from the file, as another process would.
    const QString copy = env->makeFolder(QStringLiteral("copy"));
    // The infobase is stored in infobase.db inside the folder. Opening a copy proves that Записать
    // reached the file.
    QVERIFY(QFile::copy(folder + "/infobase.db", copy + "/infobase.db"));
    const auto docs = Infobase::open(copy).documents(QStringLiteral("Документ.ОтчетККМ"));
    QCOMPARE(docs.size(), 1);
    QCOMPARE(docs[0].date, QDateTime(QDate(2010, 3, 15), QTime(0, 0)));
    QCOMPARE(docs[0].header.value("Фирма").value<Ref>(), firm);
    QCOMPARE(docs[0].header.value("Курс").toInt(), 1);
    QCOMPARE(docs[0].rows.size(), 1);
    QCOMPARE(docs[0].rows[0].keys(), QStringList({"Количество", "Сумма"}));
    QCOMPARE(docs[0].rows[0].value("Сумма").toDouble(), 30.5);
    QCOMPARE(docs[0].rows[0].value("Количество").toDouble(), 2.0);
    // A newly written document is neither posted nor marked for deletion.
    QVERIFY(!docs[0].posted);
    QVERIFY(!docs[0].markedForDeletion);
}

void TestOneC::documentNeedsOneInHand()
{
    use(Configuration::Pharmacy);
    Variant doc = login().call(QStringLiteral("CreateObject"), {"Документ.ПродажиЗаСмену"});
    // With no new or selected document, Записать, НоваяСтрока and setting ДатаДок all throw, and
    // nothing is stored.
    QVERIFY_THROWS_EXCEPTION(ole::OleError, doc.call(QStringLiteral("Записать")));
    QVERIFY_THROWS_EXCEPTION(ole::OleError, doc.call(QStringLiteral("НоваяСтрока")));
    QVERIFY_THROWS_EXCEPTION(ole::OleError, doc.set(QStringLiteral("ДатаДок"), day(2010, 1, 1)));
    QVERIFY(ib->documents(QStringLiteral("ПродажиЗаСмену")).isEmpty());
    // A header attribute read as a method; an unset reference reads as the
    // empty element of its catalogue.
    doc.call(QStringLiteral("Новый"));
    // A header attribute can be read by calling it as a method, and an unset reference gives an
    // element with Выбран 0.
    const Variant dept = doc.call(QStringLiteral("Отдел"));
    QVERIFY(dept.isObject());
    QCOMPARE(dept.call(QStringLiteral("Выбран")).toInt(), 0);
    doc.call(QStringLiteral("НоваяСтрока"));
    doc.call(QStringLiteral("УстановитьАтрибут"), {"ОтделСтр", doc.call(QStringLiteral("Отдел"))});
    doc.call(QStringLiteral("Записать"));
    const auto row = ib->documents(QStringLiteral("ПродажиЗаСмену")).value(0).rows.value(0);
    // The empty Отделы element is stored as a Ref with id 0 in its prefixed catalogue.
    QCOMPARE(row.value("ОтделСтр").value<Ref>(), (Ref{QStringLiteral("Справочник.Отделы"), 0}));
}

// --- catalogues

void TestOneC::findByCode_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Variant>("searched");
    QTest::addColumn<bool>("found");
    // Codes compare as text after trimming blanks on both sides. A number argument is matched as
    // its decimal text, so 123 finds "123" but 1 does not find "00001". The empty code matches
    // nothing.
    QTest::newRow("same text") << "00001" << Variant("00001") << true;
    QTest::newRow("blanks around") << " 00001 " << Variant("00001  ") << true;
    QTest::newRow("number as the database gives it") << "123" << Variant(123) << true;
    QTest::newRow("codes are texts: 1 is not 00001") << "00001" << Variant(1) << false;
    QTest::newRow("other code") << "00001" << Variant("00002") << false;
    QTest::newRow("empty code") << "00001" << Variant("") << false;
}

void TestOneC::findByCode()
{
    QFETCH(QString, stored);
    QFETCH(Variant, searched);
    QFETCH(bool, found);
    // Another element comes first, so a hit has to land on the second element rather than simply
    // on the first.
    ib->addElement(QStringLiteral("Номенклатура"), {{"Код", "X"}, {"Наименование", "другой"}});
    ib->addElement(QStringLiteral("Номенклатура"), {{"Код", stored}, {"Наименование", "искомый"}});
    Variant goods = login().call(QStringLiteral("CreateObject"), {"Справочник.Номенклатура"});
    QCOMPARE(goods.call(QStringLiteral("НайтиПоКоду"), {searched, 0}).toInt(), found ? 1 : 0);
    // After a miss, the current element is empty and its Наименование reads as empty text.
    QCOMPARE(goods.call(QStringLiteral("ТекущийЭлемент")).call(QStringLiteral("Наименование")).toText(),
             found ? QStringLiteral("искомый") : QString());
}

// The first element of the catalogue (and of the owner in use) with the code,
// in the order of adding, also for elements added after a search.
void TestOneC::findByCodeAmongOthers()
{
    use(Configuration::Pharmacy);
    const Ref itemA = ib->addElement(QStringLiteral("Товары"), {{"Код", "A"}});
    const Ref itemB = ib->addElement(QStringLiteral("Товары"), {{"Код", "B"}});
    ib->addElement(QStringLiteral("Единицы"), {{"Код", "S1"}, {"Наименование", "другой каталог"}}, itemB);
    ib->addElement(QStringLiteral("Серии"), {{"Код", "S1"}, {"Наименование", "первая A"}}, itemA);
    ib->addElement(QStringLiteral("Серии"), {{"Код", "S1"}, {"Наименование", "первая B"}}, itemB);
    ib->addElement(QStringLiteral("Серии"), {{"Код", "S1"}, {"Наименование", "вторая A"}}, itemA);

    Variant v1c = login();
    Variant goods = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Товары"});
    Variant series = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Серии"});
    const auto nameFound = [&](const QString &code) {
        return series.call(QStringLiteral("НайтиПоКоду"), {code, 0}).toInt() == 1
            ? series.call(QStringLiteral("Наименование")).toText()
            : QStringLiteral("-");
    };
    // With no owner set, the first S1 in adding order is found across all owners. The Единицы
    // element with the same code belongs to another catalogue and is not considered.
    QCOMPARE(nameFound(QStringLiteral("S1")), QStringLiteral("первая A"));

    goods.call(QStringLiteral("НайтиПоКоду"), {"B", 0});
    // The owner is passed as a by-reference Variant holding the goods catalogue, which stands on
    // B. The search then keeps to B's series.
    series.call(QStringLiteral("ИспользоватьВладельца"), {Variant::byRef(std::make_shared<Variant>(goods))});
    QCOMPARE(nameFound(QStringLiteral("S1")), QStringLiteral("первая B"));

    // Elements added after the owner was set are found too, and S1 still resolves to B's first
    // series rather than its newest.
    ib->addElement(QStringLiteral("Серии"), {{"Код", "S9"}, {"Наименование", "новая B"}}, itemB);
    ib->addElement(QStringLiteral("Серии"), {{"Код", "S1"}, {"Наименование", "вторая B"}}, itemB);
    QCOMPARE(nameFound(QStringLiteral("S9")), QStringLiteral("новая B"));
    QCOMPARE(nameFound(QStringLiteral("S1")), QStringLiteral("первая B"));
    // Infobase::findByCode trims the code as well. elements() lists in adding order, so index 3 is
    // the fourth series added, S9.
    QCOMPARE(ib->findByCode(QStringLiteral("Серии"), QStringLiteral(" S9 ")).id,
             ib->elements(QStringLiteral("Серии")).at(3).id);
    // A catalogue with no elements gives a null Ref.
    QVERIFY(ib->findByCode(QStringLiteral("Партии"), QStringLiteral("S1")).isNull());
}

void TestOneC::emptyElementAfterFailedFind()
{
    const Ref unit = ib->addElement(QStringLiteral("Единицы"), {{"Код", "шт"}});
    ib->addElement(QStringLiteral("Номенклатура"),
                   {{"Код", "1"}, {"Наименование", "Хлеб"}, {"БазоваяЕдиница", QVariant::fromValue(unit)}});
    Variant v1c = login();
    Variant goods = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Номенклатура"});

    goods.call(QStringLiteral("НайтиПоКоду"), {"1", 0});
    // A reference attribute of the current element reads as the referenced Единицы element.
    const Variant found = goods.call(QStringLiteral("ПолучитьАтрибут"), {"БазоваяЕдиница"});
    QCOMPARE(found.call(QStringLiteral("Код")).toText(), QStringLiteral("шт"));

    // A failed search leaves the object on no element, even after a hit.
    QCOMPARE(goods.call(QStringLiteral("НайтиПоКоду"), {"999", 0}).toInt(), 0);
    const Variant empty = goods.call(QStringLiteral("ТекущийЭлемент"));
    QVERIFY(empty.isObject());
    QCOMPARE(empty.call(QStringLiteral("Выбран")).toInt(), 0);
    QCOMPARE(goods.call(QStringLiteral("Выбран")).toInt(), 0);
    QCOMPARE(empty.call(QStringLiteral("Код")).toText(), QString());
    QCOMPARE(empty.get(QStringLiteral("Наименование")).toText(), QString());
    // The empty element reads Код and Наименование as empty text and ЭтоГруппа as 0, both as a
    // method and as a property.
    QCOMPARE(empty.call(QStringLiteral("ЭтоГруппа")).toInt(), 0);
    // With no element in hand, the reference attribute reads as an empty element rather than
    // throwing.
    const Variant noUnit = goods.call(QStringLiteral("ПолучитьАтрибут"), {"БазоваяЕдиница"});
    QCOMPARE(noUnit.call(QStringLiteral("Выбран")).toInt(), 0);

    // The empty element keeps its catalogue when it becomes an attribute.
    Variant doc = v1c.call(QStringLiteral("CreateObject"), {"Документ.ОтчетККМ"});
    doc.call(QStringLiteral("Новый"));
    doc.call(QStringLiteral("НоваяСтрока"));
    doc.call(QStringLiteral("УстановитьАтрибут"), {"Номенклатура", empty});
    doc.call(QStringLiteral("Записать"));
    QCOMPARE(ib->documents(QStringLiteral("ОтчетККМ")).value(0).rows.value(0).value("Номенклатура").value<Ref>(),
             (Ref{QStringLiteral("Справочник.Номенклатура"), 0}));
}

// Each object answers an attribute for its own kind, however often and in
// whatever order the names come, and for the configuration the infobase has
// now.
void TestOneC::attributesAnsweredPerObjectAndConfiguration()
{
    ib->addElement(QStringLiteral("Номенклатура"), {{"Код", "1"}});
    Variant v1c = login();
    Variant goods = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Номенклатура"});
    Variant units = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Единицы"});
    Variant doc = v1c.call(QStringLiteral("CreateObject"), {"Документ.ОтчетККМ"});
    goods.call(QStringLiteral("НайтиПоКоду"), {"1", 0});
    const Variant element = goods.call(QStringLiteral("ТекущийЭлемент"));
    doc.call(QStringLiteral("Новый"));
    doc.call(QStringLiteral("НоваяСтрока"));
    // The empty element an unset reference reads as, or "raises".
    const auto read = [](const Variant &object, const QString &name) {
        try {
            const Variant v = object.call(QStringLiteral("ПолучитьАтрибут"), {name});
            return v.isObject() ? v.toObject()->describe() : QStringLiteral("text ") + v.toText();
        } catch (const ole::OleError &) {
            return QStringLiteral("raises");
        }
    };
    // Two passes check that the answers stay the same when the same names come again.
    for (int pass = 0; pass < 2; ++pass) {
        // The catalogue object and its element answer Номенклатура attributes, so a Единицы object
        // rejects БазоваяЕдиница. A new document answers header and row attributes: unset
        // references read as their catalogue's empty element and unset numbers as empty text.
        QCOMPARE(read(goods, QStringLiteral("БазоваяЕдиница")), QStringLiteral("Справочник.Единицы:0"));
        QCOMPARE(read(units, QStringLiteral("БазоваяЕдиница")), QStringLiteral("raises"));
        QCOMPARE(read(element, QStringLiteral("базоваяединица")), QStringLiteral("Справочник.Единицы:0"));
        QCOMPARE(read(doc, QStringLiteral("Номенклатура")), QStringLiteral("Справочник.Номенклатура:0"));
        QCOMPARE(read(doc, QStringLiteral("Единица")), QStringLiteral("Справочник.Единицы:0"));
        QCOMPARE(read(doc, QStringLiteral("Склад")), QStringLiteral("Справочник.Склады:0"));
        QCOMPARE(read(doc, QStringLiteral("Количество")), QStringLiteral("text "));
        QCOMPARE(read(doc, QStringLiteral("БазоваяЕдиница")), QStringLiteral("raises"));
    }

    // The same folder made anew with another configuration: the objects in
    // hand find their names gone.
    use(Configuration::Catering);
    // Catering has no such attributes, so the objects obtained earlier now raise for names they
    // answered before.
    QCOMPARE(read(goods, QStringLiteral("БазоваяЕдиница")), QStringLiteral("raises"));
    QCOMPARE(read(element, QStringLiteral("базоваяединица")), QStringLiteral("raises"));
    QCOMPARE(read(doc, QStringLiteral("Номенклатура")), QStringLiteral("raises"));
}

void TestOneC::findByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("expectedCode"); // empty: not found
    // НайтиПоНаименованию(name, 0, flag): with flag 0 the leading letters match in any case, and
    // the hit is the alphabetically first match. Чай зеленый sorts before Чай черный, so code 4 is
    // found. Flag 1 asks for the whole name.
    QTest::newRow("exact") << "Кофе" << 0 << "2";
    QTest::newRow("other letter case") << "КОФЕ" << 0 << "2";
    QTest::newRow("first letters, first in alphabet") << "Ча" << 0 << "4";
    QTest::newRow("first letters with exact flag") << "Ча" << 1 << "";
    QTest::newRow("no such name") << "Сок" << 0 << "";
}

void TestOneC::findByName()
{
    QFETCH(QString, name);
    QFETCH(int, flag);
    QFETCH(QString, expectedCode);
    use(Configuration::Catering);
    const QString catalog = QStringLiteral("ПрайсЛист");
    ib->addElement(catalog, {{"Код", "1"}, {"Наименование", "Кофе с молоком"}, {"ЦенаПродажи", 90}});
    ib->addElement(catalog, {{"Код", "2"}, {"Наименование", "Кофе"}, {"ЦенаПродажи", 70}});
    ib->addElement(catalog, {{"Код", "3"}, {"Наименование", "Чай черный"}, {"ЦенаПродажи", 40}});
    ib->addElement(catalog, {{"Код", "4"}, {"Наименование", "Чай зеленый"}, {"ЦенаПродажи", 45}});
    Variant prices = login().call(QStringLiteral("CreateObject"), {"Справочник.ПрайсЛист"});
    // The call answers 1 on a hit and 0 on a miss, and the catalogue then stands on the found
    // element or on none.
    QCOMPARE(prices.call(QStringLiteral("НайтиПоНаименованию"), {name, 0, flag}).toInt(), expectedCode.isEmpty() ? 0 : 1);
    QCOMPARE(prices.call(QStringLiteral("Код")).toText(), expectedCode);
    if (expectedCode.isEmpty()) // no element in hand: its attributes read empty
        QCOMPARE(prices.call(QStringLiteral("ЦенаПродажи")).toReal(), 0.0);
}

void TestOneC::ownersAndReverseOrder()
{
    use(Configuration::Pharmacy);
    const Ref itemA = ib->addElement(QStringLiteral("Товары"), {{"Код", "A"}});
    QCOMPARE(itemA.catalog, QStringLiteral("Справочник.Товары")); // prefix optional for the Infobase side
    const Ref itemB = ib->addElement(QStringLiteral("Товары"), {{"Код", "B"}});
    ib->addElement(QStringLiteral("Серии"), {{"Код", "S1"}}, itemA);
    const Ref s2 = ib->addElement(QStringLiteral("Серии"), {{"Код", "S2"}}, itemA);
    ib->addElement(QStringLiteral("Серии"), {{"Код", "S4"}}, itemB);
    const Ref p1 = ib->addElement(QStringLiteral("Партии"), {{"Код", "P1"}, {"ЦенаРозн", 15.5}}, s2);
    ib->addElement(QStringLiteral("Партии"), {{"Код", "P2"}, {"ЦенаРозн", 16}}, s2);

    Variant v1c = login();
    Variant goods = v1c.call(QStringLiteral("CreateObject"), {"Справочник.товары"});
    Variant series = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Серии"});
    Variant batches = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Партии"});
    goods.call(QStringLiteral("НайтиПоКоду"), {"A", 0});

    auto goodsVar = std::make_shared<Variant>(goods);
    series.call(QStringLiteral("ИспользоватьВладельца"), {Variant::byRef(goodsVar)});
    // With ОбратныйПорядок 1, the selection runs from the latest-added series of item A backwards.
    series.call(QStringLiteral("ОбратныйПорядок"), {1});
    series.call(QStringLiteral("Выбратьэлементы"));
    QCOMPARE(series.call(QStringLiteral("ПолучитьЭлемент")).toInt(), 1);
    QCOMPARE(series.call(QStringLiteral("Код")).toText(), QStringLiteral("S2")); // the item's latest series

    auto seriesVar = std::make_shared<Variant>(series);
    // The batches' owner is the series catalogue object, standing on S2 at this point, so P1 is
    // its first batch with price 15.5.
    batches.call(QStringLiteral("ИспользоватьВладельца"), {Variant::byRef(seriesVar)});
    batches.call(QStringLiteral("ВыбратьЭлементы"));
    batches.call(QStringLiteral("ПолучитьЭлемент"));
    QCOMPARE(batches.call(QStringLiteral("ЦенаРозн")).toReal(), 15.5);

    // The owner is taken when it is set: moving the goods catalogue later
    // does not change the series' selection.
    goods.call(QStringLiteral("НайтиПоКоду"), {"B", 0});
    QStringList codes;
    series.call(QStringLiteral("ВыбратьЭлементы"));
    while (series.call(QStringLiteral("ПолучитьЭлемент")).toInt() == 1)
        codes << series.call(QStringLiteral("Код")).toText();
    // Item A's two series still come back in reverse, although goods now stands on B.
    QCOMPARE(codes, (QStringList{"S2", "S1"}));

    // An element's owner, as an element that answers ТекущийЭлемент itself.
    batches.call(QStringLiteral("НайтиПоКоду"), {"P1", 0});
    // Владелец on an element answers the owning element, here series S2.
    const Variant owner = batches.call(QStringLiteral("ТекущийЭлемент")).call(QStringLiteral("Владелец"));
    QCOMPARE(owner.call(QStringLiteral("Код")).toText(), QStringLiteral("S2"));
    // sameValue holds here because the owner's ТекущийЭлемент is the owner object itself.
    QVERIFY(owner.call(QStringLiteral("ТекущийЭлемент")).sameValue(owner));
    // One element is one object, whoever hands it out.
    QVERIFY(batches.call(QStringLiteral("ТекущийЭлемент")).sameValue(batches.call(QStringLiteral("ТекущийЭлемент"))));
    Q_UNUSED(p1);
}

void TestOneC::selectionEnd()
{
    use(Configuration::Pharmacy);
    ib->addElement(QStringLiteral("Отделы"), {{"Код", "1"}, {"Номер", 1}});
    ib->addElement(QStringLiteral("Отделы"), {{"Код", "2"}, {"Номер", 2}});
    Variant v1c = login();
    // Runs with both settings of the switch. After ПолучитьЭлемент answers 0, the catalogue either
    // stands on no element (Выбран 0, Номер 0) or keeps the last one (Выбран 1, Номер 2).
    for (bool keepLast : {false, true}) {
        onec::setSelectionEndKeepsLast(keepLast);
        Variant depts = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Отделы"});
        // A newly created catalogue object stands on no element.
        QCOMPARE(depts.call(QStringLiteral("Выбран")).toInt(), 0);
        depts.call(QStringLiteral("ВыбратьЭлементы"));
        int n = 0;
        while (depts.call(QStringLiteral("ПолучитьЭлемент")).toInt() == 1)
            ++n;
        QCOMPARE(n, 2);
        QCOMPARE(depts.call(QStringLiteral("Выбран")).toInt(), keepLast ? 1 : 0);
        QCOMPARE(depts.call(QStringLiteral("Номер")).toInt(), keepLast ? 2 : 0);
    }
    // A catalogue with no elements selects nothing.
    Variant units = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Единицы"});
    QCOMPARE(units.call(QStringLiteral("ВыбратьЭлементы")).toInt(), 0);
    QCOMPARE(units.call(QStringLiteral("ПолучитьЭлемент")).toInt(), 0);
}

void TestOneC::belongsToGroup_data()
{
    QTest::addColumn<QString>("element");  // code of the element asked
    QTest::addColumn<Variant>("group");    // what ПринадлежитГруппе gets
    QTest::addColumn<int>("expected");
    // ПринадлежитГруппе accepts a group by Номер, as a number or as zero-padded text, or by code.
    // A grandparent counts as well as a parent. An element does not belong to itself, and an
    // unknown number or Empty gives 0.
    QTest::newRow("parent group by number") << "11" << Variant(1) << 1;
    QTest::newRow("parent group by number as text") << "11" << Variant("00001") << 1;
    QTest::newRow("grandparent group") << "111" << Variant(1) << 1;
    QTest::newRow("group by code") << "111" << Variant("G2") << 1;
    QTest::newRow("not itself") << "G1" << Variant(1) << 0;
    QTest::newRow("other branch") << "21" << Variant(1) << 0;
    QTest::newRow("no such number") << "11" << Variant(7) << 0;
    QTest::newRow("empty value") << "11" << Variant() << 0;
}

void TestOneC::belongsToGroup()
{
    QFETCH(QString, element);
    QFETCH(Variant, group);
    QFETCH(int, expected);
    use(Configuration::Pharmacy);
    const QString c = QStringLiteral("Отделы");
    // The fourth argument is the parent group and the fifth marks a group, as the ЭтоГруппа check
    // at the end confirms. G2 sits inside G1, and G1 and G3 are at the top.
    const Ref g1 = ib->addElement(c, {{"Код", "G1"}, {"Номер", 1}}, {}, {}, true);
    const Ref g2 = ib->addElement(c, {{"Код", "G2"}, {"Номер", 2}}, {}, g1, true);
    const Ref g3 = ib->addElement(c, {{"Код", "G3"}, {"Номер", 3}}, {}, {}, true);
    ib->addElement(c, {{"Код", "11"}, {"Номер", 11}}, {}, g1);
    ib->addElement(c, {{"Код", "111"}, {"Номер", 111}}, {}, g2);
    ib->addElement(c, {{"Код", "21"}, {"Номер", 21}}, {}, g3);
    Variant depts = login().call(QStringLiteral("CreateObject"), {"Справочник.Отделы"});
    depts.call(QStringLiteral("НайтиПоКоду"), {element, 0});
    const Variant el = depts.call(QStringLiteral("ТекущийЭлемент"));
    QCOMPARE(el.call(QStringLiteral("ПринадлежитГруппе"), {group}).toInt(), expected);
    QCOMPARE(el.call(QStringLiteral("ЭтоГруппа")).toInt(), element.startsWith('G') ? 1 : 0);
}

void TestOneC::balanceLoop()
{
    use(Configuration::Pharmacy);
    const Ref a = ib->addElement(QStringLiteral("Товары"), {{"Код", "A"}});
    const Ref b = ib->addElement(QStringLiteral("Товары"), {{"Код", "B"}});
    const Ref d1 = ib->addElement(QStringLiteral("Отделы"), {{"Код", "1"}, {"Номер", 1}});
    const Ref d2 = ib->addElement(QStringLiteral("Отделы"), {{"Код", "2"}, {"Номер", 2}});
    const Ref s = ib->addElement(QStringLiteral("Серии"), {{"Код", "S"}}, a);
    const Ref p1 = ib->addElement(QStringLiteral("Партии"), {{"Код", "P1"}}, s);
    const Ref p2 = ib->addElement(QStringLiteral("Партии"), {{"Код", "P2"}}, s);
    const QString reg = QStringLiteral("Регистр.ОстаткиТоваров");
    // Balances are kept per goods, department and batch. The two a/d2/p2 entries add up to 2.5,
    // the zero entry leaves no record, and b's 9 falls outside the A filter.
    ib->addBalance(reg, a, d2, p2, 1);
    ib->addBalance(reg, b, d1, p1, 9);
    ib->addBalance(reg, a, d1, p1, 3);
    ib->addBalance(reg, a, d2, p2, 1.5); // adds up with the first
    ib->addBalance(reg, a, d1, p2, 0);   // nothing left: no record

    Variant v1c = login();
    Variant goods = v1c.call(QStringLiteral("CreateObject"), {"Справочник.товары"});
    goods.call(QStringLiteral("НайтиПоКоду"), {"A", 0});
    Variant stock = v1c.call(QStringLiteral("CreateObject"), {"Регистр.ОстаткиТоваров"});
    stock.call(QStringLiteral("УстановитьЗначениеФильтра"), {"Товар", goods.call(QStringLiteral("ТекущийЭлемент")), 1});
    // ВыбратьИтоги starts over the filtered records, and each ПолучитьИтог answering 1 puts the
    // next record in hand.
    stock.call(QStringLiteral("ВыбратьИтоги"));
    QStringList seen;
    while (stock.call(QStringLiteral("ПолучитьИтог")).toInt() == 1) {
        const Variant batch = stock.call(QStringLiteral("Партия"));
        // QString::arg(double) uses its shortest form, so 2.5 and 3 print without trailing zeros
        // and give 2/P2/2.5 and 1/P1/3.
        seen << QStringLiteral("%1/%2/%3")
                    .arg(stock.call(QStringLiteral("Отдел")).call(QStringLiteral("Номер")).toInt())
                    .arg(batch.call(QStringLiteral("Код")).toText())
                    .arg(stock.call(QStringLiteral("ОстатокТовара")).toReal());
        // Each batch reads as an element whose owner is series S.
        QCOMPARE(batch.call(QStringLiteral("Владелец")).call(QStringLiteral("Код")).toText(), QStringLiteral("S"));
    }
    QCOMPARE(seen, (QStringList{"2/P2/2.5", "1/P1/3"}));
    // After the last record the register stands on none.
    QCOMPARE(stock.call(QStringLiteral("ОстатокТовара")).toReal(), 0.0);
    QCOMPARE(stock.call(QStringLiteral("Партия")).call(QStringLiteral("Выбран")).toInt(), 0);
    // The filter is the element: the catalogue object standing on B.
    goods.call(QStringLiteral("НайтиПоКоду"), {"B", 0});
    // The filter value may be the catalogue object itself, and it filters on the element it stands
    // on: B, with balance 9.
    stock.call(QStringLiteral("УстановитьЗначениеФильтра"), {"Товар", goods, 1});
    stock.call(QStringLiteral("ВыбратьИтоги"));
    QCOMPARE(stock.call(QStringLiteral("ПолучитьИтог")).toInt(), 1);
    QCOMPARE(stock.call(QStringLiteral("ОстатокТовара")).toReal(), 9.0);
    QCOMPARE(stock.call(QStringLiteral("ПолучитьИтог")).toInt(), 0);
    // Setting a filter on Склад throws.
    QVERIFY_THROWS_EXCEPTION(ole::OleError, stock.call(QStringLiteral("УстановитьЗначениеФильтра"), {"Склад", goods, 1}));
}

// --- call log and failures

void TestOneC::callLogFollowsCalls()
{
    ib->addElement(QStringLiteral("Фирмы"), {{"Код", "00001"}});
    Variant v1c = login(QStringLiteral("velmo"), QStringLiteral("pw"));
    Variant doc = v1c.call(QStringLiteral("CreateObject"), {"Документ.ОтчетККМ"});
    doc.call(QStringLiteral("ВыбратьДокументы"), {day(2010, 3, 15), day(2010, 3, 15)});
    doc.call(QStringLiteral("Новый"));
    doc.set(QStringLiteral("ДатаДок"), day(2010, 3, 15));
    Variant firms = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Фирмы"});
    firms.call(QStringLiteral("НайтиПоКоду"), {"00001", 0});
    doc.call(QStringLiteral("УстановитьАтрибут"), {"Фирма", firms.call(QStringLiteral("ТекущийЭлемент"))});
    doc.call(QStringLiteral("УстановитьАтрибут"), {"Курс", 1});
    try {
        doc.call(QStringLiteral("НетТакогоМетода"));
    } catch (const ole::OleError &) {
    }
    doc.call(QStringLiteral("записать"));

    // One entry per call, in order, including the failing НетТакогоМетода. The property read shows
    // as RMTrade, objects as <kind:id> and texts in quotes. Dates are in ISO form, property sets
    // show as name=value, and the password as ***. Names keep the spelling used, as записать
    // shows.
    const QStringList expected{
        "RMTrade",
        "Initialize(<RMTrade>, \"/D" + folder + " /Nvelmo /P***\", \"NO_SPLASH_SHOW\")",
        "CreateObject(\"Документ.ОтчетККМ\")",
        "ВыбратьДокументы(2010-03-15T00:00:00, 2010-03-15T00:00:00)",
        "Новый()",
        "ДатаДок=2010-03-15T00:00:00",
        "CreateObject(\"Справочник.Фирмы\")",
        "НайтиПоКоду(\"00001\", 0)",
        "ТекущийЭлемент()",
        "УстановитьАтрибут(\"Фирма\", <Справочник.Фирмы:1>)",
        "УстановитьАтрибут(\"Курс\", 1)",
        "НетТакогоМетода()",
        "записать()",
    };
    QCOMPARE(onec::callLog(), expected);
    QCOMPARE(onec::callNames().last(), QStringLiteral("записать"));
    // Entry 7 is the НайтиПоКоду call, recorded against the catalogue it was made on.
    QCOMPARE(onec::calls().at(7).object, QStringLiteral("Справочник.Фирмы"));

    // The same trace, with the objects, in the infobase folder; no password.
    const QString trace = fileText(folder + "/calls.log");
    // File lines carry the object before each call text: the application class for Initialize, the
    // kind for created objects.
    QVERIFY(trace.contains("V77.Application: Initialize(<RMTrade>, \"/D" + folder + " /Nvelmo /P***\""));
    QVERIFY(trace.contains("Документ.ОтчетККМ: записать()\n"));
    QVERIFY(!trace.contains("/Ppw"));

    use(Configuration::Trade8);
    onec::clearCallLog();
    Variant v8 = connected8();
    // In an 8 connection text only the Pwd value is masked, both in memory and in calls.log.
    QCOMPARE(onec::callLog(), QStringList{"Connect(\"File=\"" + folder + "\"; Usr=\"velmo\"; Pwd=\"***\";\")"});
    QVERIFY(!fileText(folder + "/calls.log").contains("Pwd=\"pw\""));
}

void TestOneC::callLogArguments_data()
{
    QTest::addColumn<Variant>("argument");
    QTest::addColumn<QString>("shown"); // empty: as debugText gives it
    QTest::newRow("cyrillic text") << Variant(QStringLiteral("Молоко 3,2%")) << QString();
    QTest::newRow("quotes in text") << Variant(QStringLiteral("ООО \"Ромашка\"")) << QString();
    QTest::newRow("three-byte signs") << Variant(QStringLiteral("№ 5 — 7 €")) << QString();
    QTest::newRow("empty text") << Variant(QString()) << QString();
    QTest::newRow("surrogate pair") << Variant(QString::fromUtf8("чай \xF0\x9F\x8D\xB5")) << QString();
    // A lone high surrogate cannot be encoded in UTF-8, so both the log and the file show U+FFFD
    // in its place. The other rows expect debugText unchanged.
    QTest::newRow("lone surrogate") << Variant(QString(QChar(0xd83c)) + QStringLiteral("x")) << QStringLiteral("\"\uFFFDx\"");
    QTest::newRow("Empty") << Variant() << QString();
    QTest::newRow("Null") << Variant::null() << QString();
    QTest::newRow("true") << Variant(true) << QString();
    QTest::newRow("negative whole") << Variant(qint64(-9'000'000'000)) << QString();
    QTest::newRow("whole real") << Variant(12.0) << QString();
    QTest::newRow("whole real of 16 digits") << Variant(1e15) << QString();
    QTest::newRow("negative whole real") << Variant(-1234.0) << QString();
    QTest::newRow("real") << Variant(0.1 + 0.2) << QString();
    QTest::newRow("negative zero") << Variant(-0.0) << QString();
    QTest::newRow("currency") << Variant::currency(1234.5) << QString();
    QTest::newRow("date") << Variant::date(QDateTime(QDate(2010, 3, 15), QTime(8, 30))) << QString();
}

// Each argument reaches the trace and calls.log as its debugText; UTF-8
// carries no lone surrogate, which shows as U+FFFD.
void TestOneC::callLogArguments()
{
    QFETCH(Variant, argument);
    QFETCH(QString, shown);
    Variant goods = login().call(QStringLiteral("CreateObject"), {"Справочник.Номенклатура"});
    const Variant element = goods.call(QStringLiteral("ТекущийЭлемент"));
    onec::clearCallLog();
    // The file already holds the login lines, and counting its newlines first lets the comparison
    // skip them.
    const qsizetype before = fileText(folder + "/calls.log").count('\n');
    goods.call(QStringLiteral("ПринадлежитГруппе"), {argument});
    goods.call(QStringLiteral("ПринадлежитГруппе"), {element});
    const QStringList expected{"ПринадлежитГруппе(" + (shown.isEmpty() ? argument.debugText() : shown) + ")",
                               "ПринадлежитГруппе(" + element.debugText() + ")"};
    QCOMPARE(onec::callLog(), expected);
    // mid(before) drops the earlier lines, and SkipEmptyParts drops the empty piece after the
    // final newline.
    const QStringList lines = fileText(folder + "/calls.log").split('\n', Qt::SkipEmptyParts).mid(before);
    QCOMPARE(lines, QStringList({"Справочник.Номенклатура: " + expected.at(0), "Справочник.Номенклатура: " + expected.at(1)}));
}

// Two connections name the same folder in different texts; the file still
// holds every call once, in the order made.
void TestOneC::callLogFileKeepsOrder()
{
    Variant first = login(QStringLiteral("velmo"), QStringLiteral("pw"));
    Variant second = ole::CreateObject(QStringLiteral("V77.Application"));
    // The second connection names the folder with a trailing slash, and both connections must
    // write to the same calls.log.
    QVERIFY(second.call(QStringLiteral("Initialize"), {second.get(QStringLiteral("RMTrade")),
                                                       "/D" + folder + "/ /Nvelmo /Ppw", "NO_SPLASH_SHOW"})
                .toBool());
    // RMTrade comes before any folder is known: start after the logins.
    onec::clearCallLog();
    const qsizetype logins = fileText(folder + "/calls.log").count('\n');
    for (int i = 0; i < 3; ++i) {
        first.call(QStringLiteral("CreateObject"), {"Документ.ОтчетККМ"});
        second.call(QStringLiteral("CreateObject"), {"Справочник.Фирмы"});
    }
    QStringList expected;
    // The expected file tail is rebuilt from the in-memory calls, so the alternating calls of the
    // two connections must come out interleaved exactly as made.
    for (const auto &call : onec::calls())
        expected.append(call.object + ": " + call.text);
    QCOMPARE(fileText(folder + "/calls.log").split('\n', Qt::SkipEmptyParts).mid(logins), expected);
}

// Memory keeps a window of the latest calls, in order; the file keeps all.
void TestOneC::callLogKeepsTheLatestCalls()
{
    Variant v1c = login(QStringLiteral("velmo"), QStringLiteral("pw"));
    const Variant firms = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Фирмы"});
    onec::clearCallLog();
    const qsizetype before = fileText(folder + "/calls.log").count('\n');
    // 45,001 calls overflow the memory window, which the test bounds between 10,000 and 20,000
    // entries. The kept calls must be a contiguous tail ending with the last call made.
    constexpr int made = 45'001;
    for (int i = 0; i < made; ++i)
        firms.call(QStringLiteral("НайтиПоКоду"), {QString::number(i), 0});

    const QList<onec::Call> kept = onec::calls();
    QVERIFY2(kept.size() >= 10'000 && kept.size() <= 20'000, QByteArray::number(kept.size()));
    // If 15,000 are kept, the first kept argument is 45001 - 15000 = 30001, and entry k must carry
    // 30001 + k.
    const int first = made - int(kept.size());
    for (qsizetype k = 0; k < kept.size(); ++k) {
        const QString text = QStringLiteral("НайтиПоКоду(\"%1\", 0)").arg(first + k);
        if (kept.at(k).text != text || kept.at(k).name != QStringLiteral("НайтиПоКоду")
            || kept.at(k).object != QStringLiteral("Справочник.Фирмы"))
            QFAIL(qPrintable(QStringLiteral("call %1: %2 %3").arg(k).arg(kept.at(k).object, kept.at(k).text)));
    }
    QCOMPARE(onec::callLog().last(), kept.last().text);
    const QStringList lines = fileText(folder + "/calls.log").split('\n', Qt::SkipEmptyParts).mid(before);
    // Unlike memory, the file must hold all 45,001 calls.
    QCOMPARE(lines.size(), made);
    QCOMPARE(lines.last(), QStringLiteral("Справочник.Фирмы: НайтиПоКоду(\"%1\", 0)").arg(made - 1));
}

// Many infobases, each reached under both spellings of its folder: every
// calls.log gets the calls made on its own infobase, all of them.
void TestOneC::callLogsOfManyFolders()
{
    QList<QString> folders;
    QList<Variant> apps;
    // 300 folders with two spellings each give 600 applications, and apps holds all of them until
    // the checks run.
    for (int i = 0; i < 300; ++i) {
        const QString f = env->makeFolder(QStringLiteral("ib") + QString::number(i));
        Infobase::create(f, Configuration::Trade);
        folders << f;
        for (const QString &spelling : {f, f + QLatin1Char('/')}) {
            Variant v1c = ole::CreateObject(QStringLiteral("V77.Application"));
            QVERIFY(v1c.call(QStringLiteral("Initialize"),
                             {v1c.get(QStringLiteral("RMTrade")), "/D" + spelling + " /Nvelmo /P", ""})
                        .toBool());
            v1c.call(QStringLiteral("CreateObject"), {"Справочник.Фирмы"});
            apps << v1c;
        }
    }
    onec::clearCallLog();
    for (const QString &f : std::as_const(folders)) {
        const QStringList lines = fileText(f + "/calls.log").split('\n', Qt::SkipEmptyParts);
        // Both spellings write to one file: two Initialize lines and two CreateObject lines per
        // folder. RMTrade is read before any folder is known, so it does not appear.
        QCOMPARE(lines.count("V77.Application: CreateObject(\"Справочник.Фирмы\")"), 2);
        QCOMPARE(lines.size(), 4); // Initialize and CreateObject, twice
    }
}

// A program that only runs its event loop after its calls still leaves a
// complete calls.log behind, without anyone reading the trace.
void TestOneC::callLogFileCompleteOnceIdle()
{
    Variant v1c = login(QStringLiteral("velmo"), QStringLiteral("pw"));
    const Variant firms = v1c.call(QStringLiteral("CreateObject"), {"Справочник.Фирмы"});
    onec::clearCallLog();
    const qsizetype before = fileText(folder + "/calls.log").count('\n');
    QStringList expected;
    for (int i = 0; i < 500; ++i) {
        firms.call(QStringLiteral("НайтиПоКоду"), {QString::number(i), 0});
        expected << QStringLiteral("Справочник.Фирмы: НайтиПоКоду(\"%1\", 0)").arg(i);
    }
    // Only the event loop runs after the calls, for 250 ms, and nobody reads the trace. The file
    // must then hold all 500 lines.
    QEventLoop loop;
    QTimer::singleShot(250, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(fileText(folder + "/calls.log").split('\n', Qt::SkipEmptyParts).mid(before), expected);
}

void TestOneC::failureInjection_data()
{
    QTest::addColumn<QString>("method"); // as the test sets it
    QTest::addColumn<int>("nth");
    QTest::addColumn<QList<bool>>("raises"); // per Записать call, four calls
    // failOn(method, n) with n 0 fails every call to the method, while n k fails only the k-th
    // call. The name matches in any case, and failing another method leaves Записать untouched.
    QTest::newRow("every call") << "Записать" << 0 << QList<bool>{true, true, true, true};
    QTest::newRow("second call only") << "Записать" << 2 << QList<bool>{false, true, false, false};
    QTest::newRow("name in other case") << "ЗАПИСАТЬ" << 1 << QList<bool>{true, false, false, false};
    QTest::newRow("other method") << "НоваяСтрока" << 0 << QList<bool>{false, false, false, false};
}

void TestOneC::failureInjection()
{
    QFETCH(QString, method);
    QFETCH(int, nth);
    QFETCH(QList<bool>, raises);
    Variant doc = login().call(QStringLiteral("CreateObject"), {"Документ.ОтчетККМ"});
    doc.call(QStringLiteral("Новый"));
    // Set after Новый, so the failure counting starts with the first Записать below.
    onec::failOn(method, nth);
    QList<bool> seen;
    for (int i = 0; i < raises.size(); ++i) {
        bool raised = false;
        try {
            doc.call(QStringLiteral("Записать"));
        } catch (const ole::OleError &) {
            raised = true;
        }
        seen << raised;
    }
    QCOMPARE(seen, raises);
    // The failed calls were logged as well, and stored nothing.
    QCOMPARE(onec::callNames().count(QStringLiteral("Записать")), 4);
    QCOMPARE(ib->documents(QStringLiteral("ОтчетККМ")).size(), raises.contains(false) ? 1 : 0);
}

void TestOneC::failureOnOneElement()
{
    use(Configuration::Pharmacy);
    const Ref s = ib->addElement(QStringLiteral("Серии"), {{"Код", "S"}});
    ib->addElement(QStringLiteral("Партии"), {{"Код", "P1"}, {"ШтрихКодВнут", "111"}}, s);
    const Ref p2 = ib->addElement(QStringLiteral("Партии"), {{"Код", "P2"}, {"ШтрихКодВнут", "222"}}, s);
    ib->addElement(QStringLiteral("Партии"), {{"Код", "P3"}, {"ШтрихКодВнут", "333"}}, s);
    // Reading ШтрихКодВнут raises only while P2 is the current element, and the selection carries
    // on past it.
    onec::failOnElement(QStringLiteral("ШтрихКодВнут"), p2);
    Variant batches = login().call(QStringLiteral("CreateObject"), {"Справочник.Партии"});
    batches.call(QStringLiteral("ВыбратьЭлементы"));
    QStringList seen;
    while (batches.call(QStringLiteral("ПолучитьЭлемент")).toInt() == 1) {
        try {
            seen << batches.call(QStringLiteral("ШтрихКодВнут")).toText();
        } catch (const ole::OleError &) {
            seen << QStringLiteral("raised");
        }
    }
    QCOMPARE(seen, (QStringList{"111", "raised", "333"}));
    // Once the behaviour is reset, the same element reads normally.
    onec::resetBehaviour();
    batches.call(QStringLiteral("НайтиПоКоду"), {"P2", 0});
    QCOMPARE(batches.call(QStringLiteral("ТекущийЭлемент")).call(QStringLiteral("ШтрихКодВнут")).toText(),
             QStringLiteral("222"));
}

// --- the 1C 8 module

void TestOneC::saveKL_data()
{
    QTest::addColumn<int>("setting"); // 0 default, 1 result set, 2 raises
    QTest::addColumn<Variant>("result");
    QTest::addColumn<bool>("accepted");
    // SaveKL stores one line of its eight arguments when its answer is 0 or Empty. A non-zero
    // number, a text that is no number, or a raise stores nothing.
    QTest::newRow("default 0") << 0 << Variant(0) << true;
    QTest::newRow("non-zero number") << 1 << Variant(1) << false;
    QTest::newRow("nothing") << 1 << Variant() << true;
    QTest::newRow("text that is no number") << 1 << Variant("ошибка") << false;
    QTest::newRow("raises") << 2 << Variant() << false;
}

void TestOneC::saveKL()
{
    QFETCH(int, setting);
    QFETCH(Variant, result);
    QFETCH(bool, accepted);
    use(Configuration::Trade8);
    if (setting == 1)
        onec::setSaveKLResult(result);
    onec::setSaveKLRaises(setting == 2);
    const Variant module = connected8().get(QStringLiteral("VelmoDovlen"));
    const ole::Args args{"15.03.2010", "00001", "00002", "00003", "123", 10.5, 2, 10};
    if (setting == 2) {
        QVERIFY_THROWS_EXCEPTION(ole::OleError, module.call(QStringLiteral("SaveKL"), args));
    } else {
        const Variant got = module.call(QStringLiteral("savekl"), args);
        // The answer keeps the exact type and value that were set, so Empty stays Empty and text
        // stays text.
        QCOMPARE(got.valueType(), result.valueType());
        QVERIFY(got.sameValue(result));
    }
    const auto lines = ib->savedLines();
    QCOMPARE(lines.size(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(lines[0].size(), 8);
        QCOMPARE(lines[0][0].toString(), QStringLiteral("15.03.2010"));
        QCOMPARE(lines[0][3].toString(), QStringLiteral("00003"));
        QCOMPARE(lines[0][5].toDouble(), 10.5);
        QCOMPARE(lines[0][7].toInt(), 10);
    }
    // Two arguments are too few for SaveKL whatever the setting, and the call throws.
    QVERIFY_THROWS_EXCEPTION(ole::OleError, module.call(QStringLiteral("SaveKL"), {"15.03.2010", "00001"}));
}

void TestOneC::getGoods_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    // GetGoods finds goods by code or by any entry of the comma-separated Штрихкод list. It
    // answers name|price|0| with a decimal comma and no fraction on whole prices. Unknown or empty
    // codes answer 0.
    QTest::newRow("by code") << "123" << "Молоко, 1 л|12,5|0|";
    QTest::newRow("by one of the barcodes") << "4600000000002" << "Молоко, 1 л|12,5|0|";
    QTest::newRow("whole price") << "7" << "Хлеб|30|0|";
    QTest::newRow("unknown") << "999" << "0";
    QTest::newRow("empty") << "" << "0";
}

void TestOneC::getGoods()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    use(Configuration::Trade8);
    // The milk has two barcodes in one comma-separated text, and the row with the second one must
    // still find it.
    ib->addElement(QStringLiteral("Номенклатура"), {{"Код", "123"},
                                                    {"Наименование", "Молоко, 1 л"},
                                                    {"Цена", 12.5},
                                                    {"Штрихкод", "4600000000001,4600000000002"}});
    ib->addElement(QStringLiteral("Номенклатура"), {{"Код", "7"}, {"Наименование", "Хлеб"}, {"Цена", 30}});
    const Variant module = connected8().get(QStringLiteral("VelmoDovlen"));
    QCOMPARE(module.call(QStringLiteral("GetGoods"), {"00001", code}).toText(), expected);
}

void TestOneC::setDocMakesOrder()
{
    use(Configuration::Trade8);
    const Ref milk = ib->addElement(QStringLiteral("Номенклатура"), {{"Код", "123"}, {"Цена", 12.5}});
    const Ref bread = ib->addElement(QStringLiteral("Номенклатура"), {{"Код", "7"}, {"Цена", 30}});
    const Variant module = connected8().get(QStringLiteral("VelmoDovlen"));
    // Items are code-quantity pairs separated by semicolons, with a decimal comma allowed. Unknown
    // code 999 and the piece rest are skipped, and the order number is nine digits.
    QCOMPARE(module.call(QStringLiteral("SetDoc"), {"00001", "00002", "00003", "123-2;999-1;7-1,5;rest"}).toText(),
             QStringLiteral("000000001"));
    // An order with no known item is not made and answers 0. The next order still gets number 2.
    QCOMPARE(module.call(QStringLiteral("SetDoc"), {"00001", "00002", "00003", "999-1;"}).toText(), QStringLiteral("0"));
    QCOMPARE(module.call(QStringLiteral("SetDoc"), {"00001", "00002", "00003", "7-1;"}).toText(),
             QStringLiteral("000000002"));

    const auto orders = ib->documents(QString::fromUtf8(onec::kOrderKind));
    QCOMPARE(orders.size(), 2);
    const auto &order = orders[0];
    QCOMPARE(order.header.value("Номер").toString(), QStringLiteral("000000001"));
    QCOMPARE(order.header.value("Склад").toString(), QStringLiteral("00002"));
    QCOMPARE(order.header.value("ККМ").toString(), QStringLiteral("00003"));
    QCOMPARE(order.rows.size(), 2);
    QCOMPARE(order.rows[0].value("Номенклатура").value<Ref>(), milk);
    QCOMPARE(order.rows[0].value("Количество").toDouble(), 2.0);
    QCOMPARE(order.rows[1].value("Номенклатура").value<Ref>(), bread);
    QCOMPARE(order.rows[1].value("Количество").toDouble(), 1.5);
    // The total is the sum of price times quantity: 12.5 × 2 + 30 × 1.5 = 25 + 45 = 70.
    QCOMPARE(order.header.value("СуммаДокумента").toDouble(), 70.0);

    // A test can stand in for the module function.
    onec::setModuleFunction(QStringLiteral("setdoc"), [](const ole::Args &args) {
        return Variant(args.at(3).toText().size());
    });
    QCOMPARE(module.call(QStringLiteral("SetDoc"), {"", "", "", "abc"}).toInt(), 3);
}

void TestOneC::automationFileFindsServers()
{
    // ole::automationFile names the file that maps server names to libraries, and its folder is
    // created before writing.
    const QString file = ole::automationFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Other.Server=/opt/other.so\nv77.application=/old/path.so\n");
    }
    // writeAutomationFile keeps lines for other servers and replaces an entry whose name matches
    // in another case. It writes both server names with the given library.
    onec::writeAutomationFile(onec::libraryPath());
    const QStringList lines = fileText(file).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{"Other.Server=/opt/other.so", "V77.Application=" + onec::libraryPath(),
                                 "V82.Application=" + onec::libraryPath()}));

    // After both servers are unregistered, creating V82.Application registers the servers again
    // from the automation file, and V77.Application comes back with it.
    ole::unregisterServer(QStringLiteral("V77.Application"));
    ole::unregisterServer(QStringLiteral("V82.Application"));
    QVERIFY(!ole::isRegistered(QStringLiteral("V82.Application")));
    QVERIFY(ole::CreateObject(QStringLiteral("V82.Application")).isObject());
    QVERIFY(ole::isRegistered(QStringLiteral("V77.Application")));
}

QTEST_GUILESS_MAIN(TestOneC)
#include "tst_onec.moc"
