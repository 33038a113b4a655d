#pragma once

#include "FileListBox.h"
#include "GoodsFileRule.h"
#include "RegIni.h"
#include "UdpClient.h"

#include <QMainWindow>
#include <QStringList>

class InputRouting;
class LinkLabel;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMovie;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUdpSocket;
class TaddK;
class ZipArchiver;

// The administration panel's main form. Its behaviour is split by concern:
//   TWork.cpp         the window: components, handlers' connections, helpers
//   TWorkMenus.cpp    the menus, the toolbars and the tree's popup
//   TWorkPages.cpp    the tree, the header and the notebook's pages
//   StartUp.cpp       FormCreate, FormClose, the settings of section "Lumidar"
//   InputRouting.cpp  the key preview and the tree's mouse: one event, one call
//   Selection.cpp     selection rules, keys, link colours, the small commands
//   Directory.cpp     the tree, the manual list, the popup, the scan
//   Channel.cpp       the UDP channel, LastReply, control mode, share probe,
//                     command files and sends
//   RemoteOps.cpp     status refresh, automatic refresh, block, message,
//                     reports, power, speed test
//   DataExchange.cpp  workstation settings, goods load, sales unload, event log
//   Maintenance.cpp   settings copy, database backup, automatic distribution
// TaddK (the add-computer dialog) lives in TaddK.h/.cpp.
class TWork : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the command line without the program; programDir: the
    // program's folder (listip.ini, the default watched folder).
    TWork(const QStringList &arguments, const QString &programDir, QWidget *parent = nullptr);
    ~TWork() override;

    static const QString kTitle;    // "Velmo Lumidar"
    static const QString kRootText; // "Velmo Кассир"
    static const QString kWorking;  // "работает": Link1 while the cashier program works
    static const QString kBlocked;  // "заблокирован"

    // --- start-up and closing (StartUp.cpp) ---
    void FormCreate();
    void FormClose(); // run by every close of the window
    void Checkpoint(int n);

    // --- selection, keys, small commands (Selection.cpp) ---
    void TreeView1Change(QTreeWidgetItem *node);
    // key: as InputRouting::KeyOf gives it; set to 0 when the form acted on it.
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift);
    void FormResize();
    void SetLinkColor(quint8 flag, int n);
    void ToolButton10Click();
    void AboutsClick();
    void N12Click();
    void N7Click();

    // --- directory and scan (Directory.cpp) ---
    void FillKompTree(const QString &workGroup);
    void UpdKClick();
    void N21Click();
    void N15Click();
    void N19Click();
    void avtoSkanClick();
    void RadioButton4Click();
    void avtoSkanKeyDown();     // every key-down on the button: its click handler
    void RadioButton4KeyDown();
    bool KompTreeFromList = false; // the last build took the manual list
    bool Scanning = false;         // a scan runs: no distribution pass starts

    // --- channel (Channel.cpp) ---
    void Timer1Timer();
    void IdUDPServer1UDPRead(const QByteArray &data);
    void N1Click();
    void Socket1Click();
    void ApplyControlMode();
    bool ControlMode() const;        // true: file-system mode (N1 checked)
    int TimeOut() const;             // SpinEdit1
    int CommandPort() const;         // Edit1 as a decimal integer; raises Error when it is none
    int ProbeShare(const QString &host); // velmo.mdb entries of the host's share; raises Error
    static QString ShareFolder(const QString &host); // "\\" + host + "\velmo\"
    // WorkstationCommand broadcast "Lumidar-" + computer + text on CommandPort();
    // raises Error on a port text that is no number or a failed send.
    void SendCommand(const QString &computer, const QString &text);
    // The empty command file into the computer's share; failures ignored.
    void WriteCommandFile(const QString &computer, const QString &fileName);

    // --- remote operations (RemoteOps.cpp) ---
    void UpdateInfmin();
    void ToolButton4Click();
    void TreeView1MouseUp();
    void UpdatAutyTimer();
    void GetInf();
    void Link1Click();
    void Edit3Change();
    void Button2Click();
    void Link4Click();
    void Link5Click();
    void N17Click();
    void N18Click();
    void OpredSkClick();

    // --- data exchange (DataExchange.cpp) ---
    void Link2Click();
    void ToolButton3Click();
    void Button3Click();
    void Button1Click();
    void link10Click();

    // --- maintenance (Maintenance.cpp) ---
    void SaveNastrClick();
    void ReservBDClick();
    void TimerAvtoFileTimer();
    void N22Click();
    goodsrule::FileStamp GoodsFileSeen;     // the goods file at the last tick
    int GoodsFileRefusedTicks = 0;          // ticks it was refused, unchanged
    goodsrule::FileStamp GoodsFileReported; // refused and said so: left until it changes
    // The backup archive's path for a chosen (native) folder.
    static QString BackupArchiveName(const QString &folder, const QString &computer);

    // --- the window's helpers (TWork.cpp) ---
    QTreeWidgetItem *Root() const;        // the tree's first node, or null
    QTreeWidgetItem *Selected() const;    // the selected node, or null
    void SetPicture(QTreeWidgetItem *node, int picture); // picture and selected picture
    int Picture(const QTreeWidgetItem *node) const;
    void SetStatusText(const QString &text); // StatusBar1's simple text
    QString StatusText() const;
    // Screen.Cursor is screen::setCursor (ScreenCursor.h).
    void SetFormCursor(Qt::CursorShape shape); // the main window's own Cursor
    // Share host of a computer under the root: its text in automatic search,
    // field 1 of the manual-list line at its position with the manual list.
    QString ShareHost(const QTreeWidgetItem *node) const;

