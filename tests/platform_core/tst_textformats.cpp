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
    void localeFormatsShown_data();
    void localeFormatsShown();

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

void TestTextFormats::localeFormatsShown_data()
{
    // Formats of the C library's locales and what they show on 5 March 2010
    // at 09:05:07 and on 16 December 2026 at 23:29:27.
    QTest::addColumn<QString>("cformat");
    QTest::addColumn<QString>("morning");
    QTest::addColumn<QString>("evening");

    QTest::newRow("%r (en_US)") << "%r" << "09:05:07 AM" << "11:29:27 PM";
    QTest::newRow("12-hour with zone") << "%I:%M:%S %p %Z" << "09:05:07 AM" << "11:29:27 PM";
    QTest::newRow("zone first") << "%Z %I:%M:%S %p" << "09:05:07 AM" << "11:29:27 PM";
    QTest::newRow("%l and %P (en_GB)") << "%l:%M:%S %P %Z" << "9:05:07 am" << "11:29:27 pm";
    QTest::newRow("%P first") << "%P %I:%M:%S" << "am 09:05:07" << "pm 11:29:27";
    QTest::newRow("%k") << "%k:%M:%S" << "9:05:07" << "23:29:27";
    QTest::newRow("%T") << "%T" << "09:05:07" << "23:29:27";
    QTest::newRow("%R") << "%R" << "09:05" << "23:29";
    QTest::newRow("alternative digits") << "%OH:%OM:%OS" << "09:05:07" << "23:29:27";
    QTest::newRow("literal letters") << "kl. %H.%M" << "kl. 09.05" << "kl. 23.29";
    QTest::newRow("a quote") << "%H'%M" << "09'05" << "23'29";
    QTest::newRow("%D") << "%D" << "03/05/10" << "12/16/26";
    QTest::newRow("%F") << "%F" << "2010-03-05" << "2026-12-16";
    QTest::newRow("%x and %X (C locale)") << "%x %X" << "03/05/10 09:05:07" << "12/16/26 23:29:27";
    QTest::newRow("no leading zeros") << "%-d.%-m.%Y" << "5.3.2010" << "16.12.2026";
    QTest::newRow("%e") << "%e.%m.%y" << "5.03.10" << "16.12.26";
    QTest::newRow("names") << "%a %d %b %Y" << "Fri 05 Mar 2010" << "Wed 16 Dec 2026";
    QTest::newRow("full names") << "%A, %B %d" << "Friday, March 05" << "Wednesday, December 16";
    QTest::newRow("century and year") << "%OC%Oy/%m/%Od" << "2010/03/05" << "2026/12/16";
    QTest::newRow("era year") << "%d/%m/%Ey" << "05/03/10" << "16/12/26";
}

void TestTextFormats::localeFormatsShown()
{
    QFETCH(QString, cformat);
    QFETCH(QString, morning);
    QFETCH(QString, evening);
    const QString qt = regional::fromStrftime(cformat);
    QCOMPARE(QDateTime(QDate(2010, 3, 5), QTime(9, 5, 7)).toString(qt), morning);
    QCOMPARE(QDateTime(QDate(2026, 12, 16), QTime(23, 29, 27)).toString(qt), evening);
}

QTEST_GUILESS_MAIN(TestTextFormats)
#include "tst_textformats.moc"
