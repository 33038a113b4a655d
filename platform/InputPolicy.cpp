#include "InputPolicy.h"

#include "X11Keyboard.h"

#include <QAbstractItemView>
#include <QAbstractNativeEventFilter>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <bitset>
#include <xcb/xproto.h>

namespace inputpolicy {
namespace {

// X key codes of the letter keys (AT keyboard; evdev and xfree86 key codes
// agree on them), the same codes on Wayland.
int latinLetterAt(quint32 keyCode)
{
    static const char rows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const quint32 first[] = {24, 38, 52};
    for (int row = 0; row < 3; ++row) {
        const quint32 n = quint32(qstrlen(rows[row]));
        if (keyCode >= first[row] && keyCode < first[row] + n)
            return Qt::Key_A + (rows[row][keyCode - first[row]] - 'A');
    }
    return 0;
}

bool nativeCodesAreXKeyCodes()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

void *x11Display()
{
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
            return x11->display();
    }
#endif
    return nullptr;
}

// What a key does in a text field.
enum class Edit { Keep, Drop, SelectAll, Copy, Paste, Cut, Undo, Redo };

constexpr Qt::KeyboardModifiers kEditModifiers = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

// The keys of a Windows edit; everything else with Ctrl, Alt or the Windows
// key does nothing in a text field.
Edit windowsEdit(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers m = modifiers & kEditModifiers;
    constexpr auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
    struct Binding {
        Qt::KeyboardModifiers modifiers;
        int key;
        Edit edit;
    };
    static const Binding bindings[] = {
        {ctrl, Qt::Key_A, Edit::SelectAll},
        {ctrl, Qt::Key_C, Edit::Copy},          {ctrl, Qt::Key_Insert, Edit::Copy},
        {ctrl, Qt::Key_V, Edit::Paste},         {shift, Qt::Key_Insert, Edit::Paste},
        {ctrl, Qt::Key_X, Edit::Cut},           {shift, Qt::Key_Delete, Edit::Cut},
        {ctrl, Qt::Key_Z, Edit::Undo},          {alt, Qt::Key_Backspace, Edit::Undo},
        {ctrl, Qt::Key_Y, Edit::Redo},          {ctrl | shift, Qt::Key_Z, Edit::Redo},
        {alt | shift, Qt::Key_Backspace, Edit::Redo},
        {ctrl, Qt::Key_Backspace, Edit::Keep},  {ctrl, Qt::Key_Delete, Edit::Keep},
    };
    for (const Binding &b : bindings) {
        if (b.key == key && b.modifiers == m)
            return b.edit;
    }
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return Edit::Keep; // the window's keys, not the field's
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return m & ~(ctrl | shift) ? Edit::Drop : Edit::Keep;
    case Qt::Key_Up:
    case Qt::Key_Down:
        return m & Qt::MetaModifier ? Edit::Drop : Edit::Keep; // Alt+Down opens a combo box
    default:
        break;
    }
    if (m & (ctrl | alt | Qt::MetaModifier))
        return Edit::Drop;
    // Keys a Windows keyboard lacks, which X11 binds to editing.
    if ((key >= Qt::Key_F13 && key <= Qt::Key_F35) || key == Qt::Key_Copy || key == Qt::Key_Paste
        || key == Qt::Key_Cut || key == Qt::Key_Undo || key == Qt::Key_Redo)
        return Edit::Drop;
    return Edit::Keep;
}

QKeySequence::StandardKey standardKey(Edit edit)
{
    switch (edit) {
    case Edit::SelectAll: return QKeySequence::SelectAll;
    case Edit::Copy: return QKeySequence::Copy;
    case Edit::Paste: return QKeySequence::Paste;
    case Edit::Cut: return QKeySequence::Cut;
    case Edit::Undo: return QKeySequence::Undo;
    case Edit::Redo: return QKeySequence::Redo;
    default: return QKeySequence::UnknownKey;
    }
}

// The text field a key reaches, with the one-line edit that holds its text.
struct Field {
    QWidget *widget = nullptr;
    QLineEdit *line = nullptr;
    QTextEdit *text = nullptr;
    QPlainTextEdit *plain = nullptr;
};

