/*
 * Checks the text conversions in cp1251 and regional: code-page encoding and decoding, currency,
 * date and time text, and the mapping of strftime formats to Qt date patterns. Each data-driven
 * slot pairs a _data method that builds rows with a slot that fetches the columns by name, so the
 * column names and types in both must match. localeFormatsShown renders two fixed moments both
 * through the C library's strftime and through the pattern fromStrftime produces, and compares
 * them. Only the row's empty cells take strftime's text as the answer.
 */
#include "CodePage.h"
#include "Regional.h"
#include "TestSupport.h"

#include <QtTest>
#include <clocale>
#include <ctime>

// Qt Test runs each private slot as a test function, calling init before and cleanup after every
// one, so each slot gets its own TestEnvironment.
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
    // Owned per slot and reset in cleanup, so whatever the environment sets up is torn down before
    // the next slot starts.
    std::unique_ptr<TestEnvironment> env;
};

void TestTextFormats::codePageRoundTrip()
{
    // Mixes Cyrillic letters, ASCII punctuation, a space and characters outside the basic Cyrillic
    // alphabet, so the round trip covers more than one run of letters.
    const QString text = QStringLiteral("Сервер не с конфигурирован... Ёё №");
    const QByteArray bytes = cp1251::encode(text);
    // A single-byte code page: each character must take exactly one byte, so the two sizes are
    // equal.
    QCOMPARE(bytes.size(), text.size());
    QCOMPARE(bytes.at(0), char(0xD1)); // С
    QCOMPARE(cp1251::decode(bytes), text);
    // Every byte decodes and comes back, 0x98 (no character) included.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Decoding then encoding must give back the very same 256 bytes, so the byte with no character
    // must still decode to something that encode turns back into it.
    QCOMPARE(cp1251::encode(cp1251::decode(all)), all);
}

