/*
 * Tests ole::Variant: its conversions to integer, real, text and bool, by-reference values, and
 * late-bound calls by name on an ole::Dispatch object. It also tests creating objects through
 * ole::CreateObject from the server registry. Counter is the one test server: it counts calls to
 * its method and keeps a visible flag behind a property. registerServer changes what every later
 * CreateObject sees, so the slot that registers a server also unregisters it before it ends.
 */
#include "Automation.h"
#include "TestSupport.h"

#include <QtTest>

using ole::Variant;
// Lets Variant serve as a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(ole::Variant)

namespace {

// A server with one method and one property, to see calls by name.
class Counter : public ole::Dispatch {
public:
    Counter()
    {
        // The method ignores its arguments and returns the count after incrementing it, so the
        // first call returns 1.
        addMethod(QStringLiteral("ВыбратьЭлементы"), [this](ole::Args &) { return Variant(++calls); });
        // The property pairs a getter with a setter that converts the assigned Variant with
        // toBool.
        addProperty(QStringLiteral("visible"), [this] { return Variant(visible); },
                    [this](const Variant &v) { visible = v.toBool(); });
    }
    int calls = 0;
    bool visible = true;
};

} // namespace

class TestVariant : public QObject {
    Q_OBJECT
private slots:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void conversions_data();
    void conversions();
    void conversionFailures_data();
    void conversionFailures();
    void byReferenceFollowsTarget();
    void namesIgnoreLetterCase();
    void createObjectNeedsRegisteredServer();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestVariant::conversions_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<qint64>("asInt");
    QTest::addColumn<double>("asReal");
    QTest::addColumn<QString>("asText");
    QTest::addColumn<bool>("asBool");

    QTest::newRow("empty") << Variant() << qint64(0) << 0.0 << QString() << false;
    // True converts to -1 as an integer and as a real, and to the text True.
    QTest::newRow("true reads -1") << Variant(true) << qint64(-1) << -1.0 << "True" << true;
    QTest::newRow("false") << Variant(false) << qint64(0) << 0.0 << "False" << false;
    QTest::newRow("integer") << Variant(42) << qint64(42) << 42.0 << "42" << true;
    QTest::newRow("real, regional separator") << Variant(28.5) << qint64(28) << 28.5 << "28,5" << true;
    // Halves round to the even neighbour: 2.5 gives 2, and 28.5 in the row above gives 28 the same
    // way.
    QTest::newRow("real rounds half to even") << Variant(2.5) << qint64(2) << 2.5 << "2,5" << true;
    // currency keeps four decimals, so 12.34567 becomes 12.3457 both as a real and in the
    // comma-separated text.
    QTest::newRow("currency") << Variant::currency(12.34567) << qint64(12) << 12.3457 << "12,3457" << true;
    QTest::newRow("text number with comma") << Variant("10,5") << qint64(10) << 10.5 << "10,5" << true;
    // Text with a point also parses as a number: 1.5 reads as 1.5 and rounds to the even 2. The
    // text itself comes back unchanged.
    QTest::newRow("text number with point") << Variant("1.5") << qint64(2) << 1.5 << "1.5" << true;
    // The text 0 is false as a boolean, while the non-zero numbers above are all true.
    QTest::newRow("text zero") << Variant("0") << qint64(0) << 0.0 << "0" << false;
}

void TestVariant::conversions()
{
    QFETCH(Variant, value);
    QFETCH(qint64, asInt);
    QFETCH(double, asReal);
    QFETCH(QString, asText);
    QFETCH(bool, asBool);
    QCOMPARE(value.toInt(), asInt);
    QCOMPARE(value.toReal(), asReal);
    QCOMPARE(value.toText(), asText);
    QCOMPARE(value.toBool(), asBool);
}

void TestVariant::conversionFailures_data()
{
    QTest::addColumn<Variant>("value");
    QTest::newRow("text that is no number") << Variant("abc");
    // Unlike an empty Variant, which reads as 0, null and object values have no number, so toInt
    // and toReal throw OleError.
    QTest::newRow("null") << Variant::null();
    QTest::newRow("object") << Variant(ole::ObjectPtr(std::make_shared<Counter>()));
}

void TestVariant::conversionFailures()
{
    QFETCH(Variant, value);
    QVERIFY_THROWS_EXCEPTION(ole::OleError, value.toInt());
    QVERIFY_THROWS_EXCEPTION(ole::OleError, value.toReal());
}

void TestVariant::byReferenceFollowsTarget()
{
    auto target = std::make_shared<Variant>(5);
    const Variant ref = Variant::byRef(target);
    QCOMPARE(ref.type(), Variant::Type::ByRef);
    // A by-reference Variant reads through to the shared target at each conversion, so an
    // assignment to the target shows through ref.
    QCOMPARE(ref.toInt(), 5);
    *target = Variant("x");
    QCOMPARE(ref.toText(), QStringLiteral("x"));
    // A reference to an empty Variant is itself empty but not null.
    QVERIFY(!Variant::byRef(std::make_shared<Variant>()).isNull());
    QVERIFY(Variant::byRef(std::make_shared<Variant>()).isEmpty());
}

void TestVariant::namesIgnoreLetterCase()
{
    auto counter = std::make_shared<Counter>();
    const Variant obj{ole::ObjectPtr(counter)};
    // Each call increments calls, so the three reads return 1, 2 and 3 whatever the letter case of
    // the name.
    QCOMPARE(obj.call(QStringLiteral("ВыбратьЭлементы")).toInt(), 1);
    QCOMPARE(obj.call(QStringLiteral("Выбратьэлементы")).toInt(), 2);
    QCOMPARE(obj.get(QStringLiteral("выбратьэлементы")).toInt(), 3); // a method answers a read
    obj.set(QStringLiteral("Visible"), false);
    QVERIFY(!counter->visible);
    // An unknown name on an object and any call on a value that is no object both throw OleError.
    QVERIFY_THROWS_EXCEPTION(ole::OleError, obj.call(QStringLiteral("Нет")));
    QVERIFY_THROWS_EXCEPTION(ole::OleError, Variant(3).call(QStringLiteral("x")));
}

void TestVariant::createObjectNeedsRegisteredServer()
{
    QVERIFY_THROWS_EXCEPTION(ole::OleError, ole::CreateObject(QStringLiteral("Test.Counter")));
    ole::registerServer(QStringLiteral("Test.Counter"), [] { return std::make_shared<Counter>(); });
    // Server names are looked up regardless of letter case.
    const Variant a = ole::CreateObject(QStringLiteral("test.counter"));
    const Variant b = ole::CreateObject(QStringLiteral("Test.Counter"));
    QVERIFY(a.isObject());
    QVERIFY(!a.sameValue(b)); // a new object per call
    QVERIFY(a.sameValue(a));
    // After unregistering, the name is unknown again, so a later CreateObject throws, as it did
    // before registering.
    ole::unregisterServer(QStringLiteral("Test.Counter"));
    QVERIFY_THROWS_EXCEPTION(ole::OleError, ole::CreateObject(QStringLiteral("Test.Counter")));
}

QTEST_GUILESS_MAIN(TestVariant)
#include "tst_variant.moc"
