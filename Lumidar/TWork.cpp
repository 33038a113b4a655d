#include "TWork.h"

#include "ErrorBox.h"
#include "GetField.h"
#include "InputRouting.h"
#include "LinkLabel.h"
#include "WorkstationFiles.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QVBoxLayout>

const QString TWork::kTitle = QStringLiteral("Velmo Lumidar");
const QString TWork::kRootText = QStringLiteral("Velmo Кассир");
const QString TWork::kWorking = QStringLiteral("работает");
const QString TWork::kBlocked = QStringLiteral("заблокирован");

namespace {

// Node pictures: 0 not answering, 1 answering, 2 the root.
constexpr int kPictureRole = Qt::UserRole + 1;

enum class Glyph { Search, Refresh, GoodsIn, SalesOut, StationSettings, Settings, About, Computer, Network };

// The program's pictures are drawn here rather than shipped as bitmaps, so
// they stay sharp at every scale.
QIcon paintIcon(Glyph glyph, const QColor &accent = QColor(40, 110, 190))
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(accent, 2.5);
    p.setPen(pen);
    switch (glyph) {
    case Glyph::Search:
        p.drawEllipse(QRectF(5, 5, 16, 16));
        p.setPen(QPen(accent, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(27, 27));
        break;
    case Glyph::Refresh: {
        p.drawArc(QRectF(6, 6, 20, 20), 30 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(26, 4);
        head.lineTo(26, 13);
        head.lineTo(18, 11);
        head.closeSubpath();
        p.fillPath(head, accent);
        break;
    }
    case Glyph::GoodsIn:
    case Glyph::SalesOut: {
        p.fillRect(QRectF(5, 17, 22, 11), accent.lighter(150));
        p.drawRect(QRectF(5, 17, 22, 11));
        QPainterPath arrow;
        if (glyph == Glyph::GoodsIn) {
            arrow.moveTo(16, 16);
            arrow.lineTo(9, 8);
            arrow.lineTo(23, 8);
        } else {
            arrow.moveTo(16, 3);
            arrow.lineTo(9, 11);
            arrow.lineTo(23, 11);
        }
        arrow.closeSubpath();
        p.fillPath(arrow, glyph == Glyph::GoodsIn ? QColor(40, 150, 60) : QColor(200, 90, 30));
        break;
    }
    case Glyph::StationSettings:
    case Glyph::Settings: {
        const QColor c = glyph == Glyph::Settings ? QColor(110, 110, 110) : accent;
        p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 4; ++i) {
            p.save();
            p.translate(16, 16);
            p.rotate(45 * i);
            p.drawLine(QPointF(-12, 0), QPointF(12, 0));
            p.restore();
        }
        p.setBrush(Qt::white);
        p.setPen(QPen(c, 2.5));
        p.drawEllipse(QRectF(9, 9, 14, 14));
        break;
    }
    case Glyph::About:
        p.setBrush(accent);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 14), QPointF(16, 23));
        p.drawPoint(QPointF(16, 9));
        break;
    case Glyph::Computer:
        p.setBrush(accent.lighter(170));
        p.drawRect(QRectF(4, 4, 24, 17));
        p.drawLine(QPointF(16, 21), QPointF(16, 26));
        p.drawLine(QPointF(9, 27), QPointF(23, 27));
        break;
    case Glyph::Network:
        p.setBrush(accent.lighter(170));
        p.drawRect(QRectF(10, 3, 12, 9));
        p.drawRect(QRectF(2, 21, 11, 8));
        p.drawRect(QRectF(19, 21, 11, 8));
        p.drawLine(QPointF(16, 12), QPointF(16, 17));
        p.drawLine(QPointF(7, 17), QPointF(25, 17));
        p.drawLine(QPointF(7, 17), QPointF(7, 21));
        p.drawLine(QPointF(25, 17), QPointF(25, 21));
        break;
    }
    return QIcon(pm);
}

const QIcon &nodePicture(int picture)
{
    static const QIcon pictures[] = {
        paintIcon(Glyph::Computer, QColor(150, 150, 150)), // not answering
        paintIcon(Glyph::Computer, QColor(30, 140, 60)),   // answering
        paintIcon(Glyph::Network),                         // the root
    };
    return pictures[qBound(0, picture, 2)];
}

