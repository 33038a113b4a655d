/*
 * Tests for the tray layer, which mimics the shell's notification area: records carry a receiver,
 * an id, an icon name and a 64-byte tip field in code page 1251, and Shell_NotifyIcon adds,
 * modifies or deletes them in a store that trayState reads back per receiver and id. CoolTrayIcon
 * is checked on its own: the icon picked from a list by index, the hint, and which menu item or
 * popup each click reaches. trayMouseMessage is checked as the table from a click to the mouse
 * message a callback gets.
 */
#include "CodePage.h"
#include "Tray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Keeps each callback as a (message, lParam) pair in arrival order; the tests use it as the
// address of their icons.
class Receiver : public TrayCallbackReceiver {
public:
    void trayCallback(quint32 message, quint32 lParam) override { calls << qMakePair(message, lParam); }
    QList<QPair<quint32, quint32>> calls;
};

// The id defaults to 1; trayState finds an icon by receiver and id, so a second icon for the same
// receiver needs another id, as a2 gets 2.
NotifyIconData record(Receiver *r, const QString &icon, const QString &tip, quint32 id = 1)
{
    NotifyIconData d;
    d.hWnd = r;
    d.uID = id;
    d.hIcon = icon;
    d.setTip(tip);
    return d;
}

} // namespace

class TrayTest : public QObject {
    Q_OBJECT
private slots:
    void tipField_data();
    void tipField();
    void shorterTipClearsTheRest();
    void addModifyDelete();
    void modifyHonoursFlags();
    void iconsAreKeptPerReceiverAndId();
    void coolTrayIcon_data();
    void coolTrayIcon();
    void coolTrayDoubleClick_data();
    void coolTrayDoubleClick();
    void coolTrayActivation_data();
    void coolTrayActivation();
    void shellTrayMouseMessage_data();
    void shellTrayMouseMessage();
};

void TrayTest::tipField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // before the zero padding
    QTest::newRow("idle") << QStringLiteral("Velmo Server 1C") << QByteArray("Velmo Server 1C");
    QTest::newRow("exchange, Cyrillic in 1251") << QStringLiteral("Velmo Server 1C \r[обмен с ККМ...]")
                                                << (QByteArray("Velmo Server 1C \r[") + cp1251::encode(QStringLiteral("обмен с ККМ")) + "...]");
    // 70 characters give 63 bytes, not 64: the last byte of the field stays zero, so one zero byte
    // follows the text here.
    QTest::newRow("cut to 63 bytes") << QString(70, QLatin1Char('x')) << QByteArray(63, 'x');
    // Empty text leaves all 64 bytes zero and reads back as an empty tip.
    QTest::newRow("empty") << QString() << QByteArray();
}

void TrayTest::tipField()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    NotifyIconData d;
    d.setTip(text);
    // The whole array is copied, padding included, so the check below also sees every byte after
    // the text and not just up to the first zero.
    const QByteArray field(d.szTip, sizeof d.szTip);
    QCOMPARE(field.left(bytes.size()), bytes);
    QCOMPARE(field.mid(bytes.size()), QByteArray(64 - bytes.size(), '\0'));
    // Reading back goes through the same code page, so a cut tip returns its first 63 characters,
    // not the 70 that were set.
    QCOMPARE(d.tip(), cp1251::decode(bytes));
}

void TrayTest::shorterTipClearsTheRest()
{
    NotifyIconData d;
    // The longer tip is written first: if setTip only copied the new bytes, its tail would show
    // after the five bytes of the short one, while 5 plus 59 zero bytes fill all 64.
    d.setTip(QStringLiteral("Velmo Server 1C \r[загрузка в ККМ...]"));
    d.setTip(QStringLiteral("Velmo"));
    QCOMPARE(QByteArray(d.szTip, sizeof d.szTip), QByteArray("Velmo") + QByteArray(59, '\0'));
}

