// Operations on the selected workstation: status refresh (command file or
// UDP), automatic refresh, block and unblock, message to the cashier, X and Z
// reports, power off and restart; and the speed test that calibrates TimeOut.
#include "TWork.h"

#include "CodePage.h"
#include "Files.h"
#include "GetField.h"
#include "LinkLabel.h"
#include "MessageBox.h"
#include "MessageLoop.h"
#include "ScreenCursor.h"
#include "Seams.h"
#include "ShellDialogs.h"
#include "Workstation.h"
#include "WorkstationFiles.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <exception>

namespace {

const QString kNoCashier = QStringLiteral("не выбран");
const QString kNoDevice = QStringLiteral("не определён");
const QString kUnknown = QStringLiteral("?");
const QString kSpeedCaption = QStringLiteral("Определение скорости сети");
// OpredSkClick broadcasts the probe as it is and accepts only a LastReply exactly equal to the
// echo text.
const QByteArray kSpeedProbe = QByteArrayLiteral("Lumidar-Conect");
const QString kSpeedEcho = QStringLiteral("RAZE Lumidar-Conect");

// The status line and the status record carry the same fields 3 to 7.
struct StatusFields {
    // splitStatus fills these from fields 3 to 7 in order, and showStatus puts them into SummaK,
    // CountK, Dovlen, Link1 and KKT.
    QString cash, checks, cashier, blockFlag, device;
};

StatusFields splitStatus(const QString &text, const QString &separator)
{
    // The same field numbers serve both sources: UpdateInfmin splits the info file's first line on
    // "|", and GetInf splits the datagram reply on 0x08.
    return {GetField(text, separator, 3), GetField(text, separator, 4), GetField(text, separator, 5),
            GetField(text, separator, 6), GetField(text, separator, 7)};
}

// Blanks and control characters off both ends; trimmed() would also take
// other Unicode spaces and keep DEL.
QString trimBlanksAndControls(const QString &s)
{
    // Code points up to 0x20 cover NUL, the other controls and the space, so " \tABC\x7F" becomes
    // "ABC".
    auto strip = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F; };
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && strip(s.at(from)))
        ++from;
    while (to > from && strip(s.at(to - 1)))
        --to;
    return s.mid(from, to - from);
}

// A text file as a memo loads it: Windows-1251, lines ended by CR LF, LF or
// CR, no line for an empty file. False when the file cannot be opened.
bool loadLines(const QString &path, QStringList *lines)
{
    lines->clear();
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = cp1251::decode(f.readAll());
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        // Each CR, LF or CR LF pair closes one line: "a\r\nb\rc\n" gives a, b and c, and "a\n\n"
        // gives a and an empty line.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            *lines << text.mid(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // Text after the last break is a line of its own. An empty file reaches here with start 0 and
    // size 0 and yields no line.
    if (start < text.size())
        *lines << text.mid(start);
    // Returns true with an empty list too, so UpdateInfmin can tell a file it could not open
    // (false) from an empty one (true, no lines).
    return true;
}

bool isInTree(const QTreeWidget *tree, const QTreeWidgetItem *node)
{
    // A nested scan may have rebuilt the tree while a wait let messages run.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it)
        if (*it == node)
            return true;
    return false;
}

// An operation that set the busy cursor and then fails on its way to the
// default error box takes the cursor back with it; on its ordinary path the
// operation decides itself.
class CursorBackOnFailure {
public:
    // Records how many exceptions are already in flight. The destructor resets the cursor only
    // when more are in flight, that is, when this scope is left by a throw.
    CursorBackOnFailure() : m_exceptions(std::uncaught_exceptions()) {}
    ~CursorBackOnFailure()
    {
        if (std::uncaught_exceptions() > m_exceptions)
            screen::setCursor(Qt::ArrowCursor);
    }
    CursorBackOnFailure(const CursorBackOnFailure &) = delete;
    CursorBackOnFailure &operator=(const CursorBackOnFailure &) = delete;

private:
    int m_exceptions;
};

} // namespace

