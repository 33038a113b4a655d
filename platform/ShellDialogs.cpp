#include "ShellDialogs.h"

#include "Seams.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QLayout>
#include <QMessageBox>
#include <QUrl>

namespace shell {
namespace {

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
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')');
    return filters.join(QStringLiteral(";;"));
}

int realChoice(const ChoiceCall &call, int *chosen)
{
    QMessageBox box(call.owner);
    box.setWindowTitle(call.caption);
    box.setText(call.text);
    box.setIcon((call.flags & 0xF0) == mb::ICONWARNING ? QMessageBox::Warning : QMessageBox::Question);
    box.setStandardButtons((call.flags & 0x0F) == mb::YESNO ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box.setMinimumHeight(call.height);
    auto *list = new QComboBox(&box);
    list->addItems(call.items);
    list->setCurrentIndex(0);
    list->setGeometry(call.left, call.top, call.width, list->sizeHint().height());
    // The list sits below the text, where the dialog's height leaves room.
    if (auto *grid = box.layout())
        grid->addWidget(list);
    const int result = box.exec();
    *chosen = list->currentIndex();
    switch (result) {
    case QMessageBox::Yes: return mb::IDYES;
    case QMessageBox::No: return mb::IDNO;
    default: return mb::IDOK;
    }
}

} // namespace

QString browseForFolder(QWidget *owner, const QString &title)
{
    if (auto &handler = handlerOf<BrowseHandler>())
        return handler({owner, title});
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
    QFileDialog dialog(call.owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qtFilter(call.filter));
    QString ext = call.defaultExt;
    dialog.setDefaultSuffix(ext.remove(QStringLiteral("*.")));
    if (!call.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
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

int choiceDialog(const ChoiceCall &call, int *chosen)
{
    *chosen = 0;
    if (auto &handler = handlerOf<ChoiceHandler>())
        return handler(call, chosen);
    return realChoice(call, chosen);
}

void setChoiceHandler(ChoiceHandler handler)
{
    handlerOf<ChoiceHandler>() = std::move(handler);
}

} // namespace shell
