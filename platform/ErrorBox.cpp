/*
 * Keeps the state of the one error box in function-local statics: the title, the terminating flag,
 * the repeat handler, the texts whose box is open now, and every text shown. show, guard,
 * guardLater and VelmoApplication::notify all end in showText. Once terminating is set, showText
 * writes the text to standard error. A text that is already on screen goes to the repeat handler.
 * Any other text is recorded and opens a modal box.
 */
#include "ErrorBox.h"

#include "InputPolicy.h"
#include "MessageBox.h"
#include "Seams.h"

#include <QLibraryInfo>
#include <QMutex>
#include <QTimer>
#include <QTranslator>
#include <cstdio>

namespace errorbox {
namespace {
QStringList &shownList()
{
    static QStringList list;
    return list;
}

QStringList &openTexts()
{
    static QStringList list;
    return list;
}

std::function<void(const QString &)> &repeatHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

bool &terminatingFlag()
{
    static bool flag = false;
    return flag;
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
    showText(errorText(e));
}

void showText(const QString &text)
{
    if (terminatingFlag()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    // A failure that repeats (a log file that stays unwritable) must not pile
    // up one box per request.
    if (openTexts().contains(text)) {
        if (repeatHandler())
            repeatHandler()(text);
        return;
    }
    shownList().append(text);
    openTexts().append(text);
    // Closed's destructor drops the text from the open list when the box returns or the message
    // box throws, so the same text can open a new box afterwards.
    struct Closed {
        QString text;
        ~Closed() { openTexts().removeOne(text); }
    } closed{text};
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

bool guardLater(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception &e) {
        // The text is taken now because the exception ends with the catch; the zero-delay timer
        // opens the box only after the current event has returned.
        QTimer::singleShot(0, qApp, [text = errorText(e)] { showText(text); });
        return false;
    }
}

void setRepeatHandler(std::function<void(const QString &)> handler)
{
    repeatHandler() = std::move(handler);
}

void setTerminating(bool terminating)
{
    terminatingFlag() = terminating;
}

bool terminating()
{
    return terminatingFlag();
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
    // When the translation file is missing, Qt's own English texts stay.
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
    inputpolicy::install();
}

bool VelmoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        errorbox::show(e);
        // Only std::exception is caught here; false reports the event as not handled.
        return false;
    }
}
