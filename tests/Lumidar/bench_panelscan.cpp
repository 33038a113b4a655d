// One scan of ten answering stand-in workstations, under a real X display
// (Xvfb) and offscreen, each in a process of its own, in one run:
//   scripts/netns-run build/bin/bench_panelscan [timeout]
// The scan's waits let the message loop run thousands of times per
// workstation; whatever the window does at each of them shows here.
#include "PanelWorld.h"
#include "XSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTreeWidget>

#include <cstdio>

namespace {

constexpr int kStations = 10;

// A child: the scan under the platform it was started with; prints seconds.
int measure(int timeOut)
{
    PanelWorld world;
    QStringList list;
    for (int i = 1; i <= kStations; ++i) {
        const QString name = QStringLiteral("KASSA%1").arg(i);
        world.addStation(QStringLiteral("10.0.0.%1").arg(i), name);
        list << QStringLiteral("10.0.0.%1|%2").arg(i).arg(name);
    }
    world.writeListFile(list);
    world.writeSettings({{QStringLiteral("АвтоПоискКомп"), QStringLiteral("0")},
                         {QStringLiteral("Workgroup"), QStringLiteral("SHOP")},
                         {QStringLiteral("TimeOut"), QString::number(timeOut)},
                         {QStringLiteral("UpdateTime"), QStringLiteral("5")}});
    auto panel = world.makePanel();
    panel->show();
    QCoreApplication::processEvents();
    world.openChannel(); // opens the channel and runs the first scan
    QElapsedTimer clock;
    clock.start();
    panel->UpdKClick();
    const double seconds = clock.nsecsElapsed() / 1e9;
    int answered = 0;
    for (int i = 0; panel->Root() && i < panel->Root()->childCount(); ++i)
        answered += panel->Picture(panel->Root()->child(i)) == 1;
    std::printf("%.3f %d\n", seconds, answered);
    return answered == kStations ? 0 : 1;
}

bool runChild(const QString &platform, int timeOut, double *seconds)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), platform, QString::number(timeOut)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s: the scan did not find every workstation\n", qPrintable(platform));
        return false;
    }
    *seconds = QString::fromLatin1(child.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0).toDouble();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0) {
        XvfbServer server;
        if (qstrcmp(argv[2], "xcb") == 0) {
            if (!server.start())
                return 2;
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        QApplication app(argc, argv);
        return measure(QByteArray(argv[3]).toInt());
    }
    QCoreApplication app(argc, argv);
    const int timeOut = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    double offscreen = 0, xvfb = 0;
    if (!runChild(QStringLiteral("offscreen"), timeOut, &offscreen) || !runChild(QStringLiteral("xcb"), timeOut, &xvfb))
        return 1;
    std::printf("scan of %d answering workstations, TimeOut %d\n", kStations, timeOut);
    std::printf("  offscreen  %8.3f s\n", offscreen);
    std::printf("  Xvfb       %8.3f s\n", xvfb);
    std::printf("  ratio      %8.2f\n", offscreen > 0 ? xvfb / offscreen : 0.0);
    return 0;
}