Field fieldOf(QObject *watched)
{
    Field f;
    if (auto *line = qobject_cast<QLineEdit *>(watched)) {
        f = {line, line, nullptr, nullptr};
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(watched)) {
        f = {spin, spin->findChild<QLineEdit *>(), nullptr, nullptr};
    } else if (auto *combo = qobject_cast<QComboBox *>(watched); combo && combo->isEditable()) {
        f = {combo, combo->lineEdit(), nullptr, nullptr};
    } else if (auto *text = qobject_cast<QTextEdit *>(watched)) {
        f = {text, nullptr, text, nullptr};
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(watched)) {
        f = {plain, nullptr, nullptr, plain};
    }
    if (!f.line && !f.text && !f.plain)
        f.widget = nullptr;
    return f;
}

void perform(const Field &f, Edit edit)
{
    if (f.line) {
        const bool readOnly = f.line->isReadOnly()
                              || (qobject_cast<QAbstractSpinBox *>(f.widget) && static_cast<QAbstractSpinBox *>(f.widget)->isReadOnly());
        switch (edit) {
        case Edit::SelectAll:
            if (auto *spin = qobject_cast<QAbstractSpinBox *>(f.widget))
                spin->selectAll();
            else
                f.line->selectAll();
            break;
        case Edit::Copy: f.line->copy(); break;
        case Edit::Paste: if (!readOnly) f.line->paste(); break;
        case Edit::Cut: if (!readOnly) f.line->cut(); break;
        case Edit::Undo: if (!readOnly) f.line->undo(); break;
        case Edit::Redo: if (!readOnly) f.line->redo(); break;
        default: break;
        }
        return;
    }
    auto run = [edit](auto *memo) {
        const bool readOnly = memo->isReadOnly();
        switch (edit) {
        case Edit::SelectAll: memo->selectAll(); break;
        case Edit::Copy: memo->copy(); break;
        case Edit::Paste: if (!readOnly) memo->paste(); break;
        case Edit::Cut: if (!readOnly) memo->cut(); break;
        case Edit::Undo: if (!readOnly) memo->undo(); break;
        case Edit::Redo: if (!readOnly) memo->redo(); break;
        default: break;
        }
    };
    if (f.text)
        run(f.text);
    else if (f.plain)
        run(f.plain);
}

// A focused control that takes Enter itself.
bool keepsEnter(QWidget *focus)
{
    if (auto *text = qobject_cast<QTextEdit *>(focus))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return !plain->isReadOnly();
    // An item view, or the editor of one of its cells.
    for (QWidget *w = focus; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<QAbstractItemView *>(w))
            return true;
    }
    return false;
}

bool clickable(QAbstractButton *b)
{
    return b && b->isVisible() && b->isEnabled();
}

// Who takes Enter in the window: the focused push or tool button; else the
// window's default button. Null when Qt's own handling stays.
QAbstractButton *enterTarget(QWindow *window, bool *taken)
{
    *taken = false;
    if (QApplication::activePopupWidget() || QWidget::keyboardGrabber())
        return nullptr;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window()->windowHandle() != window || keepsEnter(focus))
        return nullptr;
    *taken = true;
    if (qobject_cast<QPushButton *>(focus) || qobject_cast<QToolButton *>(focus)) {
        auto *button = static_cast<QAbstractButton *>(focus);
        return clickable(button) ? button : nullptr;
    }
    QWidget *top = focus->window();
    const auto buttons = top->findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        if (b->window() == top && b->isDefault())
            return clickable(b) ? b : nullptr;
    }
    *taken = false; // no default button: the key goes on as Qt has it
    return nullptr;
}

