/*
 * Checks MakeRegion, which turns an image into a QRegion of the pixels whose colour differs from a
 * key colour by more than a tolerance, built row by row from horizontal runs. Each test builds
 * rows from 'K'/'W' patterns and compares the result with a region assembled by hand. The rows
 * show that the image's last column is never included and that a null image gives an empty region.
 */
#include "WindowRegion.h"

#include <QtTest>

namespace {

constexpr QRgb kMagenta = 0xFFFF00FF;

// One row of pixels from a pattern: 'K' key, 'W' white.
QImage row(const QString &pattern)
{
    QImage image(int(pattern.size()), 1, QImage::Format_RGB32);
    for (int x = 0; x < pattern.size(); ++x)
        image.setPixel(x, 0, pattern.at(x) == QLatin1Char('K') ? kMagenta : 0xFFFFFFFF);
    return image;
}

} // namespace

class WindowRegionTest : public QObject {
    Q_OBJECT
private slots:
    void keyColours_data();
    void keyColours();
    void runs_data();
    void runs();
    void rowsStack();
    void emptyBitmap();
};

void WindowRegionTest::keyColours_data()
{
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("opaque");
    // The test is one integer difference of blue<<16|green<<8|red, not a
    // distance per channel.
    QTest::newRow("the key") << 255 << 0 << 255 << 99 << false;
    // The key is 255<<16|0<<8|255 = 16711935, and this pixel is 255<<16|1<<8|98 = 16712034, a
    // difference of 99. That is within tolerance 99, so the pixel counts as key; with red 99 the
    // difference is 100 and the pixel is opaque.
    QTest::newRow("green 1, red 98") << 98 << 1 << 255 << 99 << false;
    QTest::newRow("green 1, red 99") << 99 << 1 << 255 << 99 << true;
    QTest::newRow("green 1, red 0") << 0 << 1 << 255 << 99 << false;
    QTest::newRow("green 2, red 0") << 0 << 2 << 255 << 99 << true;
    // Differences below the key count the same way: red 156 gives 16711836, 99 under the key,
    // while red 155 is 100 under it and opaque.
    QTest::newRow("red 156") << 156 << 0 << 255 << 99 << false;
    QTest::newRow("red 155") << 155 << 0 << 255 << 99 << true;
    // One blue step moves the value by 65536, far past the tolerance, although the colour barely
    // changes.
    QTest::newRow("blue 254") << 255 << 0 << 254 << 99 << true;
    QTest::newRow("white") << 255 << 255 << 255 << 99 << true;
    QTest::newRow("black") << 0 << 0 << 0 << 99 << true;
    QTest::newRow("tolerance 0, one red step") << 254 << 0 << 255 << 0 << true;
    QTest::newRow("tolerance 0, the key") << 255 << 0 << 255 << 0 << false;
}

void WindowRegionTest::keyColours()
{
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, tolerance);
    QFETCH(bool, opaque);
    // The pixel under test first, then key colour; the last column never
    // counts, so the row is three pixels wide.
    QImage image = row(QStringLiteral("KKK"));
    image.setPixel(0, 0, qRgb(red, green, blue));
    const QRegion region = MakeRegion(image, kMagenta, tolerance);
    QCOMPARE(region.contains(QPoint(0, 0)), opaque);
    QVERIFY(!region.contains(QPoint(1, 0)));
}

void WindowRegionTest::runs_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QList<QRect>>("rects");
    // Four opaque pixels give a run of width 3, because column 3, the last one, is left out.
    QTest::newRow("all opaque: the last column is cut") << QStringLiteral("WWWW") << QList<QRect>{QRect(0, 0, 3, 1)};
    QTest::newRow("all key") << QStringLiteral("KKKK") << QList<QRect>{};
    QTest::newRow("two runs") << QStringLiteral("WKWWKW") << QList<QRect>{QRect(0, 0, 1, 1), QRect(2, 0, 2, 1)};
    QTest::newRow("run to the edge") << QStringLiteral("KKWW") << QList<QRect>{QRect(2, 0, 1, 1)};
    // The only opaque pixel sits in the last column, so nothing remains.
    QTest::newRow("single opaque last pixel") << QStringLiteral("KKKW") << QList<QRect>{};
    QTest::newRow("one column") << QStringLiteral("W") << QList<QRect>{};
}

void WindowRegionTest::runs()
{
    QFETCH(QString, pattern);
    QFETCH(QList<QRect>, rects);
    QRegion expected;
    for (const QRect &r : rects)
        expected += r;
    QCOMPARE(MakeRegion(row(pattern), kMagenta, 99), expected);
}

void WindowRegionTest::rowsStack()
{
    // A diamond-like shape over three rows.
    const QStringList rows = {QStringLiteral("KKWKK"), QStringLiteral("KWWWK"), QStringLiteral("WWWWW")};
    QImage image(5, 3, QImage::Format_RGB888); // 24-bit, as the splash picture
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, rows[y][x] == QLatin1Char('K') ? kMagenta : 0xFFFFFFFF);
    QRegion expected;
    expected += QRect(2, 0, 1, 1);
    expected += QRect(1, 1, 3, 1);
    // The full bottom row gives width 4, not 5, under the same last-column rule.
    expected += QRect(0, 2, 4, 1);
    QCOMPARE(MakeRegion(image, kMagenta, 99), expected);
}

void WindowRegionTest::emptyBitmap()
{
    QVERIFY(MakeRegion(QImage(), kMagenta, 99).isEmpty());
}

QTEST_APPLESS_MAIN(WindowRegionTest)

#include "tst_windowregion.moc"
