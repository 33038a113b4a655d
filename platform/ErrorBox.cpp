#include "ErrorBox.h"

#include "Seams.h"

#include <QLibraryInfo>
#include <QMutex>
#include <QTranslator>

namespace errorbox {
namespace {
QStringList &shownList()
{
    static QStringList list;
    return list;
}

QString &title()
{
    static QString text;
    return text;
}
} // namespace

void setApplicationTitle(const QString &text)
{
    title() = text;
}

QString applicationTitle()
{
    return title().isEmpty() ? QCoreApplication::applicationName() : title();
}

void show(const std::exception &e)
{
    const QString text = errorText(e);
    shownList().append(text);
    seams::messageBox(nullptr, text, applicationTitle(), mb::OK | mb::ICONERROR);
}

bool guard(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception &e) {
        show(e);
        return false;
    }
}

QStringList shown()
{
    return shownList();
}

void clearShown()
{
    shownList().clear();
}

} // namespace errorbox

VelmoApplication::VelmoApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // The programs speak Russian: the class library's own buttons and dialog
    // texts ("Да", "Нет", "Отмена") too, whatever the session's language.
    auto *translator = new QTranslator(this);
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
}

bool VelmoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        errorbox::show(e);
        return false;
    }
}
