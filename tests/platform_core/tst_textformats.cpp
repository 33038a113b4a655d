#include "CodePage.h"
#include "Regional.h"
#include "TestSupport.h"

#include <QtTest>

class TestTextFormats : public QObject {
    Q_OBJECT
private slots:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void codePageRoundTrip();
    void codePageUnmappable();
    void currencyText_data();
    void currencyText();
    void dateTimeText();
    void fromStrftime_data();
    void fromStrftime();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestTextFormats::codePageRoundTrip()
{
    const QString text = QStringLiteral("Сервер не с конфигурирован... Ёё №");
    const QByteArray bytes = cp1251::encode(text);
    QCOMPARE(bytes.size(), text.size());
    QCOMPARE(bytes.at(0), char(0xD1)); // С
    QCOMPARE(cp1251::decode(bytes), text);
    // Every byte decodes and comes back, 0x98 (no character) included.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QCOMPARE(cp1251::encode(cp1251::decode(all)), all);
}

void TestTextFormats::codePageUnmappable()
{
    QCOMPARE(cp1251::encode(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
    QVERIFY(!cp1251::representable(QStringLiteral("\u4e2d")));
    QVERIFY(cp1251::representable(QStringLiteral("Касса №1")));
}

void TestTextFormats::currencyText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("point");

    QTest::newRow("whole") << 100.0 << "100" << "100";
    QTest::newRow("half") << 12.5 << "12,5" << "12.5";
    QTest::newRow("ten-thousandths") << 18.9 << "18,9" << "18.9";
    QTest::newRow("rounded to four places") << 1.23456 << "1,2346" << "1.2346";
    QTest::newRow("binary noise dropped") << 0.1 + 0.2 << "0,3" << "0.3";
    QTest::newRow("zero") << 0.0 << "0" << "0";
    QTest::newRow("tiny rounds to zero") << 0.00004 << "0" << "0";
    QTest::newRow("negative") << -2.75 << "-2,75" << "-2.75";
    QTest::newRow("no thousands separator") << 1234567.5 << "1234567,5" << "1234567.5";
}

void TestTextFormats::currencyText()
{
    QFETCH(double, value);
    QFETCH(QString, russian);
    QFETCH(QString, point);
    QCOMPARE(regional::currencyText(value), russian);
    QCOMPARE(regional::currencyText(value, QLatin1Char('.')), point);
}

void TestTextFormats::dateTimeText()
{
    QCOMPARE(regional::formatDate(QDate(2010, 3, 15)), QStringLiteral("15.03.2010"));
    QCOMPARE(regional::formatTime(QTime(9, 5, 7)), QStringLiteral("09:05:07"));
    QCOMPARE(regional::formatDateTime(QDateTime(QDate(2010, 3, 15), QTime(0, 0))), QStringLiteral("15.03.2010"));
    QCOMPARE(regional::formatDateTime(QDateTime(QDate(2010, 3, 15), QTime(9, 5, 7))),
             QStringLiteral("15.03.2010 09:05:07"));
}

void TestTextFormats::fromStrftime_data()
{
    QTest::addColumn<QString>("cformat");
    QTest::addColumn<QString>("qt");
    QTest::newRow("C locale date") << "%m/%d/%y" << "MM/dd/yy";
    QTest::newRow("russian date") << "%d.%m.%Y" << "dd.MM.yyyy";
    QTest::newRow("time") << "%H:%M:%S" << "HH:mm:ss";
    QTest::newRow("time zone left out") << "%T %Z" << "HH:mm:ss";
}

void TestTextFormats::fromStrftime()
{
    QFETCH(QString, cformat);
    QFETCH(QString, qt);
    QCOMPARE(regional::fromStrftime(cformat), qt);
}

QTEST_GUILESS_MAIN(TestTextFormats)
#include "tst_textformats.moc"
