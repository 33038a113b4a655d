// The panel's window: start-up and its checkpoints, the settings of section
// "Lumidar" in and out, the selection rules, the keys, the link colours, the
// small commands and the manual list's file.
#include "PanelWorld.h"

#include "CodePage.h"
#include "Files.h"
#include "LinkLabel.h"
#include "ScreenCursor.h"
#include "ShellDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A tree as the scan leaves it: the root and workstations with pictures.
QTreeWidgetItem *addRoot(TWork &panel, const QString &text = TWork::kRootText)
{
    // Makes a top-level item in TreeView1 with picture 2, as the root of a scanned tree has. The
    // selection rows show that the form tells the root by its exact text, not by this picture.
    auto *root = new QTreeWidgetItem(panel.TreeView1, QStringList{text});
    panel.SetPicture(root, 2);
    return root;
}

// Adds a workstation under the root. In the selection rows, picture 1 marks a station that answers
// and picture 0 marks one that does not.
QTreeWidgetItem *addNode(TWork &panel, QTreeWidgetItem *root, const QString &text, int picture)
{
    auto *node = new QTreeWidgetItem(root, QStringList{text});
    panel.SetPicture(node, picture);
    return node;
}

// What a menu or toolbar shows, in order; "-" for a separator.
QStringList entries(const QMenu *menu)
{
    // Walks the actions in menu order. A plain action yields its text, and any shortcut shown
    // after a tab is part of that text, as with "\tCtrl+U" in menusAndToolbars.
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Only separators and actions backed by a widget are listed, by the widget's object name. A plain
// action on the bar adds nothing, so the expected lists name buttons and panels only.
QStringList entries(const QToolBar *bar)
{
    QStringList out;
    for (QAction *a : bar->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (QWidget *w = bar->widgetForAction(a))
            out << w->objectName();
    }
    return out;
}

// Turns a setting's name into what the form's controls show for it, so a stored value, the shown
// value and the written value can be compared as strings. An unknown name gives "?" so that a
// wrong name fails loudly instead of matching an empty value.
QString shown(TWork &panel, const QString &name)
{
    if (name == QLatin1String("TimeOut"))
        return QString::number(panel.SpinEdit1->value());
    if (name == QLatin1String("UpdateTime"))
        return QString::number(panel.ComboBox1->currentIndex());
    if (name == QLatin1String("LoadData"))
        return QString::number(panel.ComboBox2->currentIndex());
    if (name == QLatin1String("windowState"))
        return panel.isMaximized() ? QStringLiteral("maximized") : QStringLiteral("normal");
    // Empty when neither radio button is checked, which the checkpoint snapshots rely on before
    // the settings are read.
    if (name == QLatin1String("SysFile"))
        return panel.N1->isChecked() ? QStringLiteral("N1") : panel.Socket1->isChecked() ? QStringLiteral("Socket1") : QString();
    // "on" only when the menu item is checked and its timer is also running; either alone reads as
    // "off".
    if (name == QLatin1String("AvtoFile"))
        return panel.N22->isChecked() && panel.TimerAvtoFile->isActive() ? QStringLiteral("on") : QStringLiteral("off");
    // QStringLiteral rather than QLatin1String because the name holds Cyrillic letters, which
    // Latin-1 cannot hold.
    if (name == QStringLiteral("АвтоПоискКомп"))
        return panel.avtoSkan->isChecked() ? QStringLiteral("avtoSkan") : QStringLiteral("RadioButton4");
    if (name == QLatin1String("Port"))
        return panel.Edit1->text();
    if (name == QLatin1String("Workgroup"))
        return panel.Edit2->text();
    if (name == QLatin1String("Width"))
        return QString::number(panel.width());
    // value(0) gives 0 rather than failing if the splitter has no panes.
    if (name == QLatin1String("TreeWidth"))
        return QString::number(panel.Splitter1->sizes().value(0));
    return QStringLiteral("?");
}

} // namespace

// The private slots run in the order declared here. Each *_data slot fills the rows that its
// namesake slot then runs once per row.
class PanelWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void checkpoints_data();
    void checkpoints();
    void checkpointsSeeTheFormsContent();
    void firstStartDefaults();
    void storedSettings_data();
    void storedSettings();
    void maximizedCloseStoresItsSize();
    void listKompEditOff();
    void watchedFolder_data();
    void watchedFolder();
    void supportPage();

    void menusAndToolbars();
    void selection_data();
    void selection();
    void settingsCommand();
    void keys_data();
    void keys();
    void keysStillReachTheControl();
    void linkColours_data();
    void linkColours();
    void resizeKeepsTheAnimationRight();
    void screenCursorIsOneState();

    void listFileLoaded_data();
    void listFileLoaded();
    void listFileSaved_data();
    void listFileSaved();
    void listFileInAnyLetterCase();
    void closingRunsOnce();
};

void PanelWindowTest::initTestCase()
{
    // initTestCase runs once before every other slot. If it fails, QtTest skips all the tests
    // below.
    requireIsolatedNetwork();
}

void PanelWindowTest::checkpoints_data()
{
    // Five checkpoint boxes appear only when "/t" is exactly the first argument. Case matters
    // ("/T" gives none), the dash form is not accepted, a later "/t" is ignored, and arguments
    // after it do no harm.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("boxes");
    QTest::newRow("/t first") << QStringList{QStringLiteral("/t")} << 5;
    QTest::newRow("/t then more") << QStringList{QStringLiteral("/t"), QStringLiteral("x")} << 5;
    QTest::newRow("/T") << QStringList{QStringLiteral("/T")} << 0;
    QTest::newRow("/t second") << QStringList{QStringLiteral("x"), QStringLiteral("/t")} << 0;
    QTest::newRow("-t") << QStringList{QStringLiteral("-t")} << 0;
    QTest::newRow("none") << QStringList{} << 0;
}

