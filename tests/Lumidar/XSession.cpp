/*
 * Runs a private Xvfb and drives it as a person would. XvfbServer forks Xvfb with -displayfd,
 * reads the display number from a pipe and points DISPLAY and Qt's platform at it, so it must
 * start before the QApplication. XInput sends key, pointer and button events through XTest on its
 * own Xlib connection, syncing after each. setLayout runs setxkbmap with retries and checks the
 * result through hasLayout; it remembers the layouts last loaded, so repeats only relock the
 * group. The free helpers open input on the application's display with "us" loaded, wait for a
 * window to be active, gather key codes by place and map "ASDF" to what a layout types.
 */
#include "XSession.h"

#include <QProcess>
#include <QThread>
#include <QtGlobal>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// m_pid stays -1 when no child was forked; otherwise the server is terminated and reaped.
XvfbServer::~XvfbServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool XvfbServer::start()
{
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        // The server goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        // Xvfb's own output goes to /dev/null; the pipe's write end stays open across exec for
        // -displayfd.
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        char fd[16];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Recorded before reading, so the destructor ends the server even when no number arrives.
    m_pid = pid;
    // The server writes its display number once it accepts connections.
    QByteArray number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // Each wait lasts up to 30 s; a timeout, an error or end of file (Xvfb gone) ends reading
        // with what came so far.
        const int ready = ::poll(&p, 1, 30000);
        if (ready <= 0)
            break;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, int(n));
        // Stops at the newline: "12\n" gives ":12" after trimming.
        if (number.contains('\n'))
            break;
    }
    ::close(fds[0]);
    number = number.trimmed();
    if (number.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start (is it installed?)\n");
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    qputenv("DISPLAY", m_display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XAUTHORITY");
    return true;
}

XInput::XInput(const QString &display)
    : m_name(display)
{
    // Null when the display cannot be opened; isOpen reports it, and the other methods use the
    // connection without checking.
    m_display = XOpenDisplay(display.toLatin1().constData());
}

XInput::~XInput()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void XInput::sync()
{
    // Returns once the server has processed every request sent so far, without discarding queued
    // events.
    XSync(m_display, False);
}

int XInput::keyCode(const char *keysymName) const
{
    // 0 when the name is unknown or no key produces it.
    return XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
}

void XInput::press(int keyCode)
{
    XTestFakeKeyEvent(m_display, unsigned(keyCode), True, CurrentTime);
    sync();
}

void XInput::release(int keyCode)
{
    XTestFakeKeyEvent(m_display, unsigned(keyCode), False, CurrentTime);
    sync();
}

void XInput::moveTo(const QPoint &global)
{
    // Screen -1 moves the pointer on its current screen.
    XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
    sync();
}

void XInput::pressButton(int button)
{
    XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
    sync();
}

void XInput::releaseButton(int button)
{
    XTestFakeButtonEvent(m_display, unsigned(button), False, CurrentTime);
    sync();
}

void XInput::setAutoRepeat(int delayMs, int intervalMs)
{
    XAutoRepeatOn(m_display);
    XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, unsigned(delayMs), unsigned(intervalMs));
    sync();
}

// The key code of "a" is learnt once, while "us" is loaded (openAppInput loads it first). Each
// group's level 0 on that key must then give its letter: for "us,ru", group 0 gives a and group 1
// gives Cyrillic ef. Without that key code nothing can be checked, so it returns true.
bool XInput::hasLayout(const QString &layouts)
{
    XSync(m_display, False);
    if (m_keyA == 0) // learnt from the first layout, which is "us"
        m_keyA = XKeysymToKeycode(m_display, XK_a);
    if (m_keyA == 0)
        return true;
    const QStringList groups = layouts.split(QLatin1Char(','));
    for (int g = 0; g < groups.size(); ++g) {
        const KeySym expected = groups.at(g) == QLatin1String("ru") ? XK_Cyrillic_ef : XK_a;
        if (XkbKeycodeToKeysym(m_display, KeyCode(m_keyA), g, 0) != expected)
            return false;
    }
    return true;
}

