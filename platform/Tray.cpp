/*
 * Keeps one table for the whole process of tray records keyed by (receiver, id), which
 * Shell_NotifyIcon adds to, changes and removes from. When a GUI application and a system tray
 * exist, each record is also shown as a real QSystemTrayIcon, and clicks on it reach the
 * receiver's trayCallback as mouse message numbers. trayState reads only the table, so an icon's
 * state can be read where no tray exists. CoolTrayIcon is separate: each setter stores its field
 * and calls apply, which pushes icon, hint and visibility to its own QSystemTrayIcon.
 */
#include "Tray.h"

#include "CodePage.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstring>
#include <memory>

namespace {

// Bits of uFlags that NIM_MODIFY tests to choose which fields to copy; the header's default of 7
// sets all three.
constexpr quint32 NIF_MESSAGE = 0x1;
constexpr quint32 NIF_ICON = 0x2;
constexpr quint32 NIF_TIP = 0x4;

// An empty name gives a null icon rather than the path ":/icons/.png".
QIcon iconResource(const QString &name)
{
    if (name.isEmpty())
        return {};
    return QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".png"));
}

// A tip holds a carriage return between its lines; tool tips break on "\n".
QString toolTipText(const QString &tip)
{
    QString text = tip;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// qobject_cast fails for a plain QCoreApplication, so a program without a GUI never creates a
// QSystemTrayIcon and its records live only in the table.
bool realTrayAvailable()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QSystemTrayIcon::isSystemTrayAvailable();
}

// A copy of the caller's record, plus the real icon, which is made only when a tray is available.
struct Entry {
    NotifyIconData data;
    std::unique_ptr<QSystemTrayIcon> tray;
};

using Key = QPair<const TrayCallbackReceiver *, quint32>;

// The key pairs the receiver pointer with uID, so one receiver can own several icons, e.g. (w, 1)
// and (w, 2).
QHash<Key, std::shared_ptr<Entry>> &entries()
{
    static QHash<Key, std::shared_ptr<Entry>> table;
    return table;
}

void showInRealTray(const std::shared_ptr<Entry> &entry)
{
    if (!realTrayAvailable())
        return;
    if (!entry->tray) {
        entry->tray = std::make_unique<QSystemTrayIcon>();
        // The connection holds only a weak pointer, so it does not keep a deleted entry alive;
        // once the entry is gone, lock() yields null and the click is dropped.
        std::weak_ptr<Entry> weak = entry;
        QObject::connect(entry->tray.get(), &QSystemTrayIcon::activated, entry->tray.get(),
                         [weak](QSystemTrayIcon::ActivationReason reason) {
                             const auto e = weak.lock();
                             if (!e || !e->data.hWnd)
                                 return;
                             // Reasons that map to 0, such as a middle click, are not passed on.
                             if (const quint32 mouse = trayMouseMessage(reason))
                                 e->data.hWnd->trayCallback(e->data.uCallbackMessage, mouse);
                         });
    }
    entry->tray->setIcon(iconResource(entry->data.hIcon));
    entry->tray->setToolTip(toolTipText(entry->data.tip()));
    entry->tray->show();
}

} // namespace

void NotifyIconData::setTip(const QString &text)
{
    // Cutting to sizeof szTip - 1 keeps a zero terminator: a 70-byte tip keeps 63 bytes, and
    // szTip[63] stays 0. The memset clears bytes left over from a longer earlier tip.
    const QByteArray bytes = cp1251::encode(text).left(int(sizeof szTip) - 1);
    std::memset(szTip, 0, sizeof szTip);
    std::memcpy(szTip, bytes.constData(), size_t(bytes.size()));
}

QString NotifyIconData::tip() const
{
    // strnlen is bounded by the field's size, so a field without a zero byte is read as all 64
    // bytes and no further.
    return cp1251::decode(QByteArray(szTip, int(strnlen(szTip, sizeof szTip))));
}