void PanelWindowTest::checkpoints()
{
    QFETCH(QStringList, args);
    QFETCH(int, boxes);
    PanelWorld world;
    auto panel = world.makePanel(args);
    // The boxes' texts in the order start-up shows them. They are indexed by position, so a box
    // moved in start-up fails here.
    const QStringList texts{
        QStringLiteral("Загрузка файла списка компьютера пройдена!"),
        QStringLiteral("Подключение к реестру выполнена!"),
        QStringLiteral("Настройки загруженны!"),
        QStringLiteral("Режим обмена файлами разрешён!"),
        QStringLiteral("Текущий каталог определён!"),
    };
    const auto &calls = world.env().messageBoxes();
    // The count is compared first, so the loop's texts[i] stays within the five texts. With no
    // boxes the loop does not run.
    QCOMPARE(calls.size(), boxes);
    for (int i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls[i].text, texts[i]);
        QCOMPARE(calls[i].caption, QStringLiteral("Velmo Lumidar"));
        QCOMPARE(calls[i].flags, mb::OK);
        // Each box is owned by the panel itself, which the next test uses to reach the form from
        // inside the box.
        QCOMPARE(calls[i].owner, panel.get());
    }
}

// A channel tick inside a checkpoint box sees what the window holds then:
// the form's own content before the settings are read, the stored ones after.
void PanelWindowTest::checkpointsSeeTheFormsContent()
{
    PanelWorld world;
    // The stored values all differ from the form's own content, so each snapshot shows whether the
    // settings had been read yet. The list file holds one line, so a list count of 1 shows the
    // list was loaded.
    world.writeSettings({{QStringLiteral("Port"), QStringLiteral("5000")},
                         {QStringLiteral("Workgroup"), QStringLiteral("SHOP")},
                         {QStringLiteral("TimeOut"), QStringLiteral("3")},
                         {QStringLiteral("SysFile"), QStringLiteral("1")}});
    world.writeListFile({QStringLiteral("10.0.0.5|KASSA1")});
    QStringList seen;
    // Runs inside each box while makePanel is still building the form. It records port, work
    // group, timeout, search mode, file mode and the list's size, joined by spaces.
    world.env().onMessageBox([&seen](const seams::MessageBoxCall &call) {
        auto *form = qobject_cast<TWork *>(call.owner);
        // A failed QVERIFY here returns only from the lambda, but QtTest still records the
        // failure.
        QVERIFY(form);
        seen << QStringList{form->Edit1->text(), form->Edit2->text(), QString::number(form->SpinEdit1->value()),
                            form->RadioButton4->isChecked() ? QStringLiteral("manual") : QStringLiteral("auto"),
                            shown(*form, QStringLiteral("SysFile")), QString::number(form->listKomp.size())}
                    .join(QLatin1Char(' '));
    });
    auto panel = world.makePanel({QStringLiteral("/t")});
    // The first two boxes see the form's own content: port 80080, the text "Workgroup", timeout
    // 10, manual mode and no file mode, which leaves a double space. The list, loaded by the first
    // checkpoint, already has 1 line. From the third box on, the stored values show. The mode
    // reads "auto" because no search mode was stored and the stored default is automatic.
    QCOMPARE(seen, (QStringList{
                       QStringLiteral("80080 Workgroup 10 manual  1"),
                       QStringLiteral("80080 Workgroup 10 manual  1"),
                       QStringLiteral("5000 SHOP 3 auto N1 1"),
                       QStringLiteral("5000 SHOP 3 auto N1 1"),
                       QStringLiteral("5000 SHOP 3 auto N1 1"),
                   }));
}