bool XInput::setLayout(const QString &layouts, int group)
{
    if (layouts != m_layout) {
        // The server compiles the keymap into a file of a folder that every
        // X server of the machine shares; beside other servers that can
        // fail, and a second try then succeeds.
        // Even a load that reports success can leave the old keymap in place
        // under that load, so the keymap itself is checked: the key of "A"
        // must give each group's letter.
        QByteArray why;
        bool loaded = false;
        // Up to 20 tries with pauses of 50, 100, … 950 ms, 9.5 s of pauses in all.
        for (int attempt = 0; attempt < 20 && !loaded; ++attempt) {
            if (attempt > 0)
                QThread::msleep(50 * attempt);
            QProcess setxkbmap;
            setxkbmap.start(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), m_name, QStringLiteral("-layout"), layouts});
            // Success needs a finish within 30 s, a normal exit and code 0; stderr of the last try
            // is the reason printed.
            loaded = setxkbmap.waitForFinished(30000) && setxkbmap.exitStatus() == QProcess::NormalExit
                     && setxkbmap.exitCode() == 0;
            why = setxkbmap.readAllStandardError();
            if (loaded && !hasLayout(layouts)) {
                loaded = false;
                why = "the keymap did not change";
            }
        }
        // m_layout stays unchanged, so the next call tries loading again.
        if (!loaded) {
            std::fprintf(stderr, "setxkbmap %s: %s\n", qPrintable(layouts), why.constData());
            return false;
        }
        m_layout = layouts;
    }
    // The group indexes the list: 1 in "us,ru" is the Russian group.
    XkbLockGroup(m_display, XkbUseCoreKbd, unsigned(group));
    sync();
    return true;
}

QString XInput::windowTitle(unsigned long window) const
{
    const Atom name = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    QString title;
    // Reads up to 4096 four-byte units and only values of type UTF8_STRING; any other type yields
    // an empty title.
    if (XGetWindowProperty(m_display, window, name, 0, 4096, False, utf8, &type, &format, &items, &after, &data) == Success
        && data) {
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
    }
    if (data)
        XFree(data);
    return title;
}

QStringList XInput::windowTitles() const
{
    QStringList titles;
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are looked at; unmapped ones and those without a title are
    // skipped.
    if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            const QString title = windowTitle(children[i]);
            if (!title.isEmpty())
                titles << title;
        }
        if (children)
            XFree(children);
    }
    return titles;
}

std::unique_ptr<XInput> openAppInput()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        qWarning("the application is not on X but on %s", qPrintable(QGuiApplication::platformName()));
        return nullptr;
    }
    auto input = std::make_unique<XInput>(qEnvironmentVariable("DISPLAY"));
    if (!input->isOpen()) {
        qWarning("no XTest connection to the display");
        return nullptr;
    }
    // "us" must be loaded first, so hasLayout learns the key of "a" from it.
    if (!input->setLayout(QStringLiteral("us"))) {
        qWarning("the layout \"us\" cannot be loaded");
        return nullptr;
    }
    return input;
}

bool waitUntilActive(QWidget *window)
{
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Letters and digits are added to the given names; a repeated name just overwrites its entry. Any
// missing key gives an empty map and a warning.
QMap<QString, int> keyCodesByPlace(const XInput &input, QStringList names)
{
    for (char c = 'a'; c <= 'z'; ++c)
        names << QString(QLatin1Char(c));
    for (char c = '0'; c <= '9'; ++c)
        names << QString(QLatin1Char(c));
    QMap<QString, int> codes;
    for (const QString &name : names) {
        const int code = input.keyCode(name.toLatin1().constData());
        if (code <= 0) {
            qWarning("no key code for %s", qPrintable(name));
            return {};
        }
        codes[name] = code;
    }
    return codes;
}

// "us" lowercases the text. Any other layouts, "us,ru" included, map A, S, D and F to Cyrillic and
// keep other characters, so "AD" gives "фв".
QString typedIn(const QString &physical, const QString &layouts)
{
    if (layouts == QLatin1String("us"))
        return physical.toLower();
    static const QMap<QChar, QChar> russian{{u'A', u'ф'}, {u'S', u'ы'}, {u'D', u'в'}, {u'F', u'а'}};
    QString text;
    for (QChar c : physical)
        text += russian.value(c, c);
    return text;
}
