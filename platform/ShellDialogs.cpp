/*
 * Opens folder, save-file and choice dialogs and URLs. Each first goes through a test handler,
 * which handlerOf keeps in one static per handler type. Only when that handler is empty does the
 * real Qt dialog run, after inputpolicy::install. The choice dialog is laid out by hand and
 * returns a message-box result, writing the list's selected index through chosen.
 */
#include "ShellDialogs.h"

#include "InputPolicy.h"

#include "Seams.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QUrl>

#include <algorithm>

namespace shell {
namespace {

// One static per handler type, so each setter and the call it serves share one slot, empty until a
// test fills it.
template <typename Handler>
Handler &handlerOf()
{
    static Handler handler;
    return handler;
}

// "Файлы настроек (Velmo.ini)|*.ini" -> "Файлы настроек (Velmo.ini) (*.ini)"
QString qtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Reads the filter as description|pattern pairs: a last description without a pattern is
    // dropped, and semicolons between patterns become the blanks Qt separates patterns by.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')');
    return filters.join(QStringLiteral(";;"));
}

// A message dialog as the class library makes one: icon and text at the top,
// the buttons below them, laid out by hand so the caller's height and the
// list's place hold exactly (a QMessageBox sizes itself).
int realChoice(const ChoiceCall &call, int *chosen)
{
    constexpr int kMargin = 12;
    constexpr int kIcon = 32;
    constexpr int kButtonWidth = 75;
    constexpr int kButtonHeight = 25;
    constexpr int kButtonGap = 6;

    QDialog dialog(call.owner);
    dialog.setWindowTitle(call.caption);
    dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint);

    auto *icon = new QLabel(&dialog);
    // Only the icon bits of flags pick the picture: the warning icon for ICONWARNING, the question
    // icon for any other value, ICONERROR included.
    const QStyle::StandardPixmap picture = (call.flags & 0xF0) == mb::ICONWARNING ? QStyle::SP_MessageBoxWarning
                                                                                  : QStyle::SP_MessageBoxQuestion;
    icon->setPixmap(dialog.style()->standardIcon(picture).pixmap(kIcon, kIcon));
    icon->setGeometry(kMargin, kMargin, kIcon, kIcon);

    // CR line breaks in the message become LF so the plain-text label breaks its lines there.
    auto *text = new QLabel(QString(call.text).replace(QLatin1Char('\r'), QLatin1Char('\n')), &dialog);
    text->setTextFormat(Qt::PlainText);
    const QSize textSize = text->sizeHint();
    const int textLeft = kMargin + kIcon + kMargin;
    text->setGeometry(textLeft, kMargin, textSize.width(), textSize.height());

    // The standard buttons bring the translated texts ("Да", "Нет").
    QDialogButtonBox buttons((call.flags & 0x0F) == mb::YESNO ? QDialogButtonBox::Yes | QDialogButtonBox::No
                                                              : QDialogButtonBox::Ok);
    const QList<QAbstractButton *> list = buttons.buttons();

    auto *choice = new QComboBox(&dialog);
    choice->setObjectName(QStringLiteral("choice"));
    choice->addItems(call.items);
    choice->setCurrentIndex(0);
    choice->setGeometry(call.left, call.top, call.width, choice->sizeHint().height());

    const int buttonsWidth = int(list.size()) * kButtonWidth + int(list.size() - 1) * kButtonGap;
    // The width is the widest of three: the text beside the icon, the button row with margins, and
    // the list with its left offset repeated on the right. For example, left 10 and width 200 need
    // 220.
    const int width = std::max({textLeft + textSize.width() + kMargin, buttonsWidth + 2 * kMargin, call.left + call.width + call.left});
    // Buttons start one margin below the taller of icon and text: a 32-pixel icon and 20-pixel
    // text give 12+32+12 = 56.
    const int buttonsTop = kMargin + qMax(kIcon, textSize.height()) + kMargin;
    int x = (width - buttonsWidth) / 2;
    int result = mb::IDNO;
    for (QAbstractButton *b : list) {
        auto *button = new QPushButton(b->text(), &dialog);
        const QDialogButtonBox::StandardButton which = buttons.standardButton(b);
        button->setGeometry(x, buttonsTop, kButtonWidth, kButtonHeight);
        x += kButtonWidth + kButtonGap;
        const int id = which == QDialogButtonBox::Yes ? mb::IDYES : which == QDialogButtonBox::No ? mb::IDNO : mb::IDOK;
        // result and dialog are captured by reference, which holds because exec below blocks in
        // this frame until the dialog closes.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &result, id] {
            result = id;
            dialog.accept();
        });
        // The first button in the box's list is default and focused, so Enter answers it.
        if (b == list.first()) {
            button->setDefault(true);
            button->setFocus();
        }
    }
    dialog.setFixedSize(width, call.height);
    // Esc and the close button answer No (OK with one button).
    if (dialog.exec() != QDialog::Accepted)
        result = (call.flags & 0x0F) == mb::YESNO ? mb::IDNO : mb::IDOK;
    *chosen = choice->currentIndex();
    return result;
}

} // namespace

QString browseForFolder(QWidget *owner, const QString &title)
{
    if (auto &handler = handlerOf<BrowseHandler>())
        return handler({owner, title});
    // The input policy is installed only before a real dialog, never when a test handler answers.
    inputpolicy::install();
    return QFileDialog::getExistingDirectory(owner, title);
}

void setBrowseHandler(BrowseHandler handler)
{
    handlerOf<BrowseHandler>() = std::move(handler);
}

QString saveFileName(const SaveCall &call)
{
    if (auto &handler = handlerOf<SaveHandler>())
        return handler(call);
    inputpolicy::install();
    QFileDialog dialog(call.owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qtFilter(call.filter));
    QString ext = call.defaultExt;
    // The default suffix loses its "*.", so "*.ini" becomes "ini"; the removal works on a local
    // copy and leaves call as it is.
    dialog.setDefaultSuffix(ext.remove(QStringLiteral("*.")));
    if (!call.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Cancel, or an accept with no file selected, gives an empty name.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void setSaveHandler(SaveHandler handler)
{
    handlerOf<SaveHandler>() = std::move(handler);
}

void openUrl(const QString &url)
{
    if (auto &handler = handlerOf<OpenUrlHandler>()) {
        handler(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

void setOpenUrlHandler(OpenUrlHandler handler)
{
    handlerOf<OpenUrlHandler>() = std::move(handler);
}

// chosen is zeroed first, so a handler that never sets it still reports the first item.
int choiceDialog(const ChoiceCall &call, int *chosen)
{
    *chosen = 0;
    if (auto &handler = handlerOf<ChoiceHandler>())
        return handler(call, chosen);
    inputpolicy::install();
    return realChoice(call, chosen);
}

void setChoiceHandler(ChoiceHandler handler)
{
    handlerOf<ChoiceHandler>() = std::move(handler);
}

} // namespace shell
