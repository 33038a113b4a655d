// The panel's window below the toolbars: the tree of computers, and beside
// it the header and the notebook of three pages (the settings, a workstation
// that does not answer, the state of the selected workstation).

#include "TWork.h"

#include "LinkLabel.h"
#include "TWorkParts.h"
#include "WorkstationFiles.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Makes a plain label for a form row; unlike most widgets here, it gets no object name.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    return l;
}

} // namespace

// Builds the central splitter: the computer tree on the left and, on the right, the header above
// List, a stacked widget. The three page builders must run in this order, because each appends to
// List and the pages are told apart by index: 0 settings, 1 the workstation that does not answer,
// 2 the station's state. Reordering them changes which page each index shows.
void TWork::CreateWorkArea()
{
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Neither side can be dragged down to nothing, and the tree keeps at least its 110 pixels.
    Splitter1->setChildrenCollapsible(false);
    TreeView1 = new QTreeWidget(Splitter1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    // Item names cannot be edited in place.
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setMouseTracking(true); // hot tracking
    // Together with mouse tracking, this gives the tree hover events for the item under the
    // pointer.
    TreeView1->setAttribute(Qt::WA_Hover);
    TreeView1->setMinimumWidth(110);
    // No context menu event is sent, and none is passed to a parent; a right click reaches the
    // tree only as a mouse press.
    TreeView1->setContextMenuPolicy(Qt::PreventContextMenu);
    CreateTreePopup();

    auto *rightPane = new QWidget(Splitter1);
    rightPane->setObjectName(QStringLiteral("Panel1"));
    auto *rightLayout = new QVBoxLayout(rightPane);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);

    rightLayout->addWidget(CreateHeader(rightPane));

    List = new QStackedWidget(rightPane);
    List->setObjectName(QStringLiteral("List"));
    // Stretch 1 gives List all the height left under the header.
    rightLayout->addWidget(List, 1);

    CreateSettingsPage();
    CreateAbsentPage();
    CreateStationPage();

    // Both widgets were created as splitter children; these calls fix the order as tree first and
    // pane second, which the stretch factors below address as indexes 0 and 1.
    Splitter1->addWidget(TreeView1);
    Splitter1->addWidget(rightPane);
    // Stretch 0 for the tree and 1 for the pane: on resize, the extra width goes to the pane.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The window takes ownership of the splitter and everything inside it.
    setCentralWidget(Splitter1);
}

// Builds the white banner at the top of the right pane and returns it for the caller to place; it
// keeps Label6 and Label26 in members.
QWidget *TWork::CreateHeader(QWidget *pane)
{
    auto *header = new QFrame(pane);
    header->setObjectName(QStringLiteral("Panel2"));
    // Without auto-fill, the frame would not paint its own background, and the white set below
    // would not show.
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
    headerPicture->setPixmap(twork::picture(QStringLiteral("network")).pixmap(40, 40));
    // The pictures stay at the top when the texts wrap onto more lines.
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
    // Bold text after the caption "текущий раздел:", starting as "Velmo Dovlen".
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
    // Dark red through its WindowText colour, and hidden from the start.
    Label26 = new QLabel(QStringLiteral("Подождите идёт скрытая загрузка файлов..."), header);
    Label26->setObjectName(QStringLiteral("Label26"));
    {
        QPalette p = Label26->palette();
        p.setColor(QPalette::WindowText, QColor(200, 0, 0));
        Label26->setPalette(p);
    }
    Label26->setVisible(false);
    headerTexts->addWidget(Label26);
    // Stretch 1 gives the texts all the width between the two pictures.
    headerLayout->addLayout(headerTexts, 1);
    auto *headerPicture2 = new QLabel(header);
    headerPicture2->setObjectName(QStringLiteral("Image2"));
    headerPicture2->setPixmap(twork::picture(QStringLiteral("computer")).pixmap(40, 40));
    headerLayout->addWidget(headerPicture2, 0, Qt::AlignTop);
    return header;
}