void TrayTest::addModifyDelete()
{
    Receiver r;
    NotifyIconData d = record(&r, QStringLiteral("ZICONXP"), QStringLiteral("Velmo Server 1C"));
    // A receiver that never added an icon reports nothing present.
    QVERIFY(!trayState(&r).present);
    QVERIFY(!Shell_NotifyIcon(NIM_MODIFY, &d)); // nothing to modify yet
    QVERIFY(Shell_NotifyIcon(NIM_ADD, &d));
    QVERIFY(!Shell_NotifyIcon(NIM_ADD, &d)); // already there
    QCOMPARE(trayState(&r).icon, QStringLiteral("ZICONXP"));
    QCOMPARE(trayState(&r).tip, QStringLiteral("Velmo Server 1C"));

    d.hIcon = QStringLiteral("ZICON1XP");
    d.setTip(QStringLiteral("Velmo Server 1C \r[обмен с ККМ...]"));
    QVERIFY(Shell_NotifyIcon(NIM_MODIFY, &d));
    QCOMPARE(trayState(&r).icon, QStringLiteral("ZICON1XP"));
    QCOMPARE(trayState(&r).tip, QStringLiteral("Velmo Server 1C \r[обмен с ККМ...]"));

    QVERIFY(Shell_NotifyIcon(NIM_DELETE, &d));
    QVERIFY(!trayState(&r).present);
    QVERIFY(!Shell_NotifyIcon(NIM_DELETE, &d));

    // The same record without a receiver is refused on add, even though its id and fields are
    // otherwise valid.
    NotifyIconData orphan = d;
    orphan.hWnd = nullptr;
    QVERIFY(!Shell_NotifyIcon(NIM_ADD, &orphan));
}

void TrayTest::modifyHonoursFlags()
{
    Receiver r;
    NotifyIconData d = record(&r, QStringLiteral("ZICON"), QStringLiteral("first"));
    QVERIFY(Shell_NotifyIcon(NIM_ADD, &d));
    NotifyIconData change = record(&r, QStringLiteral("ZICON2"), QStringLiteral("second"));
    change.uFlags = 0x2; // icon only
    QVERIFY(Shell_NotifyIcon(NIM_MODIFY, &change));
    QCOMPARE(trayState(&r).icon, QStringLiteral("ZICON2"));
    QCOMPARE(trayState(&r).tip, QStringLiteral("first"));
    change.uFlags = 0x4; // tip only
    change.hIcon = QStringLiteral("ZICON1");
    QVERIFY(Shell_NotifyIcon(NIM_MODIFY, &change));
    QCOMPARE(trayState(&r).icon, QStringLiteral("ZICON2"));
    QCOMPARE(trayState(&r).tip, QStringLiteral("second"));
    // Deleted so that no entry for this receiver and id stays in the store for the tests that
    // follow.
    Shell_NotifyIcon(NIM_DELETE, &d);
}

void TrayTest::iconsAreKeptPerReceiverAndId()
{
    Receiver a, b;
    NotifyIconData a1 = record(&a, QStringLiteral("A1"), QStringLiteral("a1"));
    NotifyIconData a2 = record(&a, QStringLiteral("A2"), QStringLiteral("a2"), 2);
    NotifyIconData b1 = record(&b, QStringLiteral("B1"), QStringLiteral("b1"));
    QVERIFY(Shell_NotifyIcon(NIM_ADD, &a1));
    QVERIFY(Shell_NotifyIcon(NIM_ADD, &a2));
    QVERIFY(Shell_NotifyIcon(NIM_ADD, &b1));
    // Deleting a1 removes only that receiver and id pair; a's second icon and b's icon keep their
    // own names.
    QVERIFY(Shell_NotifyIcon(NIM_DELETE, &a1));
    QVERIFY(!trayState(&a, 1).present);
    QCOMPARE(trayState(&a, 2).icon, QStringLiteral("A2"));
    QCOMPARE(trayState(&b, 1).icon, QStringLiteral("B1"));
    Shell_NotifyIcon(NIM_DELETE, &a2);
    Shell_NotifyIcon(NIM_DELETE, &b1);
}

void TrayTest::coolTrayIcon_data()
{
    QTest::addColumn<QStringList>("icons");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    const QStringList two = {QStringLiteral("TerminalStarting"), QStringLiteral("TerminalReady")};
    QTest::newRow("starting") << two << 0 << QStringLiteral("TerminalStarting");
    QTest::newRow("ready") << two << 1 << QStringLiteral("TerminalReady");
    // An index past the list is kept as set, and iconIndex still returns it, but the name is
    // empty; with no list, index 0 gives no name either.
    QTest::newRow("past the list") << two << 2 << QString();
    QTest::newRow("no list") << QStringList() << 0 << QString();
}

void TrayTest::coolTrayIcon()
{
    QFETCH(QStringList, icons);
    QFETCH(int, index);
    QFETCH(QString, name);
    CoolTrayIcon tray;
    tray.setIconList(icons);
    tray.setIconVisible(true);
    tray.setIconIndex(index);
    tray.setHint(QStringLiteral("Velmo Server Terminal\rподключение к 1С..."));
    QCOMPARE(tray.iconIndex(), index);
    QCOMPARE(tray.iconName(), name);
    QCOMPARE(tray.hint(), QStringLiteral("Velmo Server Terminal\rподключение к 1С..."));
    QVERIFY(tray.iconVisible());
}

