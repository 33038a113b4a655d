#include "PanelWorld.h"

#include <QtTest>

class PanelWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { requireIsolatedNetwork(); }
    void components();
};

void PanelWindowTest::components()
{
    PanelWorld world;
    auto panel = world.makePanel();
    QCOMPARE(panel->windowTitle(), TWork::kTitle);
    QVERIFY(!panel->Timer1->isActive());
}

QTEST_MAIN(PanelWindowTest)
#include "tst_panelwindow.moc"
