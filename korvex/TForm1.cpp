// The exchange server's main form: the shaped splash window of start-up,
// its components, the configuration captions and the version labels.

#include "TForm1.h"

#include "CodePage.h"
#include "ErrorBox.h"
#include "KeptFiles.h"
#include "MakerLibraries.h"
#include "MessageLoop.h"
#include "WindowRegion.h"
#include "Workstation.h"
#include "verWIN.h"

#include <QAction>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this call sits in a file-level function
// rather than in the anonymous namespace below.
static void initKorvexResources()
{
    // The pictures live in a static library; nothing would pull them in.
    Q_INIT_RESOURCE(korvex);
}

// The caption ends in Cyrillic U+0421, while the tray tips below end in a Latin C, so the caption
// and the tips never compare equal.
const QString TForm1::kCaption = QStringLiteral("Velmo Server 1\u0421");
// Below the warning threshold nothing is logged unless logging rules enable it, so report() checks
// this before it builds its state text.
Q_LOGGING_CATEGORY(korvexReport, "velmo.korvex.report", QtWarningMsg)

const QString TForm1::kIdleTip = QStringLiteral("Velmo Server 1C");
// The \r splits the tray tip over two lines; stateReport writes it back as the two characters \r
// so each report entry stays on one line.
const QString TForm1::kExchangeTip = QStringLiteral("Velmo Server 1C \r[обмен с ККМ...]");
const QString TForm1::kDistributionTip = QStringLiteral("Velmo Server 1C \r[загрузка в ККМ...]");

namespace {

// This key colour and tolerance go to MakeRegion with Image1's picture in FormCreate, and the
// region it returns becomes the window mask.
constexpr QRgb kRegionKey = 0xFFFF00FF; // magenta
constexpr int kRegionTolerance = 99;
// Label5 takes a leading space plus the record's sixth word, cut to this many characters.
constexpr int kBadgeMax = 255;

// Creates a label owned by parent, with fixed geometry, point size, weight and text colour. The
// default colour is the dark blue of the captions; Label4, Label5 and Stus pass their own colours.
QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geometry, int pointSize,
              bool bold = false, const QColor &color = QColor(16, 52, 112))
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    QFont f = l->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QString recordText(std::uintptr_t word)
{
    // A zero word gives an empty string; any other word is read as the address of a
    // zero-terminated CP1251 string.
    if (!word)
        return {};
    return cp1251::decode(QByteArray(reinterpret_cast<const char *>(word)));
}

} // namespace