void TrayTest::coolTrayDoubleClick_data()
{
    QTest::addColumn<bool>("hasDefault");
    QTest::addColumn<bool>("defaultEnabled");
    QTest::addColumn<int>("triggered");
    QTest::newRow("default item runs") << true << true << 1;
    QTest::newRow("disabled default item") << true << false << 0;
    QTest::newRow("no default item") << false << true << 0;
}

void TrayTest::coolTrayDoubleClick()
{
    QFETCH(bool, hasDefault);
    QFETCH(bool, defaultEnabled);
    QFETCH(int, triggered);
    QMenu menu;
    QAction *settings = menu.addAction(QStringLiteral("Настройки..."));
    QAction *exit = menu.addAction(QStringLiteral("Выход"));
    if (hasDefault)
        menu.setDefaultAction(settings);
    settings->setEnabled(defaultEnabled);
    QSignalSpy settingsSpy(settings, &QAction::triggered);
    QSignalSpy exitSpy(exit, &QAction::triggered);
    CoolTrayIcon tray;
    tray.setPopupMenu(&menu);
    // Called straight away, without a tray event: the default item runs only when one is set and
    // enabled, and no other item runs in its place.
    tray.doubleClick();
    QCOMPARE(settingsSpy.count(), triggered);
    QCOMPARE(exitSpy.count(), 0);

    // The popup may appear only after events are processed, so its visibility is polled, and it is
    // closed so the next row starts hidden.
    tray.rightClick();
    QTRY_VERIFY(menu.isVisible());
    menu.close();
}

void TrayTest::coolTrayActivation_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("triggered");
    QTest::addColumn<bool>("popup");
    QTest::newRow("double click: the default item") << int(QSystemTrayIcon::DoubleClick) << 1 << false;
    QTest::newRow("right click: the menu") << int(QSystemTrayIcon::Context) << 0 << true;
    QTest::newRow("left click: nothing") << int(QSystemTrayIcon::Trigger) << 0 << false;
    QTest::newRow("middle click: nothing") << int(QSystemTrayIcon::MiddleClick) << 0 << false;
}

void TrayTest::coolTrayActivation()
{
    QFETCH(int, reason);
    QFETCH(int, triggered);
    QFETCH(bool, popup);
    QMenu menu;
    QAction *settings = menu.addAction(QStringLiteral("Настройки..."));
    menu.setDefaultAction(settings);
    QSignalSpy settingsSpy(settings, &QAction::triggered);
    CoolTrayIcon tray;
    tray.setPopupMenu(&menu);
    // Called as the tray's signal would call it, with each click kind in turn.
    tray.activated(QSystemTrayIcon::ActivationReason(reason));
    // The default item runs after the tray's event, never inside it.
    QCOMPARE(settingsSpy.count(), 0);
    // The count is polled because the trigger comes only once control returns to the event loop.
    if (triggered)
        QTRY_COMPARE(settingsSpy.count(), triggered);
    if (popup)
        QTRY_VERIFY(menu.isVisible());
    else
        QVERIFY(!QTest::qWaitFor([&] { return menu.isVisible(); }, 100));
    menu.close();
}

void TrayTest::shellTrayMouseMessage_data()
{
    // What the exchange server's tray callback receives for each click; only
    // the double click and the right button mean something to it.
    QTest::addColumn<int>("reason");
    QTest::addColumn<quint32>("mouse");
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << WM_LBUTTONDBLCLK;
    QTest::newRow("right click") << int(QSystemTrayIcon::Context) << WM_RBUTTONDOWN;
    QTest::newRow("left click is no right button") << int(QSystemTrayIcon::Trigger) << WM_LBUTTONDOWN;
    // A middle click maps to 0, so the callback receives no mouse message at all.
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << quint32(0);
}

void TrayTest::shellTrayMouseMessage()
{
    QFETCH(int, reason);
    QFETCH(quint32, mouse);
    // The click kind goes through int in the data table and is cast back here before the lookup.
    QCOMPARE(trayMouseMessage(QSystemTrayIcon::ActivationReason(reason)), mouse);
}

QTEST_MAIN(TrayTest)

#include "tst_tray.moc"