bool Shell_NotifyIcon(int message, const NotifyIconData *data)
{
    if (!data || !data->hWnd)
        return false;
    const Key key(data->hWnd, data->uID);
    auto &table = entries();
    switch (message) {
    case NIM_ADD: {
        // A second add for the same key fails and leaves the existing record as it was.
        if (table.contains(key))
            return false;
        auto entry = std::make_shared<Entry>();
        // On add the whole record is copied whatever uFlags says; only modify honours the flags.
        entry->data = *data;
        table.insert(key, entry);
        showInRealTray(entry);
        return true;
    }
    case NIM_MODIFY: {
        auto it = table.find(key);
        if (it == table.end())
            return false;
        const std::shared_ptr<Entry> entry = *it;
        if (data->uFlags & NIF_MESSAGE)
            entry->data.uCallbackMessage = data->uCallbackMessage;
        if (data->uFlags & NIF_ICON)
            entry->data.hIcon = data->hIcon;
        if (data->uFlags & NIF_TIP)
            std::memcpy(entry->data.szTip, data->szTip, sizeof entry->data.szTip);
        // Only an icon that already exists is refreshed; if none was made at add time, the next
        // call still checks whether a tray is available.
        if (entry->tray)
            showInRealTray(entry);
        return true;
    }
    case NIM_DELETE: {
        // take removes the record from the table first, so trayState and later calls no longer see
        // it, even before the real icon goes away.
        auto entry = table.take(key);
        if (!entry)
            return false;
        if (entry->tray) {
            // The call may come from inside the icon's own signal.
            entry->tray->hide();
            entry->tray.release()->deleteLater();
        }
        return true;
    }
    default:
        return false;
    }
}

TrayState trayState(const TrayCallbackReceiver *receiver, quint32 id)
{
    TrayState state;
    // A missing key gives present false with an empty icon and tip.
    const auto entry = entries().value(Key(receiver, id));
    if (!entry)
        return state;
    state.present = true;
    state.icon = entry->data.hIcon;
    state.tip = entry->data.tip();
    return state;
}

// --- CoolTrayIcon ---

CoolTrayIcon::CoolTrayIcon(QObject *parent)
    : QObject(parent)
{
}

CoolTrayIcon::~CoolTrayIcon()
{
    if (m_tray) {
        m_tray->hide();
        // m_tray is made without a parent, so it is disposed of here.
        m_tray->deleteLater();
    }
}

void CoolTrayIcon::setIconList(const QStringList &resourceNames)
{
    m_icons = resourceNames;
    apply();
}

void CoolTrayIcon::setIconIndex(int index)
{
    m_iconIndex = index;
    apply();
}

QString CoolTrayIcon::iconName() const
{
    // QStringList::value returns an empty string for an index out of range, e.g. index 3 in a list
    // of 2, which gives a null icon.
    return m_icons.value(m_iconIndex);
}

void CoolTrayIcon::setHint(const QString &hint)
{
    m_hint = hint;
    apply();
}

void CoolTrayIcon::setPopupMenu(QMenu *menu)
{
    // The QPointer becomes null if the menu is destroyed, and both clicks then do nothing.
    m_menu = menu;
}

void CoolTrayIcon::setIconVisible(bool visible)
{
    m_visible = visible;
    apply();
}

void CoolTrayIcon::doubleClick()
{
    // Only an enabled default action runs; with no default action the double click is ignored.
    if (m_menu && m_menu->defaultAction() && m_menu->defaultAction()->isEnabled())
        m_menu->defaultAction()->trigger();
}

void CoolTrayIcon::rightClick()
{
    if (m_menu)
        m_menu->popup(QCursor::pos());
}

void CoolTrayIcon::activated(QSystemTrayIcon::ActivationReason reason)
{
    // The first click of a double click comes as a single one: popping the
    // menu up there would open it under the settings dialog. The default
    // item runs once the tray's event has returned: a dialog inside it
    // leaves the icon's mouse state behind.
    if (reason == QSystemTrayIcon::DoubleClick)
        QTimer::singleShot(0, this, &CoolTrayIcon::doubleClick);
    else if (reason == QSystemTrayIcon::Context)
        rightClick();
}

void CoolTrayIcon::apply()
{
    // Hiding keeps the QSystemTrayIcon so it can be shown again. Without a tray nothing is
    // created, but the getters still report the stored fields.
    if (!m_visible) {
        if (m_tray)
            m_tray->hide();
        return;
    }
    if (!realTrayAvailable())
        return;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon;
        connect(m_tray, &QSystemTrayIcon::activated, this, &CoolTrayIcon::activated);
    }
    m_tray->setIcon(iconResource(iconName()));
    m_tray->setToolTip(toolTipText(m_hint));
    m_tray->show();
}

quint32 trayMouseMessage(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick: return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context: return WM_RBUTTONDOWN;
    // For records a single left click is passed on as WM_LBUTTONDOWN, whereas
    // CoolTrayIcon::activated ignores it.
    case QSystemTrayIcon::Trigger: return WM_LBUTTONDOWN;
    default: return 0;
    }
}