class Policy final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit Policy(QObject *parent)
        : QObject(parent)
    {
        m_display = x11Display();
        if (x11keyboard::setDetectableAutoRepeat(m_display))
            qApp->installNativeEventFilter(this);
        qApp->installEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS: {
            const auto *key = static_cast<const xcb_key_press_event_t *>(message);
            // With detectable repeat, a press of a key that is down is its repeat.
            if (m_down.test(key->detail))
                rememberRepeat(key->detail, key->time);
            m_down.set(key->detail);
            break;
        }
        case XCB_KEY_RELEASE:
            m_down.reset(static_cast<const xcb_key_release_event_t *>(message)->detail);
            break;
        case XCB_FOCUS_IN: {
            // A key released while another program had the keyboard.
            unsigned char keys[32] = {};
            if (x11keyboard::keysDown(m_display, keys)) {
                for (int code = 0; code < 256; ++code) {
                    if (!(keys[code / 8] & (1 << (code % 8))))
                        m_down.reset(size_t(code));
                }
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (watched->isWindowType())
                return windowKey(static_cast<QWindow *>(watched), static_cast<QKeyEvent *>(event));
            return fieldKey(watched, static_cast<QKeyEvent *>(event));
        case QEvent::ShortcutOverride:
            // Precedes the shortcut that the same key may trigger.
            m_repeatShortcut = isRepeat(*static_cast<QKeyEvent *>(event));
            return !watched->isWindowType() && fieldShortcutOverride(watched, static_cast<QKeyEvent *>(event));
        case QEvent::Shortcut:
            return m_repeatShortcut; // a held shortcut acts once
        default:
            return false;
        }
    }

private:
    void rememberRepeat(quint32 code, quint32 time)
    {
        m_repeats[m_nextRepeat] = {code, time};
        m_nextRepeat = (m_nextRepeat + 1) % std::size(m_repeats);
    }

    bool isRepeat(const QKeyEvent &event) const
    {
        if (event.isAutoRepeat())
            return true;
        for (const Repeat &r : m_repeats) {
            if (r.code != 0 && r.code == event.nativeScanCode() && r.time == quint32(event.timestamp()))
                return true;
        }
        return false;
    }

    // A key as it reaches a window, once per X event, before any control.
    bool windowKey(QWindow *window, QKeyEvent *event)
    {
        const bool repeat = isRepeat(*event);
        if (repeat && !event->isAutoRepeat()) {
            // The controls see the repeat as one.
            QKeyEvent flagged(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                              event->nativeVirtualKey(), event->nativeModifiers(), event->text(), true,
                              quint16(event->count()), event->device());
            flagged.setTimestamp(event->timestamp());
            QCoreApplication::sendEvent(window, &flagged);
            event->setAccepted(flagged.isAccepted());
            return true;
        }
        const int key = event->key();
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || modifiers != Qt::NoModifier)
            return false;
        bool taken = false;
        QPointer<QAbstractButton> target = enterTarget(window, &taken);
        if (!taken)
            return false;
        if (target && !repeat) {
            // A spin box's text counts before the button acts on it.
            if (auto *spin = qobject_cast<QAbstractSpinBox *>(QApplication::focusWidget()))
                spin->interpretText();
            if (target)
                target->click();
        }
        event->accept();
        return true;
    }

    bool fieldKey(QObject *watched, QKeyEvent *event)
    {
        const Field field = fieldOf(watched);
        if (!field.widget)
            return false;
        const Edit edit = windowsEdit(keyOf(*event), event->modifiers());
        switch (edit) {
        case Edit::Keep:
            return false;
        case Edit::Drop:
            event->ignore(); // as a key the field does not use
            return true;
        default:
            if (event->matches(standardKey(edit)))
                return false; // the field does it itself
            perform(field, edit);
            event->accept();
            return true;
        }
    }

    // A field claims the keys it uses before the window's shortcuts see them;
    // a dropped key it does not use.
    bool fieldShortcutOverride(QObject *watched, QKeyEvent *event)
    {
        if (!fieldOf(watched).widget || windowsEdit(keyOf(*event), event->modifiers()) != Edit::Drop)
            return false;
        event->ignore();
        return true;
    }

    struct Repeat {
        quint32 code = 0;
        quint32 time = 0;
    };
    void *m_display = nullptr;
    std::bitset<256> m_down;
    Repeat m_repeats[32];
    size_t m_nextRepeat = 0;
    bool m_repeatShortcut = false;
};

} // namespace

void install()
{
    static QPointer<Policy> policy;
    if (!policy && qApp)
        policy = new Policy(qApp);
}

int keyOf(const QKeyEvent &event)
{
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key;
    // A layout without Latin letters (Russian) reports its own letter; the
    // key is then the Latin letter at its place.
    if (nativeCodesAreXKeyCodes()) {
        if (const int latin = latinLetterAt(event.nativeScanCode()))
            return latin;
    }
    return key;
}

} // namespace inputpolicy