// A hint's short part goes beside the pointer, its long part to the status bar.
void setHint(QWidget *w, const QString &shortPart, const QString &longPart)
{
    w->setToolTip(shortPart);
    w->setStatusTip(longPart);
}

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

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    return l;
}

} // namespace

TWork::TWork(const QStringList &arguments, const QString &programDir, QWidget *parent)
    : QMainWindow(parent)
    , m_arguments(arguments)
    , m_programDir(programDir)
{
    Q_INIT_RESOURCE(lumidar);
    setObjectName(QStringLiteral("Work"));
    CreateComponents();
    FormCreate();

    // Centred on the screen when first shown (a maximized window is placed by
    // its state).
    if (const QScreen *screen = QGuiApplication::primaryScreen(); screen && !isMaximized()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

TWork::~TWork()
{
    // Destroying the children sends events to the filters; they must not
    // reach a form that is half gone.
    delete m_input;
    m_input = nullptr;
    if (m_screenCursor != Qt::ArrowCursor)
        QApplication::restoreOverrideCursor();
    delete RegIniFile;
}

void TWork::CreateComponents()
{
    auto guarded = [this](void (TWork::*handler)()) {
        return [this, handler] { errorbox::guard([this, handler] { (this->*handler)(); }); };
    };

    setWindowTitle(kTitle);
    resize(710, 480);

    // --- The main menu, reached only through the first toolbar. ---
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
    for (QAction *a : {Socket1, N1}) {
        a->setCheckable(true);
        controlGroup->addAction(a);
    }
    N22->setCheckable(true);
    N22->setVisible(false);

    Help1 = new QMenu(QStringLiteral("Справка"), this);
    Help1->setObjectName(QStringLiteral("Help1"));
    N12 = menuItem(Help1, "N12", QStringLiteral("Поддержка\\обновление"));
    Help1->addSeparator();
    Abouts = menuItem(Help1, "Abouts", QStringLiteral("О программе..."), QStringLiteral("Информация о программе"));

    // --- First toolbar: the menu bar. ---
    ToolBar1 = new QToolBar(QStringLiteral("Меню"), this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    for (QMenu *menu : {File1, mnServis, Help1}) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(menu->objectName() + QStringLiteral("Button"));
        b->setText(menu->title());
        b->setMenu(menu);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        ToolBar1->addWidget(b);
    }
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    addToolBarBreak(Qt::TopToolBarArea);

    // --- Second toolbar: the picture buttons and the search animation. ---
    ToolBar2 = new QToolBar(QStringLiteral("Команды"), this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setMovable(false);
    ToolBar2->setFloatable(false);
    ToolBar2->setIconSize(QSize(16, 16));
    auto button = [this](QToolButton *&b, const char *name, Glyph glyph, const QString &shortHint,
                         const QString &longHint) {
        b = new QToolButton(ToolBar2);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(paintIcon(glyph));
        b->setAutoRaise(true);
        setHint(b, shortHint, longHint);
        ToolBar2->addWidget(b);
    };
    button(UpdK, "UpdK", Glyph::Search, QStringLiteral("Поиск подключений"), QStringLiteral("Поиск сетевых ресурсов Velmo"));
    button(ToolButton4, "ToolButton4", Glyph::Refresh, QStringLiteral("Обновить данные"),
           QStringLiteral("Обновить информацию о текущем Velmo Кассире"));
    ToolBar2->addSeparator();
    button(ToolButton8, "ToolButton8", Glyph::GoodsIn, QStringLiteral("Загрузка товаров"),
           QStringLiteral("Загрузка справочника товаров"));
    button(ToolButton7, "ToolButton7", Glyph::SalesOut, QStringLiteral("Выгрузка продаж"),
           QStringLiteral("Выгрузка данных контрольной ленты"));
    button(ToolButton3, "ToolButton3", Glyph::StationSettings, QStringLiteral("Настройки Velmo Кассира"),
           QStringLiteral("Настройки автоматизированного рабочего места кассира"));
    ToolBar2->addSeparator();
    button(ToolButton10, "ToolButton10", Glyph::Settings, QStringLiteral("Настройки"),
           QStringLiteral("Переход на страницу настроек программы"));
    button(ToolButton14, "ToolButton14", Glyph::About, QStringLiteral("О программе"), QStringLiteral("Информация о программе"));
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
    ProgressClip = new QMovie(this);
    ProgressClip->setObjectName(QStringLiteral("ProgressClip"));
    Progress->setMovie(ProgressClip);
    animationLayout->addWidget(Progress);
    ToolBar2->addWidget(animationPanel);
    addToolBar(Qt::TopToolBarArea, ToolBar2);
    for (QToolButton *b : {ToolButton4, ToolButton8, ToolButton7, ToolButton3})
        b->setEnabled(false);

    // --- Left: the tree; right: the header and the notebook. ---
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    TreeView1 = new QTreeWidget(Splitter1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setMouseTracking(true); // hot tracking
    TreeView1->setAttribute(Qt::WA_Hover);
    TreeView1->setMinimumWidth(110);
    TreeView1->setContextMenuPolicy(Qt::PreventContextMenu);

    PopupMenu2 = new QMenu(TreeView1);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    N15 = menuItem(PopupMenu2, "N15", QStringLiteral("Добавить компьютер"));
    N19 = menuItem(PopupMenu2, "N19", QStringLiteral("Удалить из списка"));
    N20 = PopupMenu2->addSeparator();
    N20->setObjectName(QStringLiteral("N20"));
    N21 = menuItem(PopupMenu2, "N21", QStringLiteral("Обновить сведения"));

    auto *rightPane = new QWidget(Splitter1);
    rightPane->setObjectName(QStringLiteral("Panel1"));
    auto *rightLayout = new QVBoxLayout(rightPane);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);

    auto *header = new QFrame(rightPane);
    header->setObjectName(QStringLiteral("Panel2"));
    header->setAutoFillBackground(true);
    {
        QPalette p = header->palette();
        p.setColor(QPalette::Window, Qt::white);
        p.setColor(QPalette::WindowText, Qt::black);
        header->setPalette(p);
    }
    header->setFrameShape(QFrame::StyledPanel);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 6, 8, 6);
    auto *headerPicture = new QLabel(header);
    headerPicture->setObjectName(QStringLiteral("Image1"));
    headerPicture->setPixmap(paintIcon(Glyph::Network).pixmap(40, 40));
    headerLayout->addWidget(headerPicture, 0, Qt::AlignTop);
    auto *headerTexts = new QVBoxLayout;
    auto *intro = new QLabel(QStringLiteral("Панель удалённого администрирования для управления сетевыми компьютерами,"), header);
    intro->setObjectName(QStringLiteral("Label4"));
    intro->setWordWrap(true);
    headerTexts->addWidget(intro);
    auto *sectionLine = new QHBoxLayout;
    auto *sectionCaption = new QLabel(QStringLiteral("текущий раздел:"), header);
    sectionCaption->setObjectName(QStringLiteral("Label5"));
    sectionLine->addWidget(sectionCaption);
    Label6 = new QLabel(QStringLiteral("Velmo Dovlen"), header);
    Label6->setObjectName(QStringLiteral("Label6"));
    {
        QFont f = Label6->font();
        f.setBold(true);
        Label6->setFont(f);
    }
    sectionLine->addWidget(Label6);
    sectionLine->addStretch(1);
    headerTexts->addLayout(sectionLine);
    Label26 = new QLabel(QStringLiteral("Подождите идёт скрытая загрузка файлов..."), header);
    Label26->setObjectName(QStringLiteral("Label26"));
    {
        QPalette p = Label26->palette();
        p.setColor(QPalette::WindowText, QColor(200, 0, 0));
        Label26->setPalette(p);
    }
    Label26->setVisible(false);
    headerTexts->addWidget(Label26);
    headerLayout->addLayout(headerTexts, 1);
    auto *headerPicture2 = new QLabel(header);
    headerPicture2->setObjectName(QStringLiteral("Image2"));
    headerPicture2->setPixmap(paintIcon(Glyph::Computer).pixmap(40, 40));
    headerLayout->addWidget(headerPicture2, 0, Qt::AlignTop);
    rightLayout->addWidget(header);

    List = new QStackedWidget(rightPane);
    List->setObjectName(QStringLiteral("List"));
    rightLayout->addWidget(List, 1);

    // Page 0: the settings.
    auto *page0 = new QWidget(List);
    page0->setObjectName(QStringLiteral("Page0"));
    auto *page0Layout = new QVBoxLayout(page0);
    auto *form = new QFormLayout;
    Edit1 = new QLineEdit(workstation::kDefaultPortText, page0);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(6);
    form->addRow(caption(QStringLiteral("Порт для связи:"), page0), Edit1);
    SpinEdit1 = new QSpinBox(page0);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(1, 100);
    SpinEdit1->setValue(10);
    form->addRow(caption(QStringLiteral("Время ожидания:"), page0), SpinEdit1);
    Edit7 = new QLineEdit(page0);
    Edit7->setObjectName(QStringLiteral("Edit7"));
    Edit7->setMaxLength(6);
    form->addRow(caption(QStringLiteral("Общий номер ККМ:"), page0), Edit7);
    Edit2 = new QLineEdit(QStringLiteral("Workgroup"), page0);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(15);
    form->addRow(caption(QStringLiteral("Рабочая группа:"), page0), Edit2);
    ComboBox1 = new QComboBox(page0);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("Обновление через 1 мин."), QStringLiteral("Обновление через 2 мин."),
                         QStringLiteral("Обновление через 3 мин."), QStringLiteral("Обновление через 4 мин."),
                         QStringLiteral("Обновление через 5 мин."), QStringLiteral("Нет авто-обновления")});
    ComboBox1->setCurrentIndex(-1);
    form->addRow(ComboBox1);
    page0Layout->addLayout(form);
    avtoSkan = new QRadioButton(QStringLiteral("автоматический поиск объектов"), page0);
    avtoSkan->setObjectName(QStringLiteral("avtoSkan"));
    RadioButton4 = new QRadioButton(QStringLiteral("выбирать в ручную"), page0);
    RadioButton4->setObjectName(QStringLiteral("RadioButton4"));
    RadioButton4->setChecked(true);
    page0Layout->addWidget(avtoSkan);
    page0Layout->addWidget(RadioButton4);
    auto *loadCaption = new QLabel(QStringLiteral("Способ загрузки справочников:"), page0);
    loadCaption->setObjectName(QStringLiteral("Label20"));
    loadCaption->setVisible(false);
    ComboBox2 = new QComboBox(page0);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems({QStringLiteral("Файловый (для объёмных данных)"), QStringLiteral("Пакетами по каналу (быстрый)")});
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEnabled(false);
    ComboBox2->setVisible(false);
    page0Layout->addWidget(loadCaption);
    page0Layout->addWidget(ComboBox2);
    page0Layout->addStretch(1);
    List->addWidget(page0);

    // Page 1: the workstation is not available.
    auto *page1 = new QWidget(List);
    page1->setObjectName(QStringLiteral("Page1"));
    auto *page1Layout = new QVBoxLayout(page1);
    auto *notAvailable = new QLabel(QStringLiteral("Данные об этом объекте не доступны, АРМ Кассир на данном компьютере не запущен!"), page1);
    notAvailable->setObjectName(QStringLiteral("Label7"));
    notAvailable->setWordWrap(true);
    page1Layout->addWidget(notAvailable);
    page1Layout->addStretch(1);
    List->addWidget(page1);

    // Page 2: the state of the selected workstation.
    auto *page2 = new QWidget(List);
    page2->setObjectName(QStringLiteral("Page2"));
    auto *page2Layout = new QVBoxLayout(page2);
    auto *fields = new QGridLayout;
    auto field = [page2, fields](QLabel *&value, const char *name, const QString &title, int row) {
        fields->addWidget(caption(title, page2), row, 0);
        value = new QLabel(QStringLiteral("?"), page2);
        value->setObjectName(QString::fromLatin1(name));
        QFont f = value->font();
        f.setBold(true);
        value->setFont(f);
        fields->addWidget(value, row, 1);
    };
    field(KKT, "KKT", QStringLiteral("Фискальный регистратор:"), 0);
    field(SummaK, "SummaK", QStringLiteral("Сумма в кассе:"), 1);
    field(CountK, "CountK", QStringLiteral("Количество чеков:"), 2);
    field(Dovlen, "Dovlen", QStringLiteral("Кассир:"), 3);
    fields->addWidget(caption(QStringLiteral("Состояние:"), page2), 4, 0);
    Link1 = new LinkLabel(kWorking, page2);
    Link1->setObjectName(QStringLiteral("Link1"));
    fields->addWidget(Link1, 4, 1);
    fields->setColumnStretch(2, 1);
    page2Layout->addLayout(fields);
    auto *links = new QHBoxLayout;
    Link2 = new LinkLabel(QStringLiteral("настройки"), page2);
    Link2->setObjectName(QStringLiteral("Link2"));
    Link4 = new LinkLabel(QStringLiteral("Х-отчёт"), page2);
    Link4->setObjectName(QStringLiteral("Link4"));
    Link5 = new LinkLabel(QStringLiteral("Z-отчёт"), page2);
    Link5->setObjectName(QStringLiteral("Link5"));
    link10 = new LinkLabel(QStringLiteral("протокол событий"), page2);
    link10->setObjectName(QStringLiteral("link10"));
    setHint(link10, QStringLiteral("Экспорт данных"), QStringLiteral("Экспорт данных"));
    for (LinkLabel *l : {Link2, Link4, Link5, link10})
        links->addWidget(l);
    links->addStretch(1);
    page2Layout->addLayout(links);

    Shape4 = new QFrame(page2);
    Shape4->setObjectName(QStringLiteral("Shape4"));
    Shape4->setFrameShape(QFrame::HLine);
    Shape4->setFrameShadow(QFrame::Sunken);
    page2Layout->addWidget(Shape4);
    auto *message = new QHBoxLayout;
    Label15 = new QLabel(QStringLiteral("Сообщение:"), page2);
    Label15->setObjectName(QStringLiteral("Label15"));
    Edit3 = new QLineEdit(page2);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setMaxLength(99);
    Button2 = new QPushButton(QStringLiteral("Отправить"), page2);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setEnabled(false);
    message->addWidget(Label15);
    message->addWidget(Edit3, 1);
    message->addWidget(Button2);
    page2Layout->addLayout(message);

    auto *exchange = new QGridLayout;
    Button3 = new QPushButton(QStringLiteral("Загрузить товары"), page2);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button1 = new QPushButton(QStringLiteral("Выгрузить продажи"), page2);
    Button1->setObjectName(QStringLiteral("Button1"));
    RadioButton1 = new QRadioButton(QStringLiteral("Загрузить новый справочник товаров"), page2);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    setHint(RadioButton1, QStringLiteral("Предварительная очистка справочника"), QStringLiteral("Предварительная очистка справочника"));
    RadioButton2 = new QRadioButton(QStringLiteral("Добавлять товары"), page2);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    setHint(RadioButton2, QStringLiteral("Новое поступление"), QStringLiteral("Новое поступление"));
    RadioButton2->setChecked(true);
    exchange->addWidget(Button3, 0, 0);
    exchange->addWidget(RadioButton1, 0, 1);
    exchange->addWidget(Button1, 1, 0);
    exchange->addWidget(RadioButton2, 1, 1);
    exchange->setColumnStretch(2, 1);
    page2Layout->addLayout(exchange);
    ProgressBar1 = new QProgressBar(page2);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(false);
    page2Layout->addWidget(ProgressBar1);
    page2Layout->addStretch(1);
    List->addWidget(page2);

    Splitter1->addWidget(TreeView1);
    Splitter1->addWidget(rightPane);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    setCentralWidget(Splitter1);

    // --- The status bar: one simple panel. ---
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    setStatusBar(StatusBar1);
    SetStatusText(QStringLiteral("Поиск подключений..."));

    // --- Invisible components. ---
    FileListBox2.setMask(QStringLiteral("velmo.mdb"));
    FileAvto.setMask(QStringLiteral("goods.txt"));
    try {
        FileAvto.setDirectory(QDir::currentPath());
    } catch (const Error &) {
    }
    IdUDPServer1 = new QUdpSocket(this);
    IdUDPServer1->setObjectName(QStringLiteral("IdUDPServer1"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);
    UpdatAuty = new QTimer(this);
    UpdatAuty->setObjectName(QStringLiteral("UpdatAuty"));
    UpdatAuty->setInterval(1000);
    TimerAvtoFile = new QTimer(this);
    TimerAvtoFile->setObjectName(QStringLiteral("TimerAvtoFile"));
    TimerAvtoFile->setInterval(1000);

    // --- Connections: every handler entry point reaches the one error box. ---
    connect(UpdK, &QToolButton::clicked, this, guarded(&TWork::UpdKClick));
    connect(ToolButton4, &QToolButton::clicked, this, guarded(&TWork::ToolButton4Click));
    connect(ToolButton8, &QToolButton::clicked, this, guarded(&TWork::Button3Click));
    connect(ToolButton7, &QToolButton::clicked, this, guarded(&TWork::Button1Click));
    connect(ToolButton3, &QToolButton::clicked, this, guarded(&TWork::ToolButton3Click));
    connect(ToolButton10, &QToolButton::clicked, this, guarded(&TWork::ToolButton10Click));
    connect(ToolButton14, &QToolButton::clicked, this, guarded(&TWork::AboutsClick));

    connect(NewShem, &QAction::triggered, this, guarded(&TWork::UpdKClick));
    connect(mnUPd, &QAction::triggered, this, guarded(&TWork::ToolButton4Click));
    connect(ReservBD, &QAction::triggered, this, guarded(&TWork::ReservBDClick));
    connect(SaveNastr, &QAction::triggered, this, guarded(&TWork::SaveNastrClick));
    connect(OpredSk, &QAction::triggered, this, guarded(&TWork::OpredSkClick));
    connect(N7, &QAction::triggered, this, guarded(&TWork::N7Click));
    connect(N17, &QAction::triggered, this, guarded(&TWork::N17Click));
    connect(N18, &QAction::triggered, this, guarded(&TWork::N18Click));
    connect(Nastrojki, &QAction::triggered, this, guarded(&TWork::ToolButton10Click));
    // The mark items: Qt's own toggle is undone, so the handler alone decides
    // the marks.
    auto markItem = [this](QAction *item, void (TWork::*handler)()) {
        connect(item, &QAction::triggered, this, [this, item, handler](bool checked) {
            const QSignalBlocker block(item);
            item->setChecked(!checked);
            errorbox::guard([this, handler] { (this->*handler)(); });
        });
    };
    markItem(Socket1, &TWork::Socket1Click);
    markItem(N1, &TWork::N1Click);
    markItem(N22, &TWork::N22Click);
    connect(N12, &QAction::triggered, this, guarded(&TWork::N12Click));
    connect(Abouts, &QAction::triggered, this, guarded(&TWork::AboutsClick));
    connect(N15, &QAction::triggered, this, guarded(&TWork::N15Click));
    connect(N19, &QAction::triggered, this, guarded(&TWork::N19Click));
    connect(N21, &QAction::triggered, this, guarded(&TWork::N21Click));

    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current, QTreeWidgetItem *) {
        if (current)
            errorbox::guard([this, current] { TreeView1Change(current); });
    });
    // A radio button's click handler runs whenever it becomes checked: by
    // mouse, by keyboard or by start-up setting the stored mode.
    connect(avtoSkan, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            errorbox::guard([this] { avtoSkanClick(); });
    });
    connect(RadioButton4, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            errorbox::guard([this] { RadioButton4Click(); });
    });

    connect(Link1, &LinkLabel::clicked, this, guarded(&TWork::Link1Click));
    connect(Link2, &LinkLabel::clicked, this, guarded(&TWork::Link2Click));
    connect(Link4, &LinkLabel::clicked, this, guarded(&TWork::Link4Click));
    connect(Link5, &LinkLabel::clicked, this, guarded(&TWork::Link5Click));
    connect(link10, &LinkLabel::clicked, this, guarded(&TWork::link10Click));
    const std::pair<LinkLabel *, int> hovered[] = {{Link1, 1}, {Link2, 2}, {Link4, 4}, {Link5, 5}, {link10, 10}};
    for (const auto &[link, n] : hovered) {
        const int number = n;
        connect(link, &LinkLabel::mouseMoved, this, [this, number] { errorbox::guard([this, number] { SetLinkColor(1, number); }); });
        connect(link, &LinkLabel::mouseLeft, this, [this, number] { errorbox::guard([this, number] { SetLinkColor(0, number); }); });
    }
    connect(Edit3, &QLineEdit::textChanged, this, guarded(&TWork::Edit3Change));
    connect(Button2, &QPushButton::clicked, this, guarded(&TWork::Button2Click));
    connect(Button3, &QPushButton::clicked, this, guarded(&TWork::Button3Click));
    connect(Button1, &QPushButton::clicked, this, guarded(&TWork::Button1Click));

    connect(IdUDPServer1, &QUdpSocket::readyRead, this, guarded(&TWork::readPendingDatagrams));
    connect(Timer1, &QTimer::timeout, this, guarded(&TWork::Timer1Timer));
    connect(UpdatAuty, &QTimer::timeout, this, guarded(&TWork::UpdatAutyTimer));
    connect(TimerAvtoFile, &QTimer::timeout, this, guarded(&TWork::TimerAvtoFileTimer));

    // Key preview and the tree's mouse.
    m_input = new InputRouting(this);

    // Both run from the form's creation, before FormCreate.
    Timer1->start();
    UpdatAuty->start();
}