void TestTextFormats::codePageUnmappable()
{
    // A character with no byte in the code page becomes one '?', and the characters around it keep
    // their places: three characters give three bytes.
    QCOMPARE(cp1251::encode(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
    // representable is false as soon as any character lacks a byte. A mix of Cyrillic, the numero
    // sign, a space and a digit passes.
    QVERIFY(!cp1251::representable(QStringLiteral("\u4e2d")));
    QVERIFY(cp1251::representable(QStringLiteral("Касса №1")));
}

void TestTextFormats::currencyText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("point");

    // Each row gives the expected text with the default separator, a comma, and with a point
    // passed in explicitly.
    QTest::newRow("whole") << 100.0 << "100" << "100";
    QTest::newRow("half") << 12.5 << "12,5" << "12.5";
    QTest::newRow("ten-thousandths") << 18.9 << "18,9" << "18.9";
    // Rounding is to four decimal places and trailing zeros are dropped: 1.23456 gives 1.2346,
    // while 12.5 gives 12,5 rather than 12,5000.
    QTest::newRow("rounded to four places") << 1.23456 << "1,2346" << "1.2346";
    // In double arithmetic 0.1 + 0.2 is slightly above 0.3. Rounding to four places removes the
    // excess, so the text is 0,3.
    QTest::newRow("binary noise dropped") << 0.1 + 0.2 << "0,3" << "0.3";
    QTest::newRow("zero") << 0.0 << "0" << "0";
    // 0.00004 rounds to zero at four places and shows as a bare 0, with no sign or decimals.
    QTest::newRow("tiny rounds to zero") << 0.00004 << "0" << "0";
    QTest::newRow("negative") << -2.75 << "-2,75" << "-2.75";
    // Digits are never grouped, so a value in the millions is one unbroken run of digits.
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
    // Dates are day.month.year with a two-digit day and month and a four-digit year. Times are
    // zero-padded 24-hour text.
    QCOMPARE(regional::formatDate(QDate(2010, 3, 15)), QStringLiteral("15.03.2010"));
    QCOMPARE(regional::formatTime(QTime(9, 5, 7)), QStringLiteral("09:05:07"));
    // At midnight formatDateTime writes the date alone. Any other time is appended after a single
    // space.
    QCOMPARE(regional::formatDateTime(QDateTime(QDate(2010, 3, 15), QTime(0, 0))), QStringLiteral("15.03.2010"));
    QCOMPARE(regional::formatDateTime(QDateTime(QDate(2010, 3, 15), QTime(9, 5, 7))),
             QStringLiteral("15.03.2010 09:05:07"));
}

void TestTextFormats::fromStrftime_data()
{
    QTest::addColumn<QString>("cformat");
    QTest::addColumn<QString>("qt");
    // strftime conversions map to Qt pattern letters: %m to MM, %d to dd, %y to yy, %Y to yyyy, %H
    // to HH, %M to mm and %S to ss.
    QTest::newRow("C locale date") << "%m/%d/%y" << "MM/dd/yy";
    QTest::newRow("russian date") << "%d.%m.%Y" << "dd.MM.yyyy";
    QTest::newRow("time") << "%H:%M:%S" << "HH:mm:ss";
    // %T expands to the hour, minute and second pattern. %Z is dropped, and the space before it
    // goes with it.
    QTest::newRow("time zone left out") << "%T %Z" << "HH:mm:ss";
}

void TestTextFormats::fromStrftime()
{
    QFETCH(QString, cformat);
    QFETCH(QString, qt);
    QCOMPARE(regional::fromStrftime(cformat), qt);
}

namespace {

// What the C library's strftime writes for a moment, in the C locale.
QString strftimeText(const QString &cformat, const QDateTime &moment)
{
    // Value-initialised, so the fields not set below start at zero before mktime fills them.
    std::tm t{};
    // struct tm counts years from 1900 and months from 0, so 5 March 2010 becomes year 110, month
    // 2.
    t.tm_year = moment.date().year() - 1900;
    t.tm_mon = moment.date().month() - 1;
    t.tm_mday = moment.date().day();
    t.tm_hour = moment.time().hour();
    t.tm_min = moment.time().minute();
    t.tm_sec = moment.time().second();
    t.tm_isdst = 0;
    // mktime normalises the fields and fills in the weekday and day of the year, which conversions
    // such as %a, %A and %j need. Its return value is not used.
    std::mktime(&t);
    char buffer[256];
    // strftime returns the count of bytes written, without the terminating null, or 0 when the
    // result does not fit in 256 bytes. An overlong result therefore reads as empty text.
    const std::size_t n = std::strftime(buffer, sizeof buffer, cformat.toUtf8().constData(), &t);
    return QString::fromUtf8(buffer, qsizetype(n));
}

} // namespace

void TestTextFormats::localeFormatsShown_data()
{
    // What a format shows on 5 March 2010 at 09:05:07 and on 16 December
    // 2026 at 23:29:27: what strftime writes, or, where the translation
    // differs from it in a way it names, the text given (empty: as strftime).
    QTest::addColumn<QString>("cformat");
    QTest::addColumn<QString>("morning");
    QTest::addColumn<QString>("evening");
    // An empty cell marks a moment where strftime's own output is the expected text.
    // localeFormatsShown makes that substitution.
    const QString asC;

    QTest::newRow("%r (en_US)") << "%r" << asC << asC;
    QTest::newRow("12-hour with zone") << "%I:%M:%S %p %Z" << "09:05:07 AM" << "11:29:27 PM";
    QTest::newRow("zone first") << "%Z %I:%M:%S %p" << "09:05:07 AM" << "11:29:27 PM";
    // %l is the blank-padded 12-hour hour and %P the lower-case am or pm. strftime writes a blank
    // before 9; the expected text has none.
    QTest::newRow("%l and %P (en_GB)") << "%l:%M:%S %P %Z" << "9:05:07 am" << "11:29:27 pm";
    QTest::newRow("%P first") << "%P %I:%M:%S" << asC << asC;
    // %k blank-pads the 24-hour hour. strftime writes a blank before 9 and the translation does
    // not, while at 23 the two agree.
    QTest::newRow("%k") << "%k:%M:%S" << "9:05:07" << asC;
    QTest::newRow("%T") << "%T" << asC << asC;
    QTest::newRow("%R") << "%R" << asC << asC;
    QTest::newRow("alternative digits") << "%OH:%OM:%OS" << asC << asC;
    QTest::newRow("literal letters") << "kl. %H.%M" << asC << asC;
    QTest::newRow("a quote") << "%H'%M" << asC << asC;
    QTest::newRow("%D") << "%D" << asC << asC;
    QTest::newRow("%F") << "%F" << asC << asC;
    QTest::newRow("%x and %X (C locale)") << "%x %X" << asC << asC;
    // In the C locale %c blank-pads the day of the month, giving two spaces before 5, and the
    // translation writes one. On the 16th the two agree.
    QTest::newRow("%c (C locale)") << "%c" << "Fri Mar 5 09:05:07 2010" << asC;
    QTest::newRow("no leading zeros") << "%-d.%-m.%Y" << asC << asC;
    // %e blank-pads the day: strftime writes ' 5.03.10', the translation '5.03.10'. On the 16th
    // both give the same text.
    QTest::newRow("%e") << "%e.%m.%y" << "5.03.10" << asC;
    QTest::newRow("names") << "%a %d %b %Y" << asC << asC;
    QTest::newRow("full names") << "%A, %B %d" << asC << asC;
    QTest::newRow("century and year") << "%OC%Oy/%m/%Od" << asC << asC;
    QTest::newRow("era year") << "%d/%m/%Ey" << asC << asC;
    QTest::newRow("%n, %t and %%") << "%H%n%M%t%S%%" << asC << asC;

    // Fields of one letter side by side stay two fields.
    QTest::newRow("day, day") << "%d%d" << asC << asC;
    QTest::newRow("year, year") << "%y%Y" << asC << asC;
    // On the 5th, strftime writes '05 5' and the translation '055', with no blank. On the 16th
    // both give '1616'.
    QTest::newRow("day, blank-padded day") << "%d%e" << "055" << asC;
    QTest::newRow("month, month") << "%-m%-m" << asC << asC;
    QTest::newRow("month, month's name") << "%m%b" << asC << asC;
    QTest::newRow("date, day") << "%F%d" << asC << asC;
    QTest::newRow("12-hour fields apart from AM/PM") << "%I%I %p" << asC << asC;

    // A field left out leaves the literal text around it as it is.
    QTest::newRow("zone between letters") << "a%Zb" << "ab" << "ab";
    QTest::newRow("day of the year between letters") << "x%jy" << "xy" << "xy";
    QTest::newRow("century alone between letters") << "de%Cer" << "deer" << "deer";
    // The quote on each side of the dropped zone stays, so two literal quotes end up side by side.
    QTest::newRow("quote after a left-out field") << "%H'%Z'%M" << "09''05" << "23''29";

    // Not a conversion: written as it stands.
    QTest::newRow("unknown conversion") << "a%qb" << asC << asC;
    QTest::newRow("lone % at the end") << "%H%" << asC << asC;

    // Without %p the hour is shown in 24-hour form. The morning text agrees with strftime's 09:05,
    // but the evening gives 23:29 where strftime writes 11:29.
    QTest::newRow("12-hour without AM/PM") << "%I:%M" << asC << "23:29";
}

void TestTextFormats::localeFormatsShown()
{
    QFETCH(QString, cformat);
    QFETCH(QString, morning);
    QFETCH(QString, evening);
    // setlocale's returned string may be overwritten by the next setlocale call, so it is copied
    // before LC_TIME is changed.
    const QByteArray oldLocale = std::setlocale(LC_TIME, nullptr);
    // strftime runs in the C locale, so its names and its %c, %x and %X layouts do not depend on
    // the machine's locale.
    std::setlocale(LC_TIME, "C");
    const QString qt = regional::fromStrftime(cformat);
    const QDateTime first(QDate(2010, 3, 5), QTime(9, 5, 7));
    const QDateTime second(QDate(2026, 12, 16), QTime(23, 29, 27));
    const QString firstC = strftimeText(cformat, first), secondC = strftimeText(cformat, second);
    // The locale is restored before the comparisons, because a failing QCOMPARE returns from the
    // slot and would otherwise leave LC_TIME set to C.
    std::setlocale(LC_TIME, oldLocale.constData());
    QCOMPARE(regional::toString(first, qt), morning.isEmpty() ? firstC : morning);
    QCOMPARE(regional::toString(second, qt), evening.isEmpty() ? secondC : evening);
}

QTEST_GUILESS_MAIN(TestTextFormats)
#include "tst_textformats.moc"