// Appends the settings page to List; because it is built first, it becomes index 0.
void TWork::CreateSettingsPage()
{
    auto *page0 = new QWidget(List);
    page0->setObjectName(QStringLiteral("Page0"));
    auto *page0Layout = new QVBoxLayout(page0);
    auto *form = new QFormLayout;
    Edit1 = new QLineEdit(workstation::kDefaultPortText, page0);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Limits the text to six characters, not the value; no validator is set here, so letters can
    // be typed as well as digits.
    Edit1->setMaxLength(6);
    form->addRow(caption(QStringLiteral("Порт для связи:"), page0), Edit1);
    SpinEdit1 = new QSpinBox(page0);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // Accepts 1 through 100 and starts at 10.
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
    // Six entries: index i from 0 to 4 reads as i + 1 minutes, so index 2 is three minutes, and
    // index 5 turns auto-refresh off.
    ComboBox1->addItems({QStringLiteral("Обновление через 1 мин."), QStringLiteral("Обновление через 2 мин."),
                         QStringLiteral("Обновление через 3 мин."), QStringLiteral("Обновление через 4 мин."),
                         QStringLiteral("Обновление через 5 мин."), QStringLiteral("Нет авто-обновления")});
    // Starts with no entry chosen, so the box shows empty.
    ComboBox1->setCurrentIndex(-1);
    // A row of one widget spans both columns of the form.
    form->addRow(ComboBox1);
    page0Layout->addLayout(form);
    // avtoSkan and RadioButton4 are the only radio buttons on page0, so Qt's auto-exclusivity
    // makes them a single choice; RadioButton4 starts checked.
    avtoSkan = new QRadioButton(QStringLiteral("автоматический поиск объектов"), page0);
    avtoSkan->setObjectName(QStringLiteral("avtoSkan"));
    RadioButton4 = new QRadioButton(QStringLiteral("выбирать в ручную"), page0);
    RadioButton4->setObjectName(QStringLiteral("RadioButton4"));
    RadioButton4->setChecked(true);
    page0Layout->addWidget(avtoSkan);
    page0Layout->addWidget(RadioButton4);
    auto *loadCaption = new QLabel(QStringLiteral("Способ загрузки справочников:"), page0);
    loadCaption->setObjectName(QStringLiteral("Label20"));
    // The caption and ComboBox2 are laid out but hidden, and the box is also disabled with nothing
    // chosen.
    loadCaption->setVisible(false);
    ComboBox2 = new QComboBox(page0);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems({QStringLiteral("Файловый (для объёмных данных)"), QStringLiteral("Пакетами по каналу (быстрый)")});
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEnabled(false);
    ComboBox2->setVisible(false);
    page0Layout->addWidget(loadCaption);
    page0Layout->addWidget(ComboBox2);
    // Keeps the controls packed at the top of the page.
    page0Layout->addStretch(1);
    List->addWidget(page0);
}

// Appends page 1: a single wrapped notice with nothing else on it.
void TWork::CreateAbsentPage()
{
    auto *page1 = new QWidget(List);
    page1->setObjectName(QStringLiteral("Page1"));
    auto *page1Layout = new QVBoxLayout(page1);
    auto *notAvailable = new QLabel(QStringLiteral("Данные об этом объекте не доступны, АРМ Кассир на данном компьютере не запущен!"), page1);
    notAvailable->setObjectName(QStringLiteral("Label7"));
    notAvailable->setWordWrap(true);
    page1Layout->addWidget(notAvailable);
    page1Layout->addStretch(1);
    List->addWidget(page1);
}

// Appends page 2, the selected workstation's state: labelled values, links, a message line with a
// send button, the exchange buttons and a hidden progress bar.
void TWork::CreateStationPage()
{
    auto *page2 = new QWidget(List);
    page2->setObjectName(QStringLiteral("Page2"));
    auto *page2Layout = new QVBoxLayout(page2);
    auto *fields = new QGridLayout;
    // Puts a caption in column 0 and a bold value label in column 1 of the given row, and stores
    // the label in the member passed by reference; each value starts as "?".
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
    // Its starting text is kWorking.
    Link1 = new LinkLabel(kWorking, page2);
    Link1->setObjectName(QStringLiteral("Link1"));
    fields->addWidget(Link1, 4, 1);
    // The empty third column takes the spare width, so captions and values stay packed at the
    // left.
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
    twork::setHint(link10, QStringLiteral("Экспорт данных"), QStringLiteral("Экспорт данных"));
    // The links sit left to right in this order, with the stretch after them.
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
    // At most 99 characters.
    Edit3->setMaxLength(99);
    Button2 = new QPushButton(QStringLiteral("Отправить"), page2);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Отправить starts disabled.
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
    // RadioButton1 and RadioButton2 are the only radio buttons on page2, so they exclude each
    // other; RadioButton2, adding goods, starts checked.
    RadioButton1 = new QRadioButton(QStringLiteral("Загрузить новый справочник товаров"), page2);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    twork::setHint(RadioButton1, QStringLiteral("Предварительная очистка справочника"), QStringLiteral("Предварительная очистка справочника"));
    RadioButton2 = new QRadioButton(QStringLiteral("Добавлять товары"), page2);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    twork::setHint(RadioButton2, QStringLiteral("Новое поступление"), QStringLiteral("Новое поступление"));
    RadioButton2->setChecked(true);
    exchange->addWidget(Button3, 0, 0);
    exchange->addWidget(RadioButton1, 0, 1);
    exchange->addWidget(Button1, 1, 0);
    exchange->addWidget(RadioButton2, 1, 1);
    exchange->setColumnStretch(2, 1);
    page2Layout->addLayout(exchange);
    ProgressBar1 = new QProgressBar(page2);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Range 0 to 100, starting at 0 and hidden.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(false);
    page2Layout->addWidget(ProgressBar1);
    page2Layout->addStretch(1);
    List->addWidget(page2);
}