namespace {

void showStatus(TWork *w, const StatusFields &f)
{
    w->SummaK->setText(f.cash);
    w->CountK->setText(f.checks);
    // A cashier field of "0" shows as not chosen. A block flag of "1" shows kBlocked, and every
    // other value shows kWorking.
    w->Dovlen->setText(f.cashier == QLatin1String("0") ? kNoCashier : f.cashier);
    w->Link1->setText(f.blockFlag == QLatin1String("1") ? TWork::kBlocked : TWork::kWorking);
    w->KKT->setText(trimBlanksAndControls(f.device));
}

void showUnknown(TWork *w, const QString &cashier)
{
    // The cashier text comes from the caller: kUnknown when the info file could not be opened,
    // kNoCashier after four empty reads.
    w->SummaK->setText(kUnknown);
    w->CountK->setText(kUnknown);
    w->Dovlen->setText(cashier);
    w->Link1->setText(TWork::kWorking);
    w->KKT->setText(kNoDevice);
}

// A send whose failure, the port text's conversion included, is dropped.
bool guardedSend(TWork *w, const QString &computer, const QString &text)
{
    // Returns false only for exceptions derived from std::exception; the report helpers use the
    // result to decide whether Link1 changes.
    try {
        w->SendCommand(computer, text);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The file-system mode's wait for a report: about ten seconds of progress.
void reportFileWait(TWork *w)
{
    w->ProgressBar1->setValue(0);
    w->ProgressBar1->show();
    w->ToolButton4->setEnabled(false);
    // 101 steps with a 99 ms sleep each give about ten seconds, plus the time spent in
    // processMessages. ToolButton4 stays disabled so no refresh starts inside the wait.
    for (int step = 0; step <= 100; ++step) {
        w->ProgressBar1->setValue(step);
        processMessages();
        seams::sleep(99);
    }
    w->ProgressBar1->hide();
    w->ToolButton4->setEnabled(true);
    screen::setCursor(Qt::ArrowCursor);
}

// Before a report: the cashier is blocked by datagram in either mode.
// Returns the cashier state as it was.
QString beginReport(TWork *w, const QString &computer)
{
    screen::setCursor(Qt::WaitCursor);
    const QString before = w->Link1->text();
    // Link1 shows kBlocked only when guardedSend returns true; the returned text is the one from
    // before that change.
    if (guardedSend(w, computer, QStringLiteral("-Stop")))
        w->Link1->setText(TWork::kBlocked);
    // Half a second passes, then pending messages run before the report command goes out.
    seams::sleep(500);
    processMessages();
    return before;
}

// After a report: a cashier that worked before works again.
void endReport(TWork *w, const QString &computer, const QString &before)
{
    processMessages();
    // A cashier that was already blocked before the report stays blocked. A failed send leaves
    // Link1 as beginReport set it.
    if (before == TWork::kWorking && guardedSend(w, computer, QStringLiteral("-Start")))
        w->Link1->setText(TWork::kWorking);
}

} // namespace

void TWork::UpdateInfmin()
{
    QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    const QString computer = node->text(0);

    // File-system mode: the root node has no workstation. The command file asks for the info file,
    // which is read after each short wait.
    if (ControlMode()) {
        if (computer == kRootText)
            return;
        WriteCommandFile(computer, workstation::kInfoFile);
        const QString path = files::nativePath(ShareFolder(computer) + workstation::kInfoFile);
        int attempts = 0;
        // Starts true so that an info file that cannot be opened ends the loop after its first
        // attempt, showing unknown values.
        bool answered = true;
        for (;;) {
            screen::setCursor(Qt::BusyCursor);
            ProgressBar1->setValue(0);
            ProgressBar1->show();
            ToolButton4->setEnabled(false);
            // 101 steps with 8 ms sleeps give under a second of waiting per attempt.
            for (int step = 0; step <= 100; ++step) {
                ProgressBar1->setValue(step);
                processMessages();
                seams::sleep(8);
            }
            ProgressBar1->hide();
            ToolButton4->setEnabled(true);
            processMessages();
            ++attempts;

            // An empty file counts as no answer and is read again. After the fourth empty read,
            // the unknown values show with no cashier.
            if (loadLines(path, &cmndF)) {
                if (cmndF.isEmpty()) {
                    answered = false;
                } else {
                    answered = true;
                    showStatus(this, splitStatus(cmndF.first(), QStringLiteral("|")));
                }
            } else {
                showUnknown(this, kUnknown);
            }
            cmndF.clear();

            if (answered)
                break;
            if (attempts >= 4) {
                showUnknown(this, kNoCashier);
                break;
            }
        }
        processMessages();
        files::deleteFile(path);
        screen::setCursor(Qt::ArrowCursor);
        return;
    }

    guardedSend(this, computer, QStringLiteral("-Info"));
    // Counts passes of processMessages, not time: a TimeOut of 2 gives 2001 passes, with no sleep
    // between them.
    const int polls = TimeOut() * 1000 + 1;
    for (int i = 0; i < polls; ++i) {
        processMessages();
        // A reply is taken when LastReply holds the computer's name anywhere in it; an empty name
        // never matches.
        if (!computer.isEmpty() && LastReply.contains(computer)) {
            if (isInTree(TreeView1, node))
                SetPicture(node, 1);
            GetInf();
            break;
        }
    }
}

void TWork::ToolButton4Click()
{
    UpdateInfmin();
}

void TWork::TreeView1MouseUp()
{
    UpdateInfmin();
}

void TWork::UpdatAutyTimer()
{
    int nodes = 0;
    for (QTreeWidgetItemIterator it(TreeView1); *it && nodes < 2; ++it)
        ++nodes;
    const int index = ComboBox1->currentIndex();
    // With only the root or no node, or a combo index of 5 or more, no refresh runs and AutoTicks
    // does not move.
    if (nodes <= 1 || index >= 5)
        return;
    // Checked before the increment: for index 0 the refresh runs once AutoTicks has reached 61. It
    // is then set to 0, so apart from ticks inside the refresh's waits, the next refresh comes 61
    // ticks later; index 1 gives 121.
    if ((index + 1) * 60 < AutoTicks) {
        AutoTicks = 0;
        // Qt delivers no tick of a timer while that tick's handler runs;
        // started afresh, the timer ticks on inside the refresh's waits, and
        // those ticks count.
        if (UpdatAuty->isActive())
            UpdatAuty->start();
        UpdateInfmin();
    }
    ++AutoTicks;
}

void TWork::GetInf()
{
    showStatus(this, splitStatus(LastReply, QStringLiteral("\x08")));
}

void TWork::Link1Click()
{
    QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    const QString computer = node->text(0);
    // The caption decides the direction. SendCommand is not guarded here, so a failed send throws
    // before the caption changes.
    if (Link1->text() == kWorking) {
        if (ControlMode())
            WriteCommandFile(computer, workstation::kStopFile);
        else
            SendCommand(computer, QStringLiteral("-Stop"));
        Link1->setText(kBlocked);
    } else {
        if (ControlMode())
            WriteCommandFile(computer, workstation::kStartFile);
        else
            SendCommand(computer, QStringLiteral("-Start"));
        Link1->setText(kWorking);
    }
}

void TWork::Edit3Change()
{
    Button2->setEnabled(!Edit3->text().isEmpty());
}

void TWork::Button2Click()
{
    QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    SendCommand(node->text(0), QStringLiteral("-MSG") + QChar(0x08) + Edit3->text());
}

void TWork::Link4Click()
{
    QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    const QString computer = node->text(0);

    shell::ChoiceCall call{this,
                           QStringLiteral("Вывести на печать Х-отчёт?") + QChar(u'\r')
                               + QStringLiteral("Выберите вариант отчёта!"),
                           QStringLiteral("Х-отчёт"),
                           mb::YESNO | mb::ICONQUESTION,
                           155,
                           {QStringLiteral("Общий итоговый"), QStringLiteral("По отделам")},
                           10,
                           100,
                           197};
    int variant = 0;
    // Anything but Yes cancels before the cashier is blocked. Variant 1 is the second choice, the
    // report by departments.
    if (shell::choiceDialog(call, &variant) != mb::IDYES)
        return;

    const QString before = beginReport(this, computer);

    const bool byDepartments = variant == 1;
    if (ControlMode()) {
        WriteCommandFile(computer, byDepartments ? workstation::kXReportByDepartmentsFile : workstation::kXReportFile);
        // Only file-system mode waits; in datagram mode, endReport follows the send at once.
        reportFileWait(this);
    } else {
        guardedSend(this, computer, byDepartments ? QStringLiteral("-Xreport7") : QStringLiteral("-Xreport2"));
    }
    endReport(this, computer, before);
}

void TWork::Link5Click()
{
    QTreeWidgetItem *node = Selected();
    if (!node)
        return;
    const QString computer = node->text(0);
    if (seams::messageBox(this, QStringLiteral("Закрыть смену и вывести Z-отчёт?"), QStringLiteral("Z-отчёт"),
                          mb::YESNO | mb::ICONQUESTION)
        != mb::IDYES)
        return;

    const QString before = beginReport(this, computer);

    if (ControlMode()) {
        WriteCommandFile(computer, workstation::kZReportFile);
        // Unlike the X report, the Z report disables the whole form during its wait.
        setEnabled(false);
        reportFileWait(this);
        setEnabled(true);
    } else {
        guardedSend(this, computer, QStringLiteral("-Zreport"));
    }
    endReport(this, computer, before);
}

namespace {

void powerCommand(TWork *w, const QString &question, const QString &word)
{
    QTreeWidgetItem *node = w->Selected();
    if (!node)
        return;
    const QString computer = node->text(0);
    if (seams::messageBox(w, question + computer + QStringLiteral("?"), QStringLiteral("Удалённый компьютер"),
                          mb::YESNO | mb::ICONQUESTION)
        != mb::IDYES)
        return;
    // If a throw leaves this function after the wait cursor is set, from UpdKClick or elsewhere,
    // the guard puts the arrow back.
    const CursorBackOnFailure cursorBack;
    screen::setCursor(Qt::WaitCursor);
    guardedSend(w, computer, word);
    // Waits three seconds for the command to act before UpdKClick runs.
    seams::sleep(3000);
    processMessages();
    w->UpdKClick();
    screen::setCursor(Qt::ArrowCursor);
}

} // namespace

void TWork::N17Click()
{
    powerCommand(this, QStringLiteral("Выключить удалённый компьютер:"), QStringLiteral("-PovOFF"));
}

void TWork::N18Click()
{
    powerCommand(this, QStringLiteral("Перезагрузить удалённый компьютер:"), QStringLiteral("-PovReset"));
}

void TWork::OpredSkClick()
{
    const CursorBackOnFailure cursorBack;
    screen::setCursor(Qt::WaitCursor);
    // Cleared first so that an earlier reply cannot end the wait at once.
    LastReply.clear();
    // The probe names no computer, so it goes out beside SendCommand.
    IdUDPClient1.broadcast(kSpeedProbe, CommandPortOnWire(CommandPort()));

    int n = 0;
    bool found = false;
    // Runs up to 100001 passes of processMessages; n keeps the index of the pass at which the echo
    // arrived.
    for (int i = 0; i <= 100000; ++i) {
        processMessages();
        n = i;
        if (LastReply == kSpeedEcho) {
            found = true;
            break;
        }
    }
    // The floor of 2000 makes the smallest result 2: by integer division below, an echo at pass
    // 800 gives 2, and one at pass 3500 gives 3.
    if (n < 2000)
        n = 2000;

    if (found) {
        const int timeOut = n / 1000;
        SpinEdit1->setValue(timeOut);
        ToolButton10Click();
        SpinEdit1->setFocus();
        seams::messageBox(this, QStringLiteral("Скорость обмена данными определена: ") + QString::number(timeOut)
                                    + QStringLiteral(" с."),
                          kSpeedCaption, mb::OK | mb::ICONQUESTION);
    } else {
        seams::messageBox(this, QStringLiteral("Скорость не определена, нет активных подключений!"), kSpeedCaption,
                          mb::OK | mb::ICONQUESTION);
    }
    screen::setCursor(Qt::ArrowCursor);
}
