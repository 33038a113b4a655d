#pragma once

#include "AdoDb.h"
#include "PriceIndex.h"
#include "SettingsSections.h"
#include "Variant.h"
#include "UdpClient.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class CoolTrayIcon;
class MonitorMemo;
class QAction;
class QMenu;
class QTime;
class QTimer;
class QUdpSocket;

// The terminal server's one form: hidden behind its tray icon, shown only as
// the monitor window. Its behaviour is split by concern:
//   TForm1.cpp          components, form creation, keys, close
//   StartUp.cpp         the start-up timer, the tray menu
//   Dispatcher.cpp      the request queue, the dispatcher tick, replies
//   DatabaseBackEnd.cpp price look-ups and orders in a workstation database
//   MonitorMemo.cpp     the monitor log and its file
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Opens the request listener on port 1245 before anything else; a port
    // that cannot be bound raises Error, and no form exists.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // --- start-up and shell (StartUp.cpp) ---
    void Timer1Timer();
    void N1Click(); // "Настройки..."
    void N3Click(); // "Мониторинг..."
    void N2Click(); // "Выход"
    void FormKeyDown(int key);

    // --- requests (Dispatcher.cpp) ---
    void UDPServerUDPRead(const QByteArray &data, const QString &peerAddress);
    void Timer2Timer();
    void SendReply(const QString &reply, const QString &ip);

    // --- workstation database (DatabaseBackEnd.cpp) ---
    QString GetGoodsDb(const QString &folder, const QString &code);
    QString SetDocDb(const QString &folder, const QString &reg, const QString &items,
                     const QString &terminalName, const QString &user);

    // --- monitor log ---
    void AddMonitorLine(const QString &text); // MonitorLine, at the top
    void SaveLog();
    // Beside the program file (or in the state folder when the program's
    // folder cannot be written), named like it with the extension "log".
    static QString LogFileName();
    static QString LogFileFor(const QString &programPath);

    // Section "Quentor", read afresh at every use.
    settings::TerminalSettings Settings() const { return settings::TerminalSettings(*RegIni); }

    // What tests and the demo read.
    QStringList monitorLines() const; // newest first
    QString trayHint() const;
    int trayImage() const;
    bool dispatching() const { return m_dispatching; }
    bool listening() const;

    static const QString kTitle;   // "Velmo Server Terminal"
    static constexpr quint16 kRequestPort = 1245;
    static constexpr quint16 kReplyPort = 1254;
    static constexpr int kBufferSize = 100000;
    static constexpr int kMonitorLimit = 100000;

signals:
    // The form has closed; the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void FormClose();
    void readDatagrams();
    void HandleRequest(const QString &entry);
    void PointConnection(const QString &folder);
    void OpenConnection(const QString &folder);
    QString DocumentCode(const QTime &now);

public:
    // Components, named as in the form resource.
    QUdpSocket *UDPServer = nullptr;
    UdpClient UDPClient;
    QStringList list; // the request queue, oldest first
    MonitorMemo *Memo1 = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    CoolTrayIcon *CoolTrayIcon1 = nullptr;
    QStringList ImageList1;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr;
    QAction *N3 = nullptr;
    QAction *N2 = nullptr;
    ado::Connection Connection;
    ado::Query price{Connection};
    ado::Command AddG{Connection};
    PriceIndex Prices; // where Connection's pricelist rows are, by code

    // State of the form and its unit.
    std::unique_ptr<::RegIni> RegIni;
    ole::Variant V1C;
    bool LogOn = true;
    QString DbFolder;
    bool Closed = false; // FormClose has run: nothing more is answered or logged

private:
    bool m_dispatching = false;
    bool m_closePending = false; // a close came while a request was in hand
};
