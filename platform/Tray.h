#pragma once

#include <QByteArray>
#include <QObject>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>

class QWidget;

// Tray icons. Icons are program resources named as the system names them
// (":/icons/ZICON.png" for "ZICON"). Where no tray exists (offscreen, Xvfb)
// the programs run all the same and the icon's state stays readable here.

// Shell_NotifyIconA and its record, as the exchange server drives them.
constexpr quint32 WM_USER = 1024;
constexpr quint32 WM_LBUTTONDOWN = 513;
constexpr quint32 WM_LBUTTONDBLCLK = 515;
constexpr quint32 WM_RBUTTONDOWN = 516;
constexpr int NIM_ADD = 0;
constexpr int NIM_MODIFY = 1;
constexpr int NIM_DELETE = 2;

// The window that receives the tray callback message.
class TrayCallbackReceiver {
public:
    virtual ~TrayCallbackReceiver() = default;
    // message is uCallbackMessage, lParam the mouse message.
    virtual void trayCallback(quint32 message, quint32 lParam) = 0;
};

struct NotifyIconData {
    quint32 cbSize = 88;
    TrayCallbackReceiver *hWnd = nullptr;
    quint32 uID = 1;
    quint32 uFlags = 7; // NIF_MESSAGE | NIF_ICON | NIF_TIP
    quint32 uCallbackMessage = WM_USER;
    QString hIcon;      // the icon resource name
    char szTip[64] = {}; // zero-terminated, zero-padded, Windows-1251

    // Writes the whole tip field: the text's bytes, cut to 63, zero padding.
    void setTip(const QString &text);
    QString tip() const; // up to the first zero byte
};

// The mouse message a click on a real tray icon stands for; 0 for none.
quint32 trayMouseMessage(QSystemTrayIcon::ActivationReason reason);

// Adds, modifies or deletes the icon of (hWnd, uID); false when the call fails.
bool Shell_NotifyIcon(int message, const NotifyIconData *data);

// What the tray shows now for (receiver, id); for tests and the demo.
struct TrayState {
    bool present = false;
    QString icon;
    QString tip;
};
TrayState trayState(const TrayCallbackReceiver *receiver, quint32 id = 1);

// TCoolTrayIcon: an icon from an image list with a hint and a popup menu; a
// double click runs the menu's default action, a right click pops it up.
class CoolTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit CoolTrayIcon(QObject *parent = nullptr);
    ~CoolTrayIcon() override;

    void setIconList(const QStringList &resourceNames);
    void setIconIndex(int index);
    int iconIndex() const { return m_iconIndex; }
    QString iconName() const;
    void setHint(const QString &hint);
    QString hint() const { return m_hint; }
    void setPopupMenu(QMenu *menu);
    QMenu *popupMenu() const { return m_menu; }
    void setIconVisible(bool visible);
    bool iconVisible() const { return m_visible; }

    // As the mouse does it.
    void doubleClick();
    void rightClick();
    // What the tray reports: a double click and a right click as above; a
    // single left click does nothing.
    void activated(QSystemTrayIcon::ActivationReason reason);

private:
    void apply();

    QStringList m_icons;
    int m_iconIndex = 0;
    QString m_hint;
    QPointer<QMenu> m_menu;
    bool m_visible = false;
    QSystemTrayIcon *m_tray = nullptr;
};
