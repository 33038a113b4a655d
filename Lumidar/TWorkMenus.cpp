// The panel's menus and toolbars. The window has no menu bar: the first
// toolbar carries the main menu, the second the picture buttons and the
// search animation.

#include "TWork.h"

#include "TWorkParts.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Adds an entry to menu and returns it so the caller can keep it in a member. A shown shortcut
// follows a tab, so caption "Обновить сведения" with "F5" becomes "Обновить сведения\tF5", and Qt
// draws F5 in the menu's shortcut column; the status tip is set only when a hint is given.
QAction *menuItem(QMenu *menu, const char *name, const QString &caption, const QString &hint = {},
                  const QString &shortcutShown = {})
{
    // The shortcut is only displayed: the window has no menu bar, so the keys
    // act through the form's key handler alone.
    auto *a = menu->addAction(shortcutShown.isEmpty() ? caption : caption + QLatin1Char('\t') + shortcutShown);
    a->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        a->setStatusTip(hint);
    return a;
}

} // namespace

// Must run before CreateToolBars, which reads File1, mnServis and Help1 and their titles to make
// the menu bar's buttons. The menus are parented to the window, so they live as long as it does.
void TWork::CreateMenus()
{
    File1 = new QMenu(QStringLiteral("Файл"), this);
    File1->setObjectName(QStringLiteral("File1"));
    NewShem = menuItem(File1, "NewShem", QStringLiteral("Поиск ресурсов"),
                       QStringLiteral("Поиск сетевых ресурсов, подключённых АРМ Кассиров"), QStringLiteral("Ctrl+U"));
    mnUPd = menuItem(File1, "mnUPd", QStringLiteral("Обновить сведения"), {}, QStringLiteral("F5"));
    File1->addSeparator();
    ReservBD = menuItem(File1, "ReservBD", QStringLiteral("Резервирование данных..."));
    SaveNastr = menuItem(File1, "SaveNastr", QStringLiteral("Сохранить файл настроек..."));
    File1->addSeparator();
    OpredSk = menuItem(File1, "OpredSk", QStringLiteral("Определить скорость сети"));
    File1->addSeparator();
    N7 = menuItem(File1, "N7", QStringLiteral("Выход"), QStringLiteral("Завершение работы программы"));

    mnServis = new QMenu(QStringLiteral("Сервис"), this);
    mnServis->setObjectName(QStringLiteral("mnServis"));
    // The submenu belongs to mnServis; its menuAction, the entry that opens it, gets a name of its
    // own, so "mnKomp" names the menu and "mnKompItem" the entry.
    mnKomp = mnServis->addMenu(QStringLiteral("Удалённый компьютер"));
    mnKomp->setObjectName(QStringLiteral("mnKomp"));
    mnKomp->menuAction()->setObjectName(QStringLiteral("mnKompItem"));
    N17 = menuItem(mnKomp, "N17", QStringLiteral("Выключить"));
    N18 = menuItem(mnKomp, "N18", QStringLiteral("Перезагрузить"));
    mnServis->addSeparator();
    Nastrojki = menuItem(mnServis, "Nastrojki", QStringLiteral("Настройки..."),
                         QStringLiteral("Переход на страницу настроек программы"));
    N10 = mnServis->addMenu(QStringLiteral("Управление через"));
    N10->setObjectName(QStringLiteral("N10"));
    Socket1 = menuItem(N10, "Socket1", QStringLiteral("Socket (быстрее)"));
    N1 = menuItem(N10, "N1", QStringLiteral("Файловую систему"));
    N22 = menuItem(N10, "N22", QStringLiteral("Автоматическая загрузка файлов"));
    // Radio items: marking one removes its partner's mark, and neither may be
    // marked. The handlers flip the marks themselves.
    auto *controlGroup = new QActionGroup(this);
    controlGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Only checkable actions show a mark, and the group acts only on the actions added to it.
    for (QAction *a : {Socket1, N1}) {
        a->setCheckable(true);
        controlGroup->addAction(a);
    }
    // N22 is checkable but outside the group, so its mark does not depend on Socket1 or N1; it
    // starts hidden.
    N22->setCheckable(true);
    N22->setVisible(false);

    Help1 = new QMenu(QStringLiteral("Справка"), this);
    Help1->setObjectName(QStringLiteral("Help1"));
    // The literal "\\" is one backslash, so the entry reads Поддержка\обновление.
    N12 = menuItem(Help1, "N12", QStringLiteral("Поддержка\\обновление"));
    Help1->addSeparator();
    Abouts = menuItem(Help1, "Abouts", QStringLiteral("О программе..."), QStringLiteral("Информация о программе"));
}