// Builds the components, wires the timers and the menu, and runs FormCreate. It then shows the
// splash and starts Start, whose first timeout runs StartTimer once the event loop is running.
TForm1::TForm1(const QStringList &arguments, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_arguments(arguments)
{
    initKorvexResources();
    setObjectName(QStringLiteral("Form1"));
    // The program ends when this form closes, not when its last window
    // (a dialog over the hidden form) does.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The size equals Image1's geometry, so the mask built from its picture covers the whole
    // window.
    setFixedSize(501, 238);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setWindowOpacity(250.0 / 255.0);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 501, 238);
    Image1->setPixmap(QPixmap(QStringLiteral(":/korvex/Image1.png")));
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(452, 104, 30, 30);
    Image2->setPixmap(QPixmap(QStringLiteral(":/korvex/Image2.png")));

    Label1 = label(this, "Label1", QStringLiteral("Velmo Server 1C"), QRect(170, 18, 310, 40), 20, true);
    Label03 = label(this, "Label03", QStringLiteral("1С: Предприятие 7.7. конфигурация"), QRect(170, 70, 310, 18), 9);
    Label2 = label(this, "Label2", QStringLiteral("автоматизация торговли"), QRect(170, 88, 310, 20), 11);
    Label3 = label(this, "Label3", QStringLiteral("Торговля+Склад"), QRect(170, 108, 280, 28), 15, true);
    Label4 = label(this, "Label4", QStringLiteral("версия "), QRect(170, 146, 200, 18), 9, false, QColor(90, 90, 90));
    Shape1 = new QWidget(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(372, 144, 110, 22);
    Shape1->setAutoFillBackground(true);
    QPalette red = Shape1->palette();
    red.setColor(QPalette::Window, QColor(210, 30, 30));
    Shape1->setPalette(red);
    // Label5 is a child of Shape1, so its rectangle is relative to the red panel and fills it.
    Label5 = label(Shape1, "Label5", QString(), QRect(0, 0, 110, 22), 9, true, Qt::white);
    Label5->setAlignment(Qt::AlignCenter);
    // Two lines: the failure texts are longer than the panel is wide.
    Stus = label(this, "Stus", QStringLiteral("Загрузка компонентов системы..."), QRect(170, 178, 316, 34), 9,
                 false, QColor(40, 40, 40));
    Stus->setWordWrap(true);
    Stus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(170, 214, 316, 10);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    Start = new QTimer(this);
    Start->setObjectName(QStringLiteral("Start"));
    // StartTimer stops this timer as its first step, so start-up runs once even though its waits
    // let messages through.
    Start->setInterval(1);
    connect(Start, &QTimer::timeout, this, [this] { errorbox::guard([this] { StartTimer(); }); });
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The timer is started at the end of StartTimer, by N3Click and after N1Click. Timer1Timer
    // counts its ticks in UploadTicks, and the timed upload is measured in those ticks.
    Timer1->setInterval(1000);
    // A failed tick's box opens after the tick: a scheduler that the failure
    // left on goes on ticking inside it.
    connect(Timer1, &QTimer::timeout, this, [this] { errorbox::guardLater([this] { Timer1Timer(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("Настройки..."));
    N1->setObjectName(QStringLiteral("N1"));
    // The default action is the one the tray double click leads to as well: trayCallback calls
    // N1Click.
    PopupMenu1->setDefaultAction(N1);
    N2 = PopupMenu1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    N5 = PopupMenu1->addMenu(QStringLiteral("Справочники"));
    N5->setObjectName(QStringLiteral("N5"));
    UpdSprKKM = N5->addAction(QStringLiteral("Обновить"));
    UpdSprKKM->setObjectName(QStringLiteral("UpdSprKKM"));
    N6 = N5->addAction(QStringLiteral("Удалить"));
    N6->setObjectName(QStringLiteral("N6"));
    N3 = PopupMenu1->addAction(QStringLiteral("Остановить"));
    N3->setObjectName(QStringLiteral("N3"));
    N4 = PopupMenu1->addAction(QStringLiteral("Выход"));
    N4->setObjectName(QStringLiteral("N4"));
    // No upload, distribution or deletion starts inside another: while one
    // runs, "Обновить", "Удалить" and the stop switch are ignored.
    connect(N1, &QAction::triggered, this, [this] { errorbox::guard([this] { N1Click(); }); });
    connect(UpdSprKKM, &QAction::triggered, this, [this] {
        errorbox::guard([this] {
            if (!busy())
                UpdSprKKMClick();
        });
    });
    connect(N6, &QAction::triggered, this, [this] {
        errorbox::guard([this] {
            if (!busy())
                N6Click();
        });
    });
    connect(N3, &QAction::triggered, this, [this] {
        errorbox::guard([this] {
            if (!busy())
                N3Click();
        });
    });
    connect(N4, &QAction::triggered, this, [this] { errorbox::guard([this] { N4Click(); }); });

    FileListBox1.setMask(QStringLiteral("*.1c"));
    IdUDPClient1.setBufferSize(512);

    // FormCreate runs before show(), so the mask, captions and version labels are in place when
    // the splash first appears.
    FormCreate();

    // Centred on the desktop and visible from creation: the splash.
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect desk = s->availableGeometry();
        // Example: a 1920×1040 area at the origin has its centre at (959, 519). Subtracting (250,
        // 119) puts the window at (709, 400).
        move(desk.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    Start->start();
}

TForm1::~TForm1()
{
    // closeEvent and N4Click clear TrayAdded after they remove the icon, so the destructor removes
    // it only when no close did. Settings() dereferences RegIniFile, so nothing may read settings
    // after this.
    if (TrayAdded)
        Shell_NotifyIcon(NIM_DELETE, &TrayData);
    delete RegIniFile;
}

void TForm1::FormCreate()
{
    setWindowTitle(kCaption);
    // The registry object must exist before TitleLoad and the workFolder read, because Settings()
    // dereferences it.
    RegIniFile = new RegIni(QStringLiteral("Software\\Tarnel\\Velmo"));
    TitleLoad();
    // WorkDir is later joined directly with file names, as in WorkDir + "goods.tmp", so the
    // default given here ends in a slash.
    WorkDir = Settings().workFolder(files::keptFolder() + QLatin1Char('/'));
    UnmarkedFile = files::keptFolder() + QStringLiteral("/korvex-unmarked.json");

    setMask(MakeRegion(Image1->pixmap().toImage(), kRegionKey, kRegionTolerance));

    // The record is zero-initialised, so any word ReadBuildLabel leaves unset stays 0 and
    // recordText turns it into an empty text.
    BuildLabelRecord record {};
    const QByteArray program = cp1251::encode(QCoreApplication::applicationFilePath());
    ReadBuildLabel(&record, program.constData(), "Velmo Server", "Velmo\\Server");
    const QString version = recordText(record.words[0]);
    // Example: word 0 "0.9.3" makes Label4 read "версия 0.9.3 Beta", while "1.2" gives "версия
    // 1.2".
    Label4->setText(Label4->text() + version + (version.startsWith(QLatin1Char('0')) ? QStringLiteral(" Beta") : QString()));
    Label5->setText((QLatin1Char(' ') + recordText(record.words[5])).left(kBadgeMax));

    // The suffix is appended to each icon base name, "ZICON", "ZICON1" and "ZICON2", wherever the
    // tray icon is set.
    IconSuffix = TrayIconSuffix(WindowsVersionName());

    // The record is only filled in here. StartTimer adds the icon with it once start-up succeeds,
    // and until then TrayModify changes only the record.
    TrayData.hWnd = this;
    TrayData.uID = 1;
    TrayData.uFlags = 7;
    // trayCallback ignores every message other than this one.
    TrayData.uCallbackMessage = WM_USER;
    TrayData.hIcon = QStringLiteral("ZICON") + IconSuffix;
    TrayData.setTip(kIdleTip);

    // A work folder that does not exist shows in the error box; start-up
    // goes on without the first log line.
    try {
        FileListBox1.setDirectory(WorkDir);
        Logs(QStringLiteral("Загрузка сервера 1С"));
    } catch (const std::exception &e) {
        errorbox::show(e);
    }
}

void TForm1::TitleLoad()
{
    // Image2 is hidden first and shown again only in the 1C 8 case, so a settings change back to a
    // 7.7 configuration hides it. The default case leaves whatever captions are already showing.
    Image2->hide();
    using settings::OneCConfiguration;
    switch (Settings().configuration()) {
    case OneCConfiguration::TradeWarehouse:
        Label03->setText(QStringLiteral("1С: Предприятие 7.7. конфигурация"));
        Label2->setText(QStringLiteral("автоматизация торговли"));
        Label3->setText(QStringLiteral("Торговля+Склад"));
        break;
    case OneCConfiguration::KaminCatering:
        Label03->setText(QStringLiteral("1С: Предприятие v7.7 конфигурация"));
        Label2->setText(QStringLiteral("автоматизация общепита"));
        Label3->setText(QStringLiteral("1С-Камин: Общепит"));
        break;
    case OneCConfiguration::RarusCatering:
        Label03->setText(QStringLiteral("1С: Предприятие v7.7 конфигурация"));
        Label2->setText(QStringLiteral("автоматизация общепита"));
        Label3->setText(QStringLiteral("1С-Рарус: Общепит"));
        break;
    case OneCConfiguration::AnalitPharmacy:
        Label03->setText(QStringLiteral("1С: Предприятие v7.7 конфигурация"));
        Label2->setText(QStringLiteral("автоматизация аптек"));
        Label3->setText(QStringLiteral("1С-Аналит: Аптека"));
        break;
    case OneCConfiguration::TradeManagement8:
        Label03->setText(QStringLiteral("1С: Предприятие v8 конфигурация"));
        Label2->setText(QStringLiteral("автоматизация торговли"));
        Label3->setText(QStringLiteral("Управление торговлей"));
        Image2->show();
        break;
    default:
        break;
    }
}

// Processing messages paints the text at once, but it also lets a close run. Callers such as
// StartTimer's goOn check FormClosed after each call.
void TForm1::ShowStatus(const QString &text)
{
    Stus->setText(text);
    emit statusShown(text);
    qCInfo(korvexReport, "status: %s", qUtf8Printable(text));
    processMessages();
}

QString TForm1::status() const
{
    return Stus->text();
}

bool TForm1::schedulerOn() const
{
    return Timer1->isActive();
}

QString TForm1::stopItemCaption() const
{
    return N3->text();
}

bool TForm1::stopItemEnabled() const
{
    return N3->isEnabled();
}

QString TForm1::DbPassword() const
{
    return Settings().dbPassword();
}

QString TForm1::stateReport() const
{
    const TrayState tray = trayState(this, TrayData.uID);
    QString tip = tray.tip;
    // Example: kExchangeTip is reported as the tip "Velmo Server 1C \r[обмен с ККМ...]", with a
    // literal backslash and r.
    tip.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    QStringList lines;
    lines << (tray.present ? QStringLiteral("tray: icon %1, tip \"%2\"").arg(tray.icon, tip) : QStringLiteral("tray: none"));
    lines << QStringLiteral("scheduler: %1, ticks %2").arg(schedulerOn() ? QStringLiteral("on") : QStringLiteral("off")).arg(UploadTicks);
    lines << QStringLiteral("menu N3: \"%1\"%2").arg(stopItemCaption(), stopItemEnabled() ? QString() : QStringLiteral(" (disabled)"));
    lines << QStringLiteral("form: %1").arg(isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
    lines << QStringLiteral("Stus: \"%1\"").arg(status());
    return lines.join(QLatin1Char('\n'));
}

void TForm1::report(const QString &moment) const
{
    // This returns early when the category is off, so the tray query and state text are not built
    // for nothing.
    if (!korvexReport().isInfoEnabled())
        return;
    qCInfo(korvexReport, "== %s", qUtf8Printable(moment));
    for (const QString &line : stateReport().split(QLatin1Char('\n')))
        qCInfo(korvexReport, "%s", qUtf8Printable(line));
}
