// Paints the exchange server's pictures: the splash (501 x 238, magenta
// around the shape, which MakeRegion cuts away), the 30 x 30 badge of the
// 1C 8 configuration and the six 16 x 16 tray icons. The icons without "XP"
// have hard edges, for the older Windows shells without alpha blending.
//
//   korvex-make-pictures <folder>   (the pictures in korvex/resources came
//                                    from it, and are committed as painted)

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor kKey(255, 0, 255);
const QColor kNavy(16, 52, 112);
const QColor kBlue(38, 110, 200);
const QColor kSky(120, 180, 240);

QImage splash()
{
    QImage image(501, 238, QImage::Format_RGB888);
    image.fill(kKey);
    QPainter p(&image);
    // Hard edges on the outline: a blended edge pixel would be neither key
    // nor shape and show as a pink fringe.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath card;
    card.addRoundedRect(QRectF(3, 3, 494, 231), 22, 22);
    p.fillPath(card, kNavy);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(6, 6, 488, 225), 19, 19);
    p.fillPath(inner, Qt::white);

    // The band on the left, with the emblem.
    p.save();
    p.setClipPath(inner);
    QLinearGradient band(0, 0, 0, 238);
    band.setColorAt(0, kBlue);
    band.setColorAt(1, kNavy);
    p.fillRect(QRect(6, 6, 150, 226), band);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient glow(QPointF(80, 92), 70);
    glow.setColorAt(0, QColor(255, 255, 255, 90));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRect(6, 6, 150, 226), glow);
    QPen v(Qt::white, 13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(v);
    p.drawPolyline(QPolygonF({QPointF(46, 52), QPointF(80, 132), QPointF(114, 52)}));
    // A receipt leaving the register.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRoundedRect(QRectF(44, 150, 72, 40), 6, 6);
    p.setBrush(kSky);
    p.drawRect(QRectF(56, 160, 48, 4));
    p.drawRect(QRectF(56, 170, 36, 4));
    p.drawRect(QRectF(56, 180, 42, 4));
    // A thin rule under the title.
    p.setBrush(kSky);
    p.drawRect(QRectF(170, 62, 300, 2));
    p.restore();
    p.end();
    return image;
}

QImage badge8()
{
    QImage image(30, 30, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 40, 40));
    p.drawEllipse(QRectF(1, 1, 28, 28));
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(10, 5, 10, 9));
    p.drawEllipse(QRectF(9, 14, 12, 11));
    p.end();
    return image;
}

// state 0 running, 1 exchange, 2 stopped
QImage trayIcon(int state, bool xp)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, xp);
    const QColor fill = state == 0 ? QColor(30, 140, 60) : state == 1 ? QColor(235, 150, 20) : QColor(190, 30, 30);
    if (xp) {
        QRadialGradient g(QPointF(6, 5), 11);
        g.setColorAt(0, fill.lighter(150));
        g.setColorAt(1, fill);
        p.setBrush(g);
        p.setPen(QPen(fill.darker(160), 1));
    } else {
        p.setBrush(fill);
        p.setPen(QPen(Qt::black, 1));
    }
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, xp ? Qt::RoundCap : Qt::SquareCap));
    p.setBrush(Qt::NoBrush);
    if (state == 0) {
        p.drawPolyline(QPolygonF({QPointF(4.5, 4.5), QPointF(8, 11.5), QPointF(11.5, 4.5)}));
    } else if (state == 1) {
        p.drawLine(QPointF(4, 6), QPointF(12, 6));
        p.drawLine(QPointF(9.5, 3.5), QPointF(12, 6));
        p.drawLine(QPointF(12, 10), QPointF(4, 10));
        p.drawLine(QPointF(6.5, 12.5), QPointF(4, 10));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 5, 6, 6));
    }
    p.end();
    return image;
}

bool save(const QImage &image, const QString &path)
{
    if (image.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder + QStringLiteral("/icons"));
    bool ok = save(splash(), folder + QStringLiteral("/Image1.png"));
    ok = save(badge8(), folder + QStringLiteral("/Image2.png")) && ok;
    const char *names[] = {"ZICON", "ZICON1", "ZICON2"};
    for (int state = 0; state < 3; ++state) {
        for (bool xp : {false, true}) {
            const QString name = QString::fromLatin1(names[state]) + (xp ? QStringLiteral("XP") : QString());
            ok = save(trayIcon(state, xp), folder + QStringLiteral("/icons/") + name + QStringLiteral(".png")) && ok;
        }
    }
    return ok ? 0 : 1;
}