signals:
    void formClosed(); // FormClose has run: the program ends

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

public:
    // Components, named as in the form resource.
    QToolBar *ToolBar1 = nullptr;   // the menu bar: "Файл", "Сервис", "Справка"
    QToolBar *ToolBar2 = nullptr;   // the picture buttons
    QToolButton *UpdK = nullptr;
    QToolButton *ToolButton4 = nullptr;
    QToolButton *ToolButton8 = nullptr;
    QToolButton *ToolButton7 = nullptr;
    QToolButton *ToolButton3 = nullptr;
    QToolButton *ToolButton10 = nullptr;
    QToolButton *ToolButton14 = nullptr;
    QWidget *Panel6 = nullptr;      // spacer before the animation
    QLabel *Progress = nullptr;     // the search animation "PROGRES"
    QMovie *ProgressClip = nullptr;

    QMenu *File1 = nullptr;
    QAction *NewShem = nullptr;
    QAction *mnUPd = nullptr;
    QAction *ReservBD = nullptr;
    QAction *SaveNastr = nullptr;
    QAction *OpredSk = nullptr;
    QAction *N7 = nullptr;
    QMenu *mnServis = nullptr;
    QMenu *mnKomp = nullptr;
    QAction *N17 = nullptr;
    QAction *N18 = nullptr;
    QAction *Nastrojki = nullptr;
    QMenu *N10 = nullptr;
    QAction *Socket1 = nullptr;
    QAction *N1 = nullptr;
    QAction *N22 = nullptr;
    QMenu *Help1 = nullptr;
    QAction *N12 = nullptr;
    QAction *Abouts = nullptr;

    QSplitter *Splitter1 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *N15 = nullptr;
    QAction *N19 = nullptr;
    QAction *N20 = nullptr; // separator
    QAction *N21 = nullptr;

    QLabel *Label6 = nullptr;  // current section
    QLabel *Label26 = nullptr; // notice of the automatic distribution
    QStackedWidget *List = nullptr;

    // Page 0, settings.
    QLineEdit *Edit1 = nullptr;   // "Порт для связи:"
    QSpinBox *SpinEdit1 = nullptr; // "Время ожидания:"
    QLineEdit *Edit7 = nullptr;   // "Общий номер ККМ:"
    QLineEdit *Edit2 = nullptr;   // "Рабочая группа:"
    QComboBox *ComboBox1 = nullptr;
    QRadioButton *avtoSkan = nullptr;
    QRadioButton *RadioButton4 = nullptr;
    QComboBox *ComboBox2 = nullptr; // hidden, disabled: carries "LoadData"
    FileListBox FileAvto;           // "goods.txt" in the watched folder

    // Page 2, state of the selected workstation.
    QLabel *KKT = nullptr;
    QLabel *SummaK = nullptr;
    QLabel *CountK = nullptr;
    QLabel *Dovlen = nullptr;
    LinkLabel *Link1 = nullptr;  // "работает" / "заблокирован"
    LinkLabel *Link2 = nullptr;  // "настройки"
    LinkLabel *Link4 = nullptr;  // "Х-отчёт"
    LinkLabel *Link5 = nullptr;  // "Z-отчёт"
    LinkLabel *link10 = nullptr; // "протокол событий"
    QLabel *Label15 = nullptr;   // "Сообщение:"
    QLineEdit *Edit3 = nullptr;
    QPushButton *Button2 = nullptr; // "Отправить"
    QFrame *Shape4 = nullptr;
    QPushButton *Button3 = nullptr; // "Загрузить товары"
    QPushButton *Button1 = nullptr; // "Выгрузить продажи"
    QRadioButton *RadioButton1 = nullptr; // "Загрузить новый справочник товаров"
    QRadioButton *RadioButton2 = nullptr; // "Добавлять товары"
    QProgressBar *ProgressBar1 = nullptr;

    QStatusBar *StatusBar1 = nullptr;

    // Invisible components.
    QStringList listKomp;     // the manual list, lines of listip.ini
    QStringList cmndF;        // the command-file scratch memo
    FileListBox FileListBox2; // share probes, mask "velmo.mdb"
    UdpClient IdUDPClient1;
    QUdpSocket *IdUDPServer1 = nullptr;
    ZipArchiver *Archiver = nullptr;
    QTimer *Timer1 = nullptr;        // 50 ms, running from creation
    QTimer *UpdatAuty = nullptr;     // 1000 ms, running
    QTimer *TimerAvtoFile = nullptr; // 1000 ms, off until FormCreate decides

    TaddK *addK = nullptr; // the add-computer dialog, made after the form

    // Unit-level state.
    RegIni *RegIniFile = nullptr;
    QString LastReply;     // the last kept datagram, as Windows-1251 text
    QStringList NetNames;  // NetNames[1..NetCount] at indexes 0..NetCount-1
    int NetCount = 0;
    int AutoTicks = 0;
    QString SupportUrl;       // the maker's support page (setting "SupportUrl")

private:
    // The form's components, built in its order (TWork.cpp, TWorkMenus.cpp,
    // TWorkPages.cpp).
    void CreateComponents();
    void CreateMenus();
    void CreateToolBars();
    void CreateTreePopup();
    void CreateWorkArea();
    QWidget *CreateHeader(QWidget *pane);
    void CreateSettingsPage();
    void CreateAbsentPage();
    void CreateStationPage();
    void CreateInvisibleComponents();
    void ConnectHandlers();
    void readPendingDatagrams();

    QStringList m_arguments;
    QString m_programDir;
    InputRouting *m_input = nullptr; // its filters go first when the form is destroyed
    bool m_closed = false;
};
