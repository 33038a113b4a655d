/*
 * Unit-checks the goodsfile text helpers with no 1C data involved. PriceText and GoodsLine are run
 * under chosen decimal separators, FileBytes is checked for encoding and line ends, and FirstLine
 * for reading the first line of existing file bytes. Each separator test starts from the russian
 * regional settings and overrides only the decimal separator before calling the helper.
 */
#include "GoodsLine.h"

#include "CodePage.h"
#include "Regional.h"
#include "TestSupport.h"

#include <QtTest>

class TestGoodsLine : public QObject {
    Q_OBJECT
private slots:
    // A fresh TestEnvironment is made before each test run and dropped after it, so no run sees
    // another's environment.
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void priceText_data();
    void priceText();
    void goodsLine_data();
    void goodsLine();
    void fileBytesEndEveryLineWithCrLf();
    void firstLine_data();
    void firstLine();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestGoodsLine::priceText_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");

    // Prices keep at most four decimals, rounded: 3.14159 gives 3,1416, 99.99999 rounds to 100
    // with the fraction dropped, and 0.00004 gives 0. Digits are never grouped, and the separator
    // follows the regional settings.
    QTest::newRow("whole") << 100.0 << "," << "100";
    QTest::newRow("russian comma") << 12.5 << "," << "12,5";
    QTest::newRow("point settings") << 12.5 << "." << "12.5";
    QTest::newRow("no thousands separator") << 1234567.25 << "," << "1234567,25";
    QTest::newRow("rounded to ten-thousandths") << 3.14159 << "," << "3,1416";
    QTest::newRow("rounds up to whole") << 99.99999 << "," << "100";
    QTest::newRow("below a ten-thousandth") << 0.00004 << "," << "0";
}

void TestGoodsLine::priceText()
{
    QFETCH(double, price);
    QFETCH(QString, separator);
    QFETCH(QString, text);
    RegionalSettings s = RegionalSettings::russian();
    s.decimalSeparator = separator.at(0);
    regional::set(s);
    QCOMPARE(goodsfile::PriceText(price), text);
}

void TestGoodsLine::goodsLine_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");

    // Dish writes 1 and Product writes 0 in the fourth field from the end; the barcode fills the
    // second field and is empty when none is given.
    QTest::newRow("dish, russian")
        << "," << "" << int(goodsfile::Kind::Dish) << "00017;;Борщ;Борщ;12,5;1.000;0;0;0;0;0;0;0;0;0;0;0;0;1;;;";
    QTest::newRow("pharmacy item with barcode")
        << "," << "2000000012" << int(goodsfile::Kind::Product)
        << "00017;2000000012;Борщ;Борщ;12,5;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;";
    // The quantity keeps its point whatever the separator.
    QTest::newRow("point settings")
        << "." << "" << int(goodsfile::Kind::Product) << "00017;;Борщ;Борщ;12.5;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;";
}

void TestGoodsLine::goodsLine()
{
    QFETCH(QString, separator);
    QFETCH(QString, barcode);
    QFETCH(int, kind);
    QFETCH(QString, line);
    RegionalSettings s = RegionalSettings::russian();
    s.decimalSeparator = separator.at(0);
    regional::set(s);

    const QString got = goodsfile::GoodsLine("00017", barcode, "Борщ", "Борщ", 12.5, goodsfile::Kind(kind));
    QCOMPARE(got, line);
    // 21 semicolons means 22 fields, whatever the barcode or kind.
    QCOMPARE(got.count(';'), 21);
}

void TestGoodsLine::fileBytesEndEveryLineWithCrLf()
{
    // Every line, the last included, ends in CRLF, and non-ASCII text becomes one cp1251 byte per
    // character.
    QCOMPARE(goodsfile::FileBytes({"##@@&&", "#"}), QByteArray("##@@&&\r\n#\r\n"));
    QCOMPARE(goodsfile::FileBytes({"Чай"}), QByteArray("\xD7\xE0\xE9\r\n"));
}

void TestGoodsLine::firstLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");

    // The first line ends at either CR or LF. With no line end the whole input is the line. Empty
    // input or an empty first line gives an empty string, and a 10000-character line comes back
    // whole.
    QTest::newRow("crlf") << QByteArray("##@@&&\r\n#\r\n") << "##@@&&";
    QTest::newRow("lf only") << QByteArray("00002\n#\n") << "00002";
    QTest::newRow("no line end") << QByteArray("00003") << "00003";
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("empty first line") << QByteArray("\r\n#\r\n") << "";
    QTest::newRow("windows-1251") << QByteArray("\xCA\xE0\xF1\xF1\xE0\r\n") << "Касса";
    QTest::newRow("10000 characters") << QByteArray(10000, 'x') + "\r\n#" << QString(10000, 'x');
}

void TestGoodsLine::firstLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    QCOMPARE(goodsfile::FirstLine(bytes), line);
}

QTEST_GUILESS_MAIN(TestGoodsLine)
#include "tst_goodsline.moc"
