#include "InputRouting.h"

#include "ErrorBox.h"
#include "InputPolicy.h"
#include "TWork.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWindow>


InputRouting::InputRouting(TWork *form)
    : QObject(form)
    , m_form(form)
{
    form->installEventFilter(this); // to find its native window once it exists
    watchWindow();
    form->avtoSkan->installEventFilter(this);
    form->RadioButton4->installEventFilter(this);
    form->TreeView1->installEventFilter(this);
    form->TreeView1->viewport()->installEventFilter(this);
}

int InputRouting::KeyOf(const QKeyEvent &event)
{
    return inputpolicy::keyOf(event);
}

void InputRouting::watchWindow()
{
    QWindow *window = m_form->windowHandle();
    if (!window || window == m_window)
        return;
    m_window = window;
    window->installEventFilter(this);
}

bool InputRouting::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_form) {
        if (type == QEvent::Show || type == QEvent::WinIdChange || type == QEvent::PlatformSurface)
            watchWindow();
        return false;
    }
    if (watched == m_window) {
        if (type == QEvent::KeyPress)
            return previewKey(static_cast<QKeyEvent *>(event));
        if (type == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat()) {
                m_releasedCode = key->nativeScanCode();
                m_releasedAt = key->timestamp();
            }
        }
        return false;
    }

    if (type == QEvent::KeyPress && (watched == m_form->avtoSkan || watched == m_form->RadioButton4)) {
        // Every key-down the button receives, repeats included.
        if (watched == m_form->avtoSkan)
            errorbox::guard([this] { m_form->avtoSkanKeyDown(); });
        else
            errorbox::guard([this] { m_form->RadioButton4KeyDown(); });
        return false;
    }

    if (watched == m_form->TreeView1) {
        if (type == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool menuKey = key->key() == Qt::Key_Menu
                                 || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
            if (menuKey) {
                if (!key->isAutoRepeat())
                    openPopup();
                return true;
            }
        } else if (type == QEvent::ContextMenu) {
            // A platform that turns the Menu key into a context-menu event.
            if (static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard
                && !m_form->PopupMenu2->isVisible())
                openPopup();
            return true;
        }
        return false;
    }

    if (watched == m_form->TreeView1->viewport()) {
        if (type == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const bool right = mouse->button() == Qt::RightButton;
            const QPoint global = mouse->globalPosition().toPoint();
            errorbox::guard([this] { m_form->TreeView1MouseUp(); });
            // The popup follows the button's mouse-up, after the refresh.
            if (right)
                m_form->PopupMenu2->popup(global);
        } else if (type == QEvent::ContextMenu) {
            return true; // the mouse's popup comes with the mouse-up above
        }
        return false;
    }
    return false;
}

bool InputRouting::previewKey(QKeyEvent *event)
{
    // A modal box over the form has the keys; the form sees none meanwhile.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != m_form)
        return false;
    // An X server repeats a key as a release and a press of the same time;
    // Qt marks them only when it sees both at once, so the time decides too.
    const bool repeat = event->isAutoRepeat()
                        || (m_releasedCode != 0 && event->nativeScanCode() == m_releasedCode
                            && event->timestamp() == m_releasedAt);
    if (repeat) {
        // X repeats the key pressed last; it reaches the control exactly when
        // that press did, also while the press's own command still runs.
        if (event->nativeScanCode() != m_lastPress.code)
            return false;
        return m_lastPress.key ? *m_lastPress.key == 0 : m_lastPress.taken;
    }
    int key = KeyOf(*event);
    const Qt::KeyboardModifiers shift = event->modifiers();
    m_lastPress = {event->nativeScanCode(), &key, false};
    errorbox::guard([this, &key, shift] { m_form->FormKeyDown(key, shift); });
    // A key the form acted on does not also reach the control: Qt's line
    // edits would take Ctrl+U as "delete the line".
    const bool taken = key == 0;
    if (m_lastPress.key == &key) // no later press came during the command
        m_lastPress = {m_lastPress.code, nullptr, taken};
    return taken;
}

void InputRouting::openPopup()
{
    QTreeWidget *tree = m_form->TreeView1;
    QPoint at(0, 0);
    if (QTreeWidgetItem *node = m_form->Selected()) {
        tree->scrollToItem(node);
        at = tree->visualItemRect(node).bottomLeft();
    }
    m_form->PopupMenu2->popup(tree->viewport()->mapToGlobal(at));
}
