#pragma once

#include "AdoDb.h"
#include "Automation.h"
#include "FileListBox.h"
#include "GoodsFileRule.h"
#include "RegIni.h"
#include "SettingsSections.h"
#include "Tray.h"
#include "UdpClient.h"

#include <QLoggingCategory>
#include <QSet>
#include <QStringList>
#include <QWidget>

class IniFile;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;

// What the program does, step by step, for the demo and the process tests
// (QT_LOGGING_RULES="velmo.korvex.report=true"); off by default.
Q_DECLARE_LOGGING_CATEGORY(korvexReport)

// The exchange server's main form: the splash window of start-up, then a
// hidden window behind the tray icon. Its behaviour is split by concern:
//   TForm1.cpp        form creation, captions, region, label texts
//   StartUp.cpp       StartTimer and the connection to 1C
//   TrayShell.cpp     tray icon, menu handlers, scheduler, close
//   Logs.cpp          dravenso.log
//   WorkstationSide.cpp  folder probe, connection, command port, commands
//   Upload*.cpp       the sales uploads (GetKL and one file per routine)
//   GoodsExport.cpp   goods.tmp from the catering and pharmacy catalogues
//   Distribution.cpp  catalogue distribution and deletion
class TForm1 : public QWidget, public TrayCallbackReceiver {
    Q_OBJECT
public:
    explicit TForm1(const QStringList &arguments, QWidget *parent = nullptr);
    ~TForm1() override;

    // --- start-up (StartUp.cpp) ---
    void StartTimer();
    bool ConnectV77();
    bool ConnectV8();
    void TitleLoad();

    // --- tray shell (TrayShell.cpp) ---
    void Timer1Timer();
    void RereadWorkFiles(); // the *.1c files of the work folder, afresh
    // The scheduler's "АвтоФайл" step: a finished *.1c file becomes goods.tmp
    // and is distributed; a goods.tmp kept by a distribution goes out again.
    void PickUpGoodsFile();
    void N1Click();
    void N3Click();
    void N4Click();
    void trayCallback(quint32 message, quint32 lParam) override; // TrayMessage
    void TrayModify(); // Shell_NotifyIcon(NIM_MODIFY) with TrayData, or TrayData alone before the icon exists
    void SetTrayIcon(const QString &baseName); // "ZICON" / "ZICON1" / "ZICON2" + IconSuffix, applied
    void SetTrayTip(const QString &tip);       // whole 64-byte field, applied
    void Logs(const QString &message);

    // --- workstation side (WorkstationSide.cpp) ---
    bool ProbeFolder(const QString &folder);
    QSet<QString> RefusalsLogged;
    void PointConnection(const QString &folder);
    int ReadCommandPort(const IniFile &ini) const;
    void SendCommand(const QString &computer, const QString &word, int port);
    QString StationFolder(int i) const; // "Адрес" + i completed with "\"

    // --- sales uploads (Upload*.cpp) ---
    void GetKL();
    void getTorg7();
    void getBluda();
    void getLekar();
    void klV8Torg();

    // --- goods export and distribution ---
    void GetKamin();
    void GetAnalit();
    void UpdSprKKMClick();
    void N6Click();

    // --- what tests and the demo read ---
    QString status() const;         // Stus caption
    bool schedulerOn() const;       // Timer1 enabled
    QString stopItemCaption() const; // N3
    bool stopItemEnabled() const;
    bool busy() const { return m_operationDepth > 0; }

    // Section "Server", read afresh at every use.
    settings::ServerSettings Settings() const { return settings::ServerSettings(*RegIniFile); }
    QString DbPassword() const;

    static const QString kCaption;     // "Velmo Server 1С" (Cyrillic С)
    static const QString kIdleTip;     // "Velmo Server 1C"
    static const QString kExchangeTip;
    static const QString kDistributionTip;

    // --- shell helpers (TForm1.cpp, StartUp.cpp, TrayShell.cpp) ---
    void ShowStatus(const QString &text);          // Stus, painted at once
    static int StartDelay(const QString &argument); // the seconds of "/start=NN"
    QString stateReport() const;                   // tray, scheduler, N3, Stus
    void report(const QString &moment) const;      // stateReport, one line each, in korvexReport
    bool SettingsOpen = false;                     // N1Click's dialog is up
    bool FormClosed = false;                       // the closing line is written: nothing more runs or logs

signals:
    void formClosed(); // the main form closed: the program ends
    void statusShown(const QString &text); // every ShowStatus, for tests and the demo

protected:
    void closeEvent(QCloseEvent *event) override; // FormCloseQuery
    void FormCreate();

public:
    // Components, named as in the form resource.
    QLabel *Image1 = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label03 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QWidget *Shape1 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Stus = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QTimer *Start = nullptr;
    QTimer *Timer1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
    QMenu *N5 = nullptr;
    QAction *UpdSprKKM = nullptr;
    QAction *N6 = nullptr;
    QAction *N3 = nullptr;
    QAction *N4 = nullptr;
    FileListBox FileListBox1; // "*.1c" in the work folder
    FileListBox FileList;     // the folder probe, "velmo.mdb"
    UdpClient IdUDPClient1;
    ado::Connection Connection;
    ado::Query kl1{Connection};
    ado::Query kl{Connection};
    ado::Command provKL{Connection};
    ado::Command DelSprav{Connection};
    QStringList Memo1; // the goods lines of an export

    // Unit-level state.
    RegIni *RegIniFile = nullptr;
    QString WorkDir;
    QString UnmarkedFile; // lines in 1C whose marks failed (UploadRecord.h)
    QString IconSuffix;
    ole::Variant V1C;
    int ConnectResult = 0;
    NotifyIconData TrayData;
    bool TrayAdded = false;
    int UploadTicks = 0;
    // The automatic pick-up: the first *.1c file (or a goods.tmp that waits)
    // as the previous tick saw it, and what the log has been told, so that a
    // file that stays as it is is logged once.
    QString PickUpName;
    goodsrule::FileStamp PickUpSeen;
    QString PickUpLogged;
    ole::Variant MainObj, LookupCat, PriceCat, SeriesCat, StockReg, UnitCat, BatchCat, DeptCat;

private:
    friend class OperationScope;
    QStringList m_arguments;
    int m_operationDepth = 0;
};

// Marks an upload, distribution or deletion as running, so that no other one
// starts inside its message-loop calls.
class OperationScope {
public:
    explicit OperationScope(TForm1 &form) : m_form(form) { ++m_form.m_operationDepth; }
    ~OperationScope() { --m_form.m_operationDepth; }
    OperationScope(const OperationScope &) = delete;
    OperationScope &operator=(const OperationScope &) = delete;

private:
    TForm1 &m_form;
};