void TWork::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        errorbox::guard([this] { FormClose(); });
    }
    event->accept();
}

void TWork::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    errorbox::guard([this] { FormResize(); });
}

// --- The window's helpers ---

QTreeWidgetItem *TWork::Root() const
{
    return TreeView1->topLevelItem(0);
}

QTreeWidgetItem *TWork::Selected() const
{
    return TreeView1->currentItem();
}

void TWork::SetPicture(QTreeWidgetItem *node, int picture)
{
    // Set only when it changes: each new icon repaints the tree, and a scan
    // that looks at an answer thousands of times would repaint as often.
    if (!node || node->data(0, kPictureRole) == QVariant(picture))
        return;
    node->setData(0, kPictureRole, picture);
    node->setIcon(0, nodePicture(picture));
}

int TWork::Picture(const QTreeWidgetItem *node) const
{
    return node ? node->data(0, kPictureRole).toInt() : 0;
}

void TWork::SetStatusText(const QString &text)
{
    StatusBar1->showMessage(text);
}

QString TWork::StatusText() const
{
    return StatusBar1->currentMessage();
}

void TWork::SetScreenCursor(Qt::CursorShape shape)
{
    if (shape == m_screenCursor)
        return;
    if (m_screenCursor == Qt::ArrowCursor)
        QApplication::setOverrideCursor(QCursor(shape));
    else if (shape == Qt::ArrowCursor)
        QApplication::restoreOverrideCursor();
    else
        QApplication::changeOverrideCursor(QCursor(shape));
    m_screenCursor = shape;
}

void TWork::SetFormCursor(Qt::CursorShape shape)
{
    if (shape == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(shape);
}

void TWork::ProcessMessages()
{
    QCoreApplication::processEvents();
}

QString TWork::ShareHost(const QTreeWidgetItem *node) const
{
    if (!node)
        return {};
    if (avtoSkan->isChecked())
        return node->text(0);
    const QTreeWidgetItem *root = Root();
    const int position = root ? root->indexOfChild(const_cast<QTreeWidgetItem *>(node)) : -1;
    return GetField(listKomp.value(position), QStringLiteral("|"), 1);
}