void PanelWindowTest::firstStartDefaults()
{
    // No settings are written, so every value here is a first-start default.
    PanelWorld world;
    auto panel = world.makePanel();
    QCOMPARE(panel->windowTitle(), QStringLiteral("Velmo Lumidar"));
    QCOMPARE(panel->size(), QSize(710, 480));
    QCOMPARE(panel->Splitter1->sizes().value(0), 178);
    QVERIFY(!panel->isMaximized());
    QCOMPARE(panel->Edit1->text(), QStringLiteral("80080"));
    QCOMPARE(panel->Edit2->text(), QString());
    QVERIFY(panel->avtoSkan->isChecked());
    // This entry is index 2, which is the UpdateTime value written on close below.
    QCOMPARE(panel->ComboBox1->currentText(), QStringLiteral("Обновление через 3 мин."));
    QCOMPARE(panel->SpinEdit1->value(), 10);
    QVERIFY(panel->Socket1->isChecked());
    QVERIFY(!panel->N1->isChecked());
    QVERIFY(!panel->N22->isChecked());
    QVERIFY(!panel->TimerAvtoFile->isActive());
    // The automatic-update timer runs from the start, while the automatic file loading stays off.
    QVERIFY(panel->UpdatAuty->isActive());
    QCOMPARE(panel->List->currentIndex(), 0);
    QCOMPARE(panel->StatusText(), QStringLiteral("Поиск подключений..."));
    QCOMPARE(panel->Label6->text(), QStringLiteral("Velmo Dovlen"));
    QVERIFY(panel->Label26->isHidden());
    QVERIFY(panel->ProgressBar1->isHidden());
    QVERIFY(!panel->Button2->isEnabled());
    QVERIFY(panel->RadioButton2->isChecked());
    QVERIFY(panel->ProgressClip->isValid());
    QCOMPARE(panel->ProgressClip->state(), QMovie::NotRunning);
    for (QToolButton *b : {panel->ToolButton4, panel->ToolButton8, panel->ToolButton7, panel->ToolButton3})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    for (QToolButton *b : {panel->UpdK, panel->ToolButton10, panel->ToolButton14})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    // Automatic search hides the list's popup items; the manual list offers them.
    QVERIFY(!panel->N15->isVisible() && !panel->N19->isVisible());
    // Switching to the manual list shows and enables the list's popup items. Switching back leaves
    // the list and the tree empty, since no list file exists.
    QTest::mouseClick(panel->RadioButton4, Qt::LeftButton);
    QVERIFY(panel->N15->isVisible() && panel->N15->isEnabled());
    QVERIFY(panel->N19->isVisible() && panel->N19->isEnabled());
    QTest::mouseClick(panel->avtoSkan, Qt::LeftButton);
    QVERIFY(panel->listKomp.isEmpty());
    QVERIFY(!panel->TreeView1->topLevelItemCount());

    // The first scan does nothing while the work group is empty.
    panel->Timer1->start();
    QTest::qWait(200);
    QCOMPARE(panel->TreeView1->topLevelItemCount(), 0);
    QCOMPARE(panel->List->currentIndex(), 0);

    // Closing writes every setting. Each key must be present with exactly the string below:
    // windowState 0 for a normal window, АвтоПоискКомп 1 for automatic search, and SysFile 0 for
    // the socket mode.
    panel->close();
    const QMap<QString, QString> written{
        {QStringLiteral("Width"), QStringLiteral("710")},      {QStringLiteral("Height"), QStringLiteral("480")},
        {QStringLiteral("TreeWidth"), QStringLiteral("178")},  {QStringLiteral("windowState"), QStringLiteral("0")},
        {QStringLiteral("nKKM"), QString()},                    {QStringLiteral("Workgroup"), QString()},
        {QStringLiteral("Port"), QStringLiteral("80080")},      {QStringLiteral("АвтоПоискКомп"), QStringLiteral("1")},
        {QStringLiteral("UpdateTime"), QStringLiteral("2")},    {QStringLiteral("TimeOut"), QStringLiteral("10")},
        {QStringLiteral("LoadData"), QStringLiteral("0")},      {QStringLiteral("SysFile"), QStringLiteral("0")},
        {QStringLiteral("AvtoFile"), QStringLiteral("0")},
    };
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        // QVERIFY2 names the missing key in the failure message.
        QVERIFY2(world.hasSetting(it.key()), qPrintable(it.key()));
        QCOMPARE(world.setting(it.key()), it.value());
    }
    // These two keys are not written on a first start; the tests further down store them by hand.
    QVERIFY(!world.hasSetting(QStringLiteral("ListKompEdit")));
    QVERIFY(!world.hasSetting(QStringLiteral("SupportUrl")));
    // The list file is created on close even though the list is empty.
    QVERIFY(QFileInfo::exists(world.listFile()));
}

