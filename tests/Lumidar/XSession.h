#pragma once

#include <QApplication>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <memory>
#include <sys/types.h>

typedef struct _XDisplay Display;

// A private X display for the tests that need real X input: an Xvfb of its
// own on a display number it picks itself (-displayfd), so tests run side by
// side, ended with the test. Start it before the QApplication, which then
// connects to it (DISPLAY, QT_QPA_PLATFORM=xcb).
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts Xvfb and points DISPLAY and the Qt platform at it; false (and
    // why on stderr) when it cannot.
    bool start();
    QString display() const { return m_display; }

private:
    pid_t m_pid = -1;
    QString m_display;
};

// Input as a person gives it: key codes and pointer buttons through the XTest
// extension, on a connection of its own. Each call returns once the server
// has taken the event, so its order against later events is fixed.
class XInput {
public:
    explicit XInput(const QString &display);
    ~XInput();
    bool isOpen() const { return m_display != nullptr; }
    Display *display() const { return m_display; }

    int keyCode(const char *keysymName) const; // in the current keymap
    void press(int keyCode);
    void release(int keyCode);
    void moveTo(const QPoint &global);
    void pressButton(int button);
    void releaseButton(int button);

    // Key repeat after delayMs, then every intervalMs.
    void setAutoRepeat(int delayMs, int intervalMs);
    // A keyboard layout as setxkbmap sets it ("us", "ru", "us,ru"), and the
    // group that is active (0 the first).
    bool setLayout(const QString &layouts, int group = 0);

    // The window's title as the window manager reads it (_NET_WM_NAME).
    QString windowTitle(unsigned long window) const;
    // The titles of the top-level windows on screen (mapped) that have one.
    QStringList windowTitles() const;

private:
    void sync();
    bool hasLayout(const QString &layouts); // the server's keymap is that
    Display *m_display = nullptr;
    QString m_name;
    QString m_layout; // as last set here
    int m_keyA = 0;   // the key code of "A"'s place
};

// XTest input on the application's own X display with "us" loaded; null
// (and why, as a warning) when the application is not on X or it cannot.
std::unique_ptr<XInput> openAppInput();

// Waits until the window, shown, is on screen and active, as it must be
// before X input is sent to it; false when it does not get there.
bool waitUntilActive(QWidget *window);

// The X key codes of the named keys and of every letter and digit, by name
// in "us" ("a", "7", "Return"). Looked up while "us" is loaded: the keys'
// places are the same in every layout loaded here. Empty when one is missing.
QMap<QString, int> keyCodesByPlace(const XInput &input, QStringList names);

// The keyboard layouts each input case runs in.
struct KeyboardLayout {
    const char *tag;
    const char *layouts;
    int group;
};
inline constexpr KeyboardLayout kKeyboardLayouts[] = {
    {"us", "us", 0}, {"ru", "ru", 0}, {"us,ru with Russian locked", "us,ru", 1}};

// What the letter keys the scripts use ("ASDF" by place) type in layouts.
QString typedIn(const QString &physical, const QString &layouts);

// Each row of a case table in each layout, the layout outermost so that each
// is loaded once. The row is named "<row's name>, <layout's tag>"; fill adds
// the row's own columns and returns the row, and the columns "layouts" and
// "group" follow them.
template <class Rows, class Fill>
void newRowsInEachLayout(const Rows &rows, Fill fill)
{
    for (const KeyboardLayout &l : kKeyboardLayouts) {
        for (const auto &r : rows)
            fill(QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(r.name), QLatin1String(l.tag)))), r)
                << l.layouts << l.group;
    }
}

// The main of a test program that needs real X input: its own Xvfb first,
// then the application on it (App: the program's own, or a host's), then
// the test object's slots.
template <class Test, class App = QApplication>
int runOnOwnXServer(int argc, char *argv[])
{
    XvfbServer server;
    if (!server.start())
        return 1;
    App app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
