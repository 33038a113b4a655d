/*
 * Builds the splash window's shape by scanning the bitmap row by row and turning each run of
 * pixels that differ from the key into a one-pixel-high rectangle.
 */
#include "WindowRegion.h"

#include <cstdlib>

namespace {

// The colour as a Windows COLORREF: red in the low byte, blue in the third.
qint64 colorRef(QRgb rgb)
{
    return qint64(qBlue(rgb)) << 16 | qint64(qGreen(rgb)) << 8 | qint64(qRed(rgb));
}

} // namespace

QRegion MakeRegion(const QImage &bitmap, QRgb key, int tolerance)
{
    QRegion region;
    if (bitmap.isNull())
        return region;
    const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
    const qint64 keyValue = colorRef(key);
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        bool inRun = false;
        int runStart = 0;
        for (int x = 0; x < width; ++x) {
            // Colours compare as one integer, so one step of blue weighs 65536 and one step of red
            // weighs 1: with tolerance 10, a pixel 5 steps redder than the key stays out. Forcing
            // the last column out also closes any run still open at the row's end.
            const bool opaque = std::llabs(colorRef(line[x]) - keyValue) > tolerance && x != width - 1;
            if (opaque && !inRun) {
                inRun = true;
                runStart = x;
            } else if (!opaque && inRun) {
                inRun = false;
                region += QRect(runStart, y, x - runStart, 1);
            }
        }
    }
    return region;
}
