#pragma once

#include <QImage>
#include <QRegion>

// The window shape of the splash: rectangles of the bitmap's pixels whose
// colour differs from the key by more than the tolerance, compared as one
// integer (blue << 16 | green << 8 | red); the last column never belongs.
QRegion MakeRegion(const QImage &bitmap, QRgb key, int tolerance);
