#include "OneCStandin.h"
#include "Automation.h"
#include "TestSupport.h"

#include <QtTest>

using ole::Variant;

class TestOneC : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { onec::registerServers(); }
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        onec::resetBehaviour();
        onec::clearCallLog();
    }
    void cleanup() { env.reset(); }
    void smoke();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestOneC::smoke()
{
    const QString folder = env->makeFolder("ib");
    auto ib = onec::Infobase::create(folder);
    ib.addUser("velmo", "secret");
    ib.addElement("Справочник.Фирмы", {{"Код", "00001"}, {"Наименование", "Фирма"}});
    Variant v1c = ole::CreateObject("V77.Application");
    Variant rm = v1c.call("RMTrade");
    QVERIFY(v1c.call("Initialize", {rm, "/D" + folder + " /Nvelmo /Psecret", "NO_SPLASH_SHOW"}).toBool());
    Variant doc = v1c.call("CreateObject", {"Документ.ОтчетККМ"});
    QCOMPARE(doc.call("ВыбратьДокументы", {Variant::date(QDate(2010, 3, 15)), Variant::date(QDate(2010, 3, 15))}).toInt(), 0);
    doc.call("Новый");
    doc.set("ДатаДок", Variant::date(QDate(2010, 3, 15)));
    Variant firms = v1c.call("CreateObject", {"Справочник.фирмы"});
    firms.call("НайтиПоКоду", {"00001", 0});
    doc.call("УстановитьАтрибут", {"Фирма", firms.call("ТекущийЭлемент")});
    doc.call("НоваяСтрока");
    doc.call("УстановитьАтрибут", {"Сумма", 28.5});
    doc.call("Записать");
    auto docs = onec::Infobase::open(folder).documents("Документ.ОтчетККМ");
    QCOMPARE(docs.size(), 1);
    QCOMPARE(docs[0].header["Фирма"].value<onec::Ref>(), ib.findByCode("Фирмы", "00001"));
    QCOMPARE(docs[0].rows[0]["Сумма"].toDouble(), 28.5);
    qDebug().noquote() << onec::callLog().join("\n");
}

QTEST_GUILESS_MAIN(TestOneC)
#include "tst_onec.moc"