void PanelWindowTest::storedSettings_data()
{
    // Each row stores one value, then expects what the form shows for it and what it writes back
    // on close.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shownValue");
    QTest::addColumn<QString>("written");
    // Shortens the rows below to one call each.
    auto row = [](const char *tag, const QString &name, const QString &stored, const QString &shownValue, const QString &written) {
        QTest::newRow(tag) << name << stored << shownValue << written;
    };
    // TimeOut is clamped to 1..100: 0 and -5 become 1, and 250 becomes 100. Text that is not a
    // number falls back to the default 10.
    row("TimeOut 0", QStringLiteral("TimeOut"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"));
    row("TimeOut 250", QStringLiteral("TimeOut"), QStringLiteral("250"), QStringLiteral("100"), QStringLiteral("100"));
    row("TimeOut -5", QStringLiteral("TimeOut"), QStringLiteral("-5"), QStringLiteral("1"), QStringLiteral("1"));
    row("TimeOut 55", QStringLiteral("TimeOut"), QStringLiteral("55"), QStringLiteral("55"), QStringLiteral("55"));
    row("TimeOut no number", QStringLiteral("TimeOut"), QStringLiteral("abc"), QStringLiteral("10"), QStringLiteral("10"));
    // An out-of-range index such as 7 leaves the box with no selection, -1, and -1 is written
    // back. Since 5 is kept, the box holds at least six entries.
    row("UpdateTime 7", QStringLiteral("UpdateTime"), QStringLiteral("7"), QStringLiteral("-1"), QStringLiteral("-1"));
    row("UpdateTime -1", QStringLiteral("UpdateTime"), QStringLiteral("-1"), QStringLiteral("-1"), QStringLiteral("-1"));
    row("UpdateTime 0", QStringLiteral("UpdateTime"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"));
    row("UpdateTime 5", QStringLiteral("UpdateTime"), QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("5"));
    // Any non-zero state, such as 5, opens the window maximized, and closing writes 1.
    row("windowState 5", QStringLiteral("windowState"), QStringLiteral("5"), QStringLiteral("maximized"), QStringLiteral("1"));
    row("windowState 0", QStringLiteral("windowState"), QStringLiteral("0"), QStringLiteral("normal"), QStringLiteral("0"));
    row("SysFile 1", QStringLiteral("SysFile"), QStringLiteral("1"), QStringLiteral("N1"), QStringLiteral("1"));
    row("SysFile 0", QStringLiteral("SysFile"), QStringLiteral("0"), QStringLiteral("Socket1"), QStringLiteral("0"));
    row("AvtoFile 1", QStringLiteral("AvtoFile"), QStringLiteral("1"), QStringLiteral("on"), QStringLiteral("1"));
    row("manual list", QStringLiteral("АвтоПоискКомп"), QStringLiteral("0"), QStringLiteral("RadioButton4"), QStringLiteral("0"));
    // The port is kept as typed text; "80x8" passes through unchanged.
    row("port as typed", QStringLiteral("Port"), QStringLiteral("80x8"), QStringLiteral("80x8"), QStringLiteral("80x8"));
    row("work group", QStringLiteral("Workgroup"), QStringLiteral("МАГАЗИН"), QStringLiteral("МАГАЗИН"), QStringLiteral("МАГАЗИН"));
    row("LoadData 1", QStringLiteral("LoadData"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"));
    // LoadData 3 gives -1 while 1 is kept, so that box has fewer than four entries.
    row("LoadData 3", QStringLiteral("LoadData"), QStringLiteral("3"), QStringLiteral("-1"), QStringLiteral("-1"));
    row("Width", QStringLiteral("Width"), QStringLiteral("900"), QStringLiteral("900"), QStringLiteral("900"));
    row("TreeWidth", QStringLiteral("TreeWidth"), QStringLiteral("250"), QStringLiteral("250"), QStringLiteral("250"));
}

void PanelWindowTest::storedSettings()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    QFETCH(QString, shownValue);
    QFETCH(QString, written);
    PanelWorld world;
    world.writeSettings({{name, stored}});
    auto panel = world.makePanel();
    // The form is compared before close, and the file after it, so both reading and writing are
    // checked for the same row.
    QCOMPARE(shown(*panel, name), shownValue);
    panel->close();
    QCOMPARE(world.setting(name), written);
}

void PanelWindowTest::maximizedCloseStoresItsSize()
{
    PanelWorld world;
    // A stored state of 5 makes the window open maximized.
    world.writeSettings({{QStringLiteral("windowState"), QStringLiteral("5")}});
    auto panel = world.makePanel();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    QVERIFY(panel->isMaximized());
    // QTRY_VERIFY polls for up to five seconds until the window manager has enlarged the window.
    // The size read next is then the maximized one, not the stored 710 wide.
    QTRY_VERIFY(panel->width() != 710);
    const QSize size = panel->size();
    panel->close();
    // A maximized close writes state 1 together with the actual width and height.
    QCOMPARE(world.setting(QStringLiteral("windowState")), QStringLiteral("1"));
    QCOMPARE(world.setting(QStringLiteral("Width")), QString::number(size.width()));
    QCOMPARE(world.setting(QStringLiteral("Height")), QString::number(size.height()));
}

void PanelWindowTest::listKompEditOff()
{
    PanelWorld world;
    // ListKompEdit 0 locks the list's add and delete items in both search modes, while N21 stays
    // usable.
    world.writeSettings({{QStringLiteral("ListKompEdit"), QStringLiteral("0")}, {QStringLiteral("АвтоПоискКомп"), QStringLiteral("0")}});
    auto panel = world.makePanel();
    // Clicks each mode twice in turn, so switching back and forth must never re-enable the locked
    // items.
    for (QRadioButton *mode : {panel->avtoSkan, panel->RadioButton4, panel->avtoSkan, panel->RadioButton4}) {
        QTest::mouseClick(mode, Qt::LeftButton);
        QVERIFY(mode->isChecked());
        QVERIFY(!panel->N15->isEnabled());
        QVERIFY(!panel->N19->isEnabled());
        QVERIFY(panel->N21->isEnabled());
    }
    panel->close();
    // The locked state survives close with the same value.
    QCOMPARE(world.setting(QStringLiteral("ListKompEdit")), QStringLiteral("0"));
}

void PanelWindowTest::watchedFolder_data()
{
    QTest::addColumn<QString>("importPath"); // "" for none stored; "<missing>" for a folder that is not there
    QTest::addColumn<QString>("expected");   // "<program>" or "<current>" or "<stored>"
    QTest::newRow("default") << QString() << QStringLiteral("<program>");
    QTest::newRow("stored folder") << QStringLiteral("<stored>") << QStringLiteral("<stored>");
    QTest::newRow("missing folder") << QStringLiteral("<missing>") << QStringLiteral("<current>");
}

void PanelWindowTest::watchedFolder()
{
    QFETCH(QString, importPath);
    QFETCH(QString, expected);
    PanelWorld world;
    // The trailing slash is part of the stored path and of the directory compared below. goods.txt
    // is placed there so the watcher has one matching file.
    const QString stored = world.env().makeFolder(QStringLiteral("import")) + QLatin1Char('/');
    writeBytes(stored + QStringLiteral("goods.txt"), "1\r\n");
    if (importPath == QLatin1String("<stored>"))
        RegIni().writeString(QStringLiteral("АРМ"), QStringLiteral("ИмпортПуть"), stored);
    else if (importPath == QLatin1String("<missing>"))
        RegIni().writeString(QStringLiteral("АРМ"), QStringLiteral("ИмпортПуть"), world.env().root() + QStringLiteral("/gone/"));
    auto panel = world.makePanel();
    if (expected == QLatin1String("<program>"))
        QCOMPARE(files::nativePath(panel->FileAvto.directory()), world.programDir() + QLatin1Char('/'));
    else if (expected == QLatin1String("<current>"))
        QCOMPARE(panel->FileAvto.directory(), QDir::currentPath());
    else {
        QCOMPARE(panel->FileAvto.directory(), stored);
        QCOMPARE(panel->FileAvto.items(), QStringList{QStringLiteral("goods.txt")});
    }
    // The mask is goods.txt in every row, whatever folder is used.
    QCOMPARE(panel->FileAvto.mask(), QStringLiteral("goods.txt"));
}

void PanelWindowTest::supportPage()
{
    // Opening an address is routed to this handler, which only records the address.
    QStringList opened;
    shell::setOpenUrlHandler([&opened](const QString &url) { opened << url; });
    {
        PanelWorld world;
        auto panel = world.makePanel();
        // No SupportUrl is stored yet, so the first panel opens its built-in address.
        panel->N12->trigger();
        // Written after the first panel was built, so only the second panel reads it.
        world.writeSettings({{QStringLiteral("SupportUrl"), QStringLiteral("http://intranet.example/help")}});
        auto second = world.makePanel();
        second->N12->trigger();
        panel->close();
        // Closing the first panel keeps the stored address rather than dropping it.
        QCOMPARE(world.setting(QStringLiteral("SupportUrl")), QStringLiteral("http://intranet.example/help"));
    }
    shell::setOpenUrlHandler({});
    QCOMPARE(opened, (QStringList{QStringLiteral("https://tarnel.ru/velmo/support"), QStringLiteral("http://intranet.example/help")}));
}

void PanelWindowTest::menusAndToolbars()
{
    PanelWorld world;
    auto panel = world.makePanel();
    // Menu texts in order, with each shortcut shown after a tab and "-" for each separator.
    QCOMPARE(entries(panel->File1), (QStringList{
                                        QStringLiteral("Поиск ресурсов\tCtrl+U"), QStringLiteral("Обновить сведения\tF5"), QStringLiteral("-"),
                                        QStringLiteral("Резервирование данных..."), QStringLiteral("Сохранить файл настроек..."), QStringLiteral("-"),
                                        QStringLiteral("Определить скорость сети"), QStringLiteral("-"), QStringLiteral("Выход"),
                                    }));
    QCOMPARE(entries(panel->mnServis), (QStringList{QStringLiteral("Удалённый компьютер"), QStringLiteral("-"),
                                                    QStringLiteral("Настройки..."), QStringLiteral("Управление через")}));
    QCOMPARE(entries(panel->mnKomp), (QStringList{QStringLiteral("Выключить"), QStringLiteral("Перезагрузить")}));
    QCOMPARE(entries(panel->N10), (QStringList{QStringLiteral("Socket (быстрее)"), QStringLiteral("Файловую систему"),
                                               QStringLiteral("Автоматическая загрузка файлов")}));
    // The automatic file loading item is in the menu but hidden.
    QVERIFY(!panel->N22->isVisible());
    QCOMPARE(entries(panel->Help1), (QStringList{QStringLiteral("Поддержка\\обновление"), QStringLiteral("-"), QStringLiteral("О программе...")}));
    QCOMPARE(entries(panel->PopupMenu2), (QStringList{QStringLiteral("Добавить компьютер"), QStringLiteral("Удалить из списка"),
                                                      QStringLiteral("-"), QStringLiteral("Обновить сведения")}));
    // ToolBar1 holds just three drop-down buttons. The loop below checks each button's caption and
    // that it opens the matching menu, which stands in for a menu bar.
    QCOMPARE(entries(panel->ToolBar1), (QStringList{QStringLiteral("File1Button"), QStringLiteral("mnServisButton"), QStringLiteral("Help1Button")}));
    const QStringList drops{QStringLiteral("Файл"), QStringLiteral("Сервис"), QStringLiteral("Справка")};
    const QList<QMenu *> menus{panel->File1, panel->mnServis, panel->Help1};
    for (int i = 0; i < 3; ++i) {
        auto *b = qobject_cast<QToolButton *>(panel->ToolBar1->widgetForAction(panel->ToolBar1->actions().at(i)));
        QVERIFY(b);
        QCOMPARE(b->text(), drops[i]);
        QCOMPARE(b->menu(), menus[i]);
    }
    QVERIFY(!panel->menuWidget()); // no menu bar of its own
    // Panel6 and Panel7 sit at the end of ToolBar2, after the buttons.
    QCOMPARE(entries(panel->ToolBar2), (QStringList{
                                           QStringLiteral("UpdK"), QStringLiteral("ToolButton4"), QStringLiteral("-"),
                                           QStringLiteral("ToolButton8"), QStringLiteral("ToolButton7"), QStringLiteral("ToolButton3"),
                                           QStringLiteral("-"), QStringLiteral("ToolButton10"), QStringLiteral("ToolButton14"),
                                           QStringLiteral("Panel6"), QStringLiteral("Panel7"),
                                       }));
    // Each button's tooltip is the short hint and its status tip the long one.
    const QList<std::tuple<QToolButton *, QString, QString>> hints{
        {panel->UpdK, QStringLiteral("Поиск подключений"), QStringLiteral("Поиск сетевых ресурсов Velmo")},
        {panel->ToolButton4, QStringLiteral("Обновить данные"), QStringLiteral("Обновить информацию о текущем Velmo Кассире")},
        {panel->ToolButton8, QStringLiteral("Загрузка товаров"), QStringLiteral("Загрузка справочника товаров")},
        {panel->ToolButton7, QStringLiteral("Выгрузка продаж"), QStringLiteral("Выгрузка данных контрольной ленты")},
        {panel->ToolButton3, QStringLiteral("Настройки Velmo Кассира"), QStringLiteral("Настройки автоматизированного рабочего места кассира")},
        {panel->ToolButton10, QStringLiteral("Настройки"), QStringLiteral("Переход на страницу настроек программы")},
        {panel->ToolButton14, QStringLiteral("О программе"), QStringLiteral("Информация о программе")},
    };
    for (const auto &[button, shortPart, longPart] : hints) {
        QCOMPARE(button->toolTip(), shortPart);
        QCOMPARE(button->statusTip(), longPart);
    }
    // The status bar shows the long part of what the pointer rests on.
    QStatusTipEvent tip(panel->ToolButton3->statusTip());
    QCoreApplication::sendEvent(panel->ToolButton3, &tip);
    QCOMPARE(panel->StatusText(), QStringLiteral("Настройки автоматизированного рабочего места кассира"));
}

void PanelWindowTest::selection_data()
{
    // In each row, a station's picture chooses the page and which commands are enabled. The root
    // is told by its exact text: a station carrying the root's text acts as the root, while the
    // same text in lower case acts as a station.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("picture");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("remote");   // mnKomp
    QTest::addColumn<bool>("refresh");  // ToolButton4, mnUPd
    QTest::addColumn<bool>("exchange"); // ToolButton8/7/3, ReservBD, SaveNastr
    QTest::addColumn<bool>("links");    // Button3, Button1, Link2, Link4, Link5 (left alone unless answering)
    QTest::newRow("root") << TWork::kRootText << 2 << 0 << false << false << false << false;
    // A station that does not answer opens page 1 and allows only the refresh.
    QTest::newRow("not answering") << QStringLiteral("KASSA1") << 0 << 1 << false << true << false << false;
    QTest::newRow("answering") << QStringLiteral("KASSA1") << 1 << 2 << true << true << true << true;
    QTest::newRow("station named as the root") << TWork::kRootText << 1 << 0 << false << false << false << false;
    QTest::newRow("almost the root's name") << QStringLiteral("velmo кассир") << 1 << 2 << true << true << true << true;
}

void PanelWindowTest::selection()
{
    QFETCH(QString, text);
    QFETCH(int, picture);
    QFETCH(int, page);
    QFETCH(bool, remote);
    QFETCH(bool, refresh);
    QFETCH(bool, exchange);
    QFETCH(bool, links);
    PanelWorld world;
    auto panel = world.makePanel();
    QTreeWidgetItem *root = addRoot(*panel);
    QTreeWidgetItem *other = addNode(*panel, root, QStringLiteral("OTHER"), 1);
    QTreeWidgetItem *node = addNode(*panel, root, text, picture);
    // Start from the opposite of what is expected, so every control must move.
    panel->TreeView1->setCurrentItem(other);
    panel->mnKomp->menuAction()->setEnabled(!remote);
    for (QWidget *w : std::initializer_list<QWidget *>{panel->ToolButton4, panel->ToolButton8, panel->ToolButton7, panel->ToolButton3})
        w->setEnabled(w == panel->ToolButton4 ? !refresh : !exchange);
    panel->mnUPd->setEnabled(!refresh);
    panel->ReservBD->setEnabled(!exchange);
    panel->SaveNastr->setEnabled(!exchange);
    const QList<QWidget *> linkControls{panel->Button3, panel->Button1, panel->Link2, panel->Link4, panel->Link5};
    // The link controls start disabled in every row. For rows expecting false they only have to
    // stay as they are.
    for (QWidget *w : linkControls)
        w->setEnabled(false);
    // Starts on page 1 when page 2 is expected and on page 2 otherwise, which differs from pages 0
    // and 1 alike.
    panel->List->setCurrentIndex(page == 2 ? 1 : 2);

    panel->TreeView1->setCurrentItem(node);
    QCOMPARE(panel->Label6->text(), text);
    QCOMPARE(panel->List->currentIndex(), page);
    QCOMPARE(panel->mnKomp->menuAction()->isEnabled(), remote);
    QCOMPARE(panel->ToolButton4->isEnabled(), refresh);
    QCOMPARE(panel->mnUPd->isEnabled(), refresh);
    for (QToolButton *b : {panel->ToolButton8, panel->ToolButton7, panel->ToolButton3})
        QCOMPARE(b->isEnabled(), exchange);
    QCOMPARE(panel->ReservBD->isEnabled(), exchange);
    QCOMPARE(panel->SaveNastr->isEnabled(), exchange);
    for (QWidget *w : linkControls)
        QCOMPARE(w->isEnabled(), links);
}

void PanelWindowTest::settingsCommand()
{
    PanelWorld world;
    auto panel = world.makePanel();
    // An empty tree: page 0, nothing selected.
    panel->List->setCurrentIndex(1);
    panel->Nastrojki->trigger();
    QCOMPARE(panel->List->currentIndex(), 0);
    QVERIFY(!panel->Selected());

    QTreeWidgetItem *root = addRoot(*panel);
    QTreeWidgetItem *node = addNode(*panel, root, QStringLiteral("KASSA1"), 1);
    panel->TreeView1->setCurrentItem(node);
    QCOMPARE(panel->List->currentIndex(), 2);
    // The button selects the root, so the root's rules take over: the label shows its text and
    // refresh is disabled.
    QTest::mouseClick(panel->ToolButton10, Qt::LeftButton);
    QCOMPARE(panel->Selected(), root);
    QCOMPARE(panel->List->currentIndex(), 0);
    QCOMPARE(panel->Label6->text(), TWork::kRootText);
    QVERIFY(!panel->ToolButton4->isEnabled());
}

void PanelWindowTest::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("selection"); // "", "root" or "station"
    QTest::addColumn<QString>("target");    // the control that has the key: "tree" or "edit"
    QTest::addColumn<QString>("infoFor");   // the computer whose status is asked for, "" for none
    QTest::addColumn<bool>("scanned");
    QTest::newRow("F5 station") << int(Qt::Key_F5) << int(Qt::NoModifier) << "station" << "tree" << "KASSA1" << false;
    QTest::newRow("Shift+F5") << int(Qt::Key_F5) << int(Qt::ShiftModifier) << "station" << "tree" << "KASSA1" << false;
    QTest::newRow("F5 in an edit") << int(Qt::Key_F5) << int(Qt::NoModifier) << "station" << "edit" << "KASSA1" << false;
    QTest::newRow("F5 root") << int(Qt::Key_F5) << int(Qt::NoModifier) << "root" << "tree" << TWork::kRootText << false;
    QTest::newRow("F5 empty tree") << int(Qt::Key_F5) << int(Qt::NoModifier) << "" << "tree" << "" << false;
    QTest::newRow("Ctrl+U") << int(Qt::Key_U) << int(Qt::ControlModifier) << "" << "tree" << "KASSA1" << true;
    QTest::newRow("Ctrl+Shift+U") << int(Qt::Key_U) << int(Qt::ControlModifier | Qt::ShiftModifier) << "" << "edit" << "KASSA1" << true;
    QTest::newRow("U alone") << int(Qt::Key_U) << int(Qt::NoModifier) << "" << "tree" << "" << false;
    QTest::newRow("Alt+U") << int(Qt::Key_U) << int(Qt::AltModifier) << "" << "tree" << "" << false;
}

void PanelWindowTest::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, selection);
    QFETCH(QString, target);
    QFETCH(QString, infoFor);
    QFETCH(bool, scanned);
    PanelWorld world;
    // The listener records every datagram sent to this station and splits each one into the
    // computer named and the command word.
    station::CommandListener &listener = world.addStation(QStringLiteral("10.0.0.5"), QStringLiteral("KASSA1"));
    // Manual list mode, a work group and a one-second timeout, so that Ctrl+U can build the tree
    // from the one-line list file.
    world.writeSettings({{QStringLiteral("АвтоПоискКомп"), QStringLiteral("0")},
                         {QStringLiteral("Workgroup"), QStringLiteral("SHOP")},
                         {QStringLiteral("TimeOut"), QStringLiteral("1")}});
    world.writeListFile({QStringLiteral("10.0.0.5|KASSA1")});
    auto panel = world.makePanel();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    // With a selection, the tree is built by hand. Without one it stays empty until a scan fills
    // it.
    if (!selection.isEmpty()) {
        QTreeWidgetItem *root = addRoot(*panel);
        QTreeWidgetItem *node = addNode(*panel, root, QStringLiteral("KASSA1"), 1);
        panel->TreeView1->setCurrentItem(selection == QLatin1String("root") ? root : node);
    }
    // The cast gives both arms of the conditional one pointer type.
    QWidget *control = target == QLatin1String("edit") ? static_cast<QWidget *>(panel->Edit7) : panel->TreeView1;
    control->setFocus();
    // Through the window, as the platform delivers keys: the form's key
    // preview sits there.
    QTest::keyClick(panel->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // The tree has items only when a scan ran or the tree was built by hand above.
    QCOMPARE(panel->TreeView1->topLevelItemCount() > 0, scanned || !selection.isEmpty());
    if (scanned) {
        // The scan builds the root and one station from the list file's single line.
        QCOMPARE(panel->Root()->text(0), TWork::kRootText);
        QCOMPARE(panel->Root()->childCount(), 1);
    }
    if (infoFor.isEmpty()) {
        // Allows time for a stray datagram to arrive before asserting that none came.
        QTest::qWait(100);
        QCOMPARE(listener.datagrams().size(), 0);
    } else {
        // Waits up to three seconds for the first datagram, then 50 ms more so that a second copy
        // would be counted.
        QVERIFY(listener.waitForDatagrams(1, 3000));
        QTest::qWait(50);
        // Once: the key passes every parent on its way up, the form sees it once.
        QCOMPARE(listener.datagrams().size(), 1);
        QCOMPARE(listener.commands().value(0).computer, infoFor);
        QCOMPARE(listener.commands().value(0).word, QStringLiteral("Info"));
    }
}

void PanelWindowTest::keysStillReachTheControl()
{
    PanelWorld world;
    auto panel = world.makePanel();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    panel->Edit2->clear();
    panel->Edit2->setFocus();
    for (const char key : {'s', 'h', 'o', 'p'})
        QTest::keyClick(panel->windowHandle(), key);
    QCOMPARE(panel->Edit2->text(), QStringLiteral("shop"));
    // With a work group and a manual list, Ctrl+U builds the tree; the key
    // the form acted on does not reach the edit, whose own Ctrl+U would
    // delete the line.
    panel->RadioButton4->setChecked(true);
    // The shortest timeout, so the scan below returns quickly.
    panel->SpinEdit1->setValue(1);
    QTest::keyClick(panel->windowHandle(), Qt::Key_U, Qt::ControlModifier);
    // The scan builds a root even though no list file exists, which leaves it with no stations.
    QVERIFY(panel->Root());
    QCOMPARE(panel->Root()->childCount(), 0);
    QCOMPARE(panel->Edit2->text(), QStringLiteral("shop"));
    // A key the form ignores, such as Backspace, still edits the line.
    QTest::keyClick(panel->windowHandle(), Qt::Key_Backspace);
    QCOMPARE(panel->Edit2->text(), QStringLiteral("sho"));
}

void PanelWindowTest::linkColours_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("name");
    QTest::newRow("Link1") << 1 << "Link1";
    QTest::newRow("Link2") << 2 << "Link2";
    QTest::newRow("Link4") << 4 << "Link4";
    QTest::newRow("Link5") << 5 << "Link5";
    QTest::newRow("link10") << 10 << "link10";
}

void PanelWindowTest::linkColours()
{
    QFETCH(int, n);
    QFETCH(QString, name);
    PanelWorld world;
    auto panel = world.makePanel();
    auto *link = panel->findChild<LinkLabel *>(name);
    QVERIFY(link);
    // Blue is a link at rest and this red is a link under the pointer.
    const QColor blue(0, 0, 255);
    const QColor red(215, 53, 40);
    QCOMPARE(link->color(), blue);
    QVERIFY(link->font().underline());
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

    // Only state 1 turns the label red. Both 0 and 2 give blue, and the palette's WindowText
    // follows the colour.
    panel->SetLinkColor(1, n);
    QCOMPARE(link->color(), red);
    QCOMPARE(link->palette().color(QPalette::WindowText), red);
    panel->SetLinkColor(0, n);
    QCOMPARE(link->color(), blue);
    panel->SetLinkColor(2, n);
    QCOMPARE(link->color(), blue);

    // The pointer moving over the label and leaving it.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(link, &move);
    QCOMPARE(link->color(), red);
    // Hovering one label leaves every other label blue.
    for (LinkLabel *other : panel->findChildren<LinkLabel *>())
        if (other != link)
            QCOMPARE(other->color(), blue);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    QCOMPARE(link->color(), blue);

    // A number without a label changes nothing.
    panel->SetLinkColor(1, 3);
    for (LinkLabel *any : panel->findChildren<LinkLabel *>())
        QCOMPARE(any->color(), blue);
}

void PanelWindowTest::resizeKeepsTheAnimationRight()
{
    PanelWorld world;
    auto panel = world.makePanel();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    QTRY_COMPARE(panel->Panel6->width(), panel->width() - 290);
    panel->resize(700, 480);
    QTRY_COMPARE(panel->width(), 700);
    QTRY_COMPARE(panel->Panel6->width(), 410);
    panel->resize(800, 500);
    QTRY_COMPARE(panel->Panel6->width(), 510);
}

void PanelWindowTest::screenCursorIsOneState()
{
    PanelWorld world;
    auto panel = world.makePanel();
    screen::setCursor(Qt::BusyCursor);
    screen::setCursor(Qt::WaitCursor);
    screen::setCursor(Qt::WaitCursor);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QCOMPARE(screen::cursor(), Qt::WaitCursor);
    // One return to the default clears it, however often it was set.
    screen::setCursor(Qt::ArrowCursor);
    QVERIFY(!QApplication::overrideCursor());
    // A second return to the arrow, with nothing set, changes nothing.
    screen::setCursor(Qt::ArrowCursor);
    QVERIFY(!QApplication::overrideCursor());
}

void PanelWindowTest::listFileLoaded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF, Cyrillic")
        << cp1251::encode(QStringLiteral("10.0.0.5|Касса 1\r\n10.0.0.6|Касса 2\r\n")) << true
        << QStringList{QStringLiteral("10.0.0.5|Касса 1"), QStringLiteral("10.0.0.6|Касса 2")};
    QTest::newRow("LF, no final break") << QByteArray("a|A\nb|B") << true << QStringList{QStringLiteral("a|A"), QStringLiteral("b|B")};
    QTest::newRow("empty line kept") << QByteArray("a|A\r\n\r\nb|B\r\n") << true
                                     << QStringList{QStringLiteral("a|A"), QString(), QStringLiteral("b|B")};
    QTest::newRow("empty file") << QByteArray() << true << QStringList{};
    QTest::newRow("missing file") << QByteArray() << false << QStringList{};
}

void PanelWindowTest::listFileLoaded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    QFETCH(QStringList, lines);
    // In the missing-file row nothing is written, so the panel finds no file at all.
    PanelWorld world;
    if (exists)
        writeBytes(world.listFile(), bytes);
    auto panel = world.makePanel();
    QCOMPARE(panel->listKomp, lines);
}