// Needs CreateMenus to have run. Builds two fixed toolbars in the top area: ToolBar1 as the menu
// bar, with one text button per menu, and then ToolBar2 with the picture buttons and the animation
// label.
void TWork::CreateToolBars()
{
    // The menu bar.
    ToolBar1 = new QToolBar(QStringLiteral("Меню"), this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Hides the drop-down arrow that a button with a menu would draw, so the buttons look like
    // menu titles.
    ToolBar1->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    for (QMenu *menu : {File1, mnServis, Help1}) {
        auto *b = new QToolButton(ToolBar1);
        // For example, File1 gives the button the name "File1Button".
        b->setObjectName(menu->objectName() + QStringLiteral("Button"));
        b->setText(menu->title());
        b->setMenu(menu);
        // The menu opens on press, as a menu bar's does, not after a hold or through a separate
        // arrow.
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        ToolBar1->addWidget(b);
    }
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    // Starts a new row, so ToolBar2 sits under ToolBar1 rather than beside it.
    addToolBarBreak(Qt::TopToolBarArea);

    // The picture buttons and the search animation.
    ToolBar2 = new QToolBar(QStringLiteral("Команды"), this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setMovable(false);
    ToolBar2->setFloatable(false);
    ToolBar2->setIconSize(QSize(16, 16));
    // Takes the member pointer by reference and fills it, then adds the button to ToolBar2 in call
    // order, which is the left-to-right order on screen.
    auto button = [this](QToolButton *&b, const char *name, const char *picture, const QString &shortHint,
                         const QString &longHint) {
        b = new QToolButton(ToolBar2);
        b->setObjectName(QString::fromLatin1(name));
        // For example, "search" loads ":/Lumidar/icons/search.png" from the resources.
        b->setIcon(twork::picture(QString::fromLatin1(picture)));
        b->setAutoRaise(true);
        twork::setHint(b, shortHint, longHint);
        ToolBar2->addWidget(b);
    };
    button(UpdK, "UpdK", "search", QStringLiteral("Поиск подключений"), QStringLiteral("Поиск сетевых ресурсов Velmo"));
    button(ToolButton4, "ToolButton4", "refresh", QStringLiteral("Обновить данные"),
           QStringLiteral("Обновить информацию о текущем Velmo Кассире"));
    ToolBar2->addSeparator();
    button(ToolButton8, "ToolButton8", "goods-in", QStringLiteral("Загрузка товаров"),
           QStringLiteral("Загрузка справочника товаров"));
    button(ToolButton7, "ToolButton7", "sales-out", QStringLiteral("Выгрузка продаж"),
           QStringLiteral("Выгрузка данных контрольной ленты"));
    button(ToolButton3, "ToolButton3", "station-settings", QStringLiteral("Настройки Velmo Кассира"),
           QStringLiteral("Настройки автоматизированного рабочего места кассира"));
    ToolBar2->addSeparator();
    button(ToolButton10, "ToolButton10", "settings", QStringLiteral("Настройки"),
           QStringLiteral("Переход на страницу настроек программы"));
    button(ToolButton14, "ToolButton14", "about", QStringLiteral("О программе"), QStringLiteral("Информация о программе"));
    Panel6 = new QWidget(ToolBar2);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setFixedHeight(1);
    ToolBar2->addWidget(Panel6);
    auto *animationPanel = new QWidget(ToolBar2);
    animationPanel->setObjectName(QStringLiteral("Panel7"));
    auto *animationLayout = new QHBoxLayout(animationPanel);
    animationLayout->setContentsMargins(2, 0, 2, 0);
    Progress = new QLabel(animationPanel);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setFixedSize(48, 24);
    // The movie is parented to the window, not to the label, and is given no file here.
    ProgressClip = new QMovie(this);
    ProgressClip->setObjectName(QStringLiteral("ProgressClip"));
    Progress->setMovie(ProgressClip);
    animationLayout->addWidget(Progress);
    ToolBar2->addWidget(animationPanel);
    addToolBar(Qt::TopToolBarArea, ToolBar2);
    // These four start disabled; the search, settings and about buttons stay enabled.
    for (QToolButton *b : {ToolButton4, ToolButton8, ToolButton7, ToolButton3})
        b->setEnabled(false);
}

// The tree's popup menu.
void TWork::CreateTreePopup()
{
    // Parented to TreeView1, so the tree must exist first; CreateWorkArea calls this right after
    // creating it.
    PopupMenu2 = new QMenu(TreeView1);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    N15 = menuItem(PopupMenu2, "N15", QStringLiteral("Добавить компьютер"));
    N19 = menuItem(PopupMenu2, "N19", QStringLiteral("Удалить из списка"));
    // The separator is itself an action; keeping it in N20 with a name lets it be reached like the
    // items.
    N20 = PopupMenu2->addSeparator();
    N20->setObjectName(QStringLiteral("N20"));
    N21 = menuItem(PopupMenu2, "N21", QStringLiteral("Обновить сведения"));
}
