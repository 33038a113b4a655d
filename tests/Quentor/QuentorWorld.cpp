/*
 * Test fixture for the terminal server. On construction it deletes the log file, clears the
 * recorded error boxes and installs a dialog handler that records each settings dialog's title.
 * Settings go through RegIni into one section. Forms come out with both timers stopped, so a test
 * runs start-up and the dispatcher's ticks by hand. On destruction the handler is removed and the
 * log deleted again.
 */
#include "QuentorWorld.h"

#include "CodePage.h"
#include "ErrorBox.h"
#include "TForm1.h"
#include "VelmoLibrary.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

QuentorWorld::QuentorWorld()
{
    QFile::remove(logFile());
    errorbox::clearShown();
    // The handler returns false for every dialog, after recording its title and running
    // insideDialog when set, so a test can act while the dialog is open.
    velmo::setDialogHandler([this](QDialog &dialog) {
        dialogs << dialog.windowTitle();
        if (insideDialog)
            insideDialog();
        return false;
    });
}

QuentorWorld::~QuentorWorld()
{
    // The lambda installed in the constructor captures this, so it is replaced by an empty handler
    // before the object goes away.
    velmo::setDialogHandler({});
    QFile::remove(logFile());
}

void QuentorWorld::set(const QString &name, const QString &value)
{
    RegIni().writeString(settings::TerminalSettings::kSection, name, value);
}

void QuentorWorld::set(const QString &name, int value)
{
    RegIni().writeInteger(settings::TerminalSettings::kSection, name, value);
}

QString QuentorWorld::get(const QString &name) const
{
    return RegIni().readString(settings::TerminalSettings::kSection, name, QString());
}

void QuentorWorld::setTerminal(int i, const TerminalEntry &e)
{
    RegIni reg;
    const QString n = QString::number(i);
    // KKMcount only grows: with a stored count of 1 and i = 2 it becomes 3, while a count already
    // above i stays as it is.
    if (reg.readInteger(settings::TerminalSettings::kSection, QStringLiteral("KKMcount"), 0) <= i)
        reg.writeInteger(settings::TerminalSettings::kSection, QStringLiteral("KKMcount"), i + 1);
    reg.writeString(settings::TerminalSettings::kSection, QStringLiteral("Имя") + n, e.name);
    reg.writeString(settings::TerminalSettings::kSection, QStringLiteral("Склад") + n, e.warehouse);
    reg.writeString(settings::TerminalSettings::kSection, QStringLiteral("Папка") + n, e.folder);
    reg.writeString(settings::TerminalSettings::kSection, QStringLiteral("Фирма") + n, e.firm);
    reg.writeString(settings::TerminalSettings::kSection, QStringLiteral("ККМ") + n, e.reg);
    reg.writeString(settings::TerminalSettings::kSection, QStringLiteral("User") + n, e.user);
}

QString QuentorWorld::station(const QString &relative, const QList<station::Goods> &goods)
{
    const QString folder = env.makeFolder(relative);
    station::createFolder(folder);
    if (!goods.isEmpty())
        station::addGoods(folder, goods);
    return folder;
}

std::unique_ptr<TForm1> QuentorWorld::form()
{
    auto f = std::make_unique<TForm1>();
    // Both stopped so nothing ticks on its own; started() then calls Timer1Timer directly.
    f->Timer1->stop();
    f->Timer2->stop();
    return f;
}

std::unique_ptr<TForm1> QuentorWorld::started()
{
    auto f = form();
    f->Timer1Timer();
    return f;
}

bool QuentorWorld::waitQueued(TForm1 &form, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Each pass handles events for at most 20 ms and sleeps 1 ms while still short. The size is
    // checked once more at the end, so a queue that filled on the last pass still counts.
    while (form.list.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (form.list.size() < count)
            QThread::msleep(1);
    }
    return form.list.size() >= count;
}

QStringList QuentorWorld::boxTexts() const
{
    QStringList out;
    for (const auto &call : env.messageBoxes())
        out << call.text;
    return out;
}

void QuentorWorld::openRealBoxesUntil(std::function<bool()> done, int timeoutMs)
{
    env.onMessageBox([done, timeoutMs](const seams::MessageBoxCall &call) {
        QMessageBox box(QMessageBox::Critical, call.caption, call.text, QMessageBox::Ok);
        QDeadlineTimer deadline(timeoutMs);
        // The deadline starts anew for each box. The 10 ms poll accepts the box, which ends
        // exec(), once done() holds or the time is up.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &box, [&] {
            if (done() || deadline.hasExpired())
                box.accept();
        });
        poll.start(10);
        box.exec();
    });
}

QString QuentorWorld::logFile()
{
    return TForm1::LogFileName();
}

QStringList QuentorWorld::logLines()
{
    QFile f(logFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = cp1251::decode(f.readAll()).split(QStringLiteral("\r\n"));
    // A file ending in CR LF leaves an empty last piece, which is dropped here; a missing or
    // unreadable file gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

station::Goods goods(const QString &cod, const QString &name, double price, const QString &bar, int otdel, int tip)
{
    // The parameters come as cod, name, price, bar, but Goods is built as cod, bar, name, price.
    return station::Goods{cod, bar, name, price, otdel, tip};
}