void PanelWindowTest::listFileSaved_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Cyrillic") << QStringList{QStringLiteral("10.0.0.5|Касса 1"), QStringLiteral("KASSA2|Склад")}
                              << cp1251::encode(QStringLiteral("10.0.0.5|Касса 1\r\nKASSA2|Склад\r\n"));
    QTest::newRow("empty list") << QStringList{} << QByteArray();
}

void PanelWindowTest::listFileSaved()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, bytes);
    PanelWorld world;
    // The old line must be replaced on close, not kept or appended to.
    world.writeListFile({QStringLiteral("old|line")});
    auto panel = world.makePanel();
    panel->listKomp = lines;
    panel->close();
    QVERIFY(QFileInfo::exists(world.listFile()));
    QCOMPARE(readBytes(world.listFile()), bytes);
}

void PanelWindowTest::listFileInAnyLetterCase()
{
    PanelWorld world;
    const QString copied = QFileInfo(world.listFile()).absolutePath() + QStringLiteral("/LISTIP.INI");
    writeBytes(copied, QByteArray("10.0.0.5|KASSA1\r\n"));
    auto panel = world.makePanel();
    QCOMPARE(panel->listKomp, QStringList{QStringLiteral("10.0.0.5|KASSA1")});
    panel->listKomp << QStringLiteral("10.0.0.6|KASSA2");
    panel->close();
    QCOMPARE(readBytes(copied), QByteArray("10.0.0.5|KASSA1\r\n10.0.0.6|KASSA2\r\n"));
    // The usual name is not created alongside the differently-cased file.
    QVERIFY(!QFileInfo::exists(world.listFile())); // no second list beside it
}

void PanelWindowTest::closingRunsOnce()
{
    PanelWorld world;
    auto panel = world.makePanel();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    // Counts formClosed emissions, so the closing work can be seen to happen only once.
    QSignalSpy closed(panel.get(), &TWork::formClosed);
    // The exit command hides the window and runs the closing work once. A later close() does not
    // run it again.
    panel->N7->trigger();
    QVERIFY(!panel->isVisible());
    QCOMPARE(closed.count(), 1);
    panel->close();
    QCOMPARE(closed.count(), 1);
    // The settings were written by that single close.
    QVERIFY(world.hasSetting(QStringLiteral("Port")));
}

// QTEST_MAIN creates the application and runs the slots. The .moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(PanelWindowTest)
#include "tst_panelwindow.moc"
