/*
 * Builds the main window and wires its commands, and holds the small helpers the other parts of
 * TWork share. The constructor creates every component in form order, connects every signal
 * through errorbox::guard, and then runs FormCreate, which fills the widgets from the stored
 * settings. Tree nodes keep their state as an integer in kPictureRole, which picks one of three
 * icons. A close runs FormClose once and then accepts. The destructor removes the input filters
 * first, so events from children being destroyed never reach the form.
 */
#include "TWork.h"

#include "ErrorBox.h"
#include "GetField.h"
#include "InputRouting.h"
#include "LinkLabel.h"
#include "ScreenCursor.h"
#include "TWorkParts.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUdpSocket>

const QString TWork::kTitle = QStringLiteral("Velmo Lumidar");
// TreeView1Change treats a node as the root only when its text equals this string.
const QString TWork::kRootText = QStringLiteral("Velmo Кассир");
const QString TWork::kWorking = QStringLiteral("работает");
const QString TWork::kBlocked = QStringLiteral("заблокирован");

namespace {

// Node pictures: 0 not answering, 1 answering, 2 the root.
constexpr int kPictureRole = Qt::UserRole + 1;

const QIcon &nodePicture(int picture)
{
    // The three icons are built once, on the first call, and are shared by every node after that.
    static const QIcon pictures[] = {
        twork::picture(QStringLiteral("computer-off")), // not answering
        twork::picture(QStringLiteral("computer-on")),  // answering
        twork::picture(QStringLiteral("network")),      // the root
    };
    // Out-of-range values are clamped rather than read past the array, so 5 shows the root icon
    // and -1 shows the not-answering icon.
    return pictures[qBound(0, picture, 2)];
}

} // namespace

TWork::TWork(const QStringList &arguments, const QString &programDir, QWidget *parent)
    : QMainWindow(parent)
    , m_arguments(arguments)
    , m_programDir(programDir)
{
    // Registers the compiled resources before any component or FormCreate loads a file from them.
    Q_INIT_RESOURCE(lumidar);
    setObjectName(QStringLiteral("Work"));
    // The components must exist first, because FormCreate writes the stored settings straight into
    // them.
    CreateComponents();
    FormCreate();

    // Centred on the screen when first shown (a maximized window is placed by
    // its state).
    if (const QScreen *screen = QGuiApplication::primaryScreen(); screen && !isMaximized()) {
        // With an available area of 0,0 to 1919,1039 and a 710x480 window, the centre is
        // (959,519), so the window moves to (604,279).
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
    // Puts the screen-wide cursor back to the arrow, so a busy cursor set by a command does not
    // outlive the form.
    screen::setCursor(Qt::ArrowCursor);
    delete RegIniFile;
}

void TWork::CreateComponents()
{
    setWindowTitle(kTitle);
    // This size applies only until FormCreate resizes the window to the stored width and height.
    resize(710, 480);

    // In the order of the form: the widgets' creation order is the order
    // of the keyboard focus.
    CreateMenus();
    CreateToolBars();
    CreateWorkArea();

    // The status bar: one simple panel.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    setStatusBar(StatusBar1);
    SetStatusText(QStringLiteral("Поиск подключений..."));

    CreateInvisibleComponents();
    ConnectHandlers();

    // Key preview and the tree's mouse.
    m_input = new InputRouting(this);

    // Both run from the form's creation, before FormCreate.
    Timer1->start();
    UpdatAuty->start();
}

void TWork::CreateInvisibleComponents()
{
    FileListBox2.setMask(QStringLiteral("velmo.mdb"));
    FileAvto.setMask(QStringLiteral("goods.txt"));
    try {
        // The current folder is the fallback that FormCreate restores when the stored import path
        // cannot be set; an Error here leaves the folder unchanged.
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
}

// Every handler entry point reaches the one error box.
void TWork::ConnectHandlers()
{
    // Turns a member pointer into a slot that runs the handler inside errorbox::guard, so an Error
    // thrown by any handler ends in the error box instead of leaving the slot.
    auto guarded = [this](void (TWork::*handler)()) {
        return [this, handler] { errorbox::guard([this, handler] { (this->*handler)(); }); };
    };

    connect(UpdK, &QToolButton::clicked, this, guarded(&TWork::UpdKClick));
    connect(ToolButton4, &QToolButton::clicked, this, guarded(&TWork::ToolButton4Click));
    // The toolbar buttons share the handlers of the page buttons Button3 and Button1.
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
            // Blocking the item's signals keeps the restored check from emitting again. For
            // example, clicking an unchecked item makes Qt check it, this line unchecks it, and
            // the handler then sets the marks itself.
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
        // A plain copy is needed here because lambdas cannot capture structured bindings before
        // C++20.
        const int number = n;
        // Hovering paints the link red (flag 1), and leaving it restores the normal link colour
        // (flag 0).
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
}

void TWork::closeEvent(QCloseEvent *event)
{
    // m_closed makes FormClose, with its settings and list writes, run at most once even if close
    // events repeat; the event is accepted either way.
    if (!m_closed) {
        m_closed = true;
        errorbox::guard([this] { FormClose(); });
    }
    event->accept();
}

void TWork::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The base handler runs first so that width() already holds the new size. A 710-wide window
    // gives Panel6 a width of 420.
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
    // A null node, or one whose picture was never set, reads as 0, which means not answering.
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

void TWork::SetFormCursor(Qt::CursorShape shape)
{
    // For the arrow the form drops its own cursor and inherits its parent's, instead of forcing an
    // arrow over it.
    if (shape == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(shape);
}

QString TWork::ShareHost(const QTreeWidgetItem *node) const
{
    if (!node)
        return {};
    if (avtoSkan->isChecked())
        return node->text(0);
    const QTreeWidgetItem *root = Root();
    // A node that is not a child of the root gives -1, and listKomp.value returns an empty string
    // for -1 or for any position past the list's end.
    const int position = root ? root->indexOfChild(const_cast<QTreeWidgetItem *>(node)) : -1;
    return GetField(listKomp.value(position), QStringLiteral("|"), 1);
}
