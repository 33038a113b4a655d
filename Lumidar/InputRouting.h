#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWindow;
class TWork;

// Where the window's keys and the tree's mouse reach the form's handlers. Qt
// shows one input event at several places (an application filter at every
// widget a key passes on its way up, a viewport and its view); here each
// event is taken at exactly one place and calls its handler once:
//   - the key preview sits on the form's native window, which a key reaches
//     once, before the focused control;
//   - the radio buttons' key handlers sit on the buttons;
//   - TreeView1MouseUp sits on the tree's viewport;
//   - the tree's popup opens at the mouse-up of the right button, or from the
//     keyboard (Menu key, Shift+F10) for the selected node.
class InputRouting : public QObject {
public:
    explicit InputRouting(TWork *form);

    // The key as Windows tests it: a letter key is its Latin letter in every
    // keyboard layout. Other keys as Qt reports them.
    static int KeyOf(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();
    bool previewKey(QKeyEvent *event);
    void openPopup();

    TWork *m_form;
    QPointer<QWindow> m_window;
    // An auto-repeated press belongs to the last press: it runs no command,
    // and reaches the control only when that press did.
    bool m_lastPressTaken = false;
    int *m_pressKey = nullptr; // the key of the press whose handler runs
    quint32 m_releasedCode = 0; // the last release: native key code and time
    quint64 m_releasedAt = 0;

};
