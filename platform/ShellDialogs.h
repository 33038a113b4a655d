#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The shell's dialogs and the web page opener, each behind a seam that tests
// answer, as the message boxes are (Seams.h).
namespace shell {

// SHBrowseForFolderA + SHGetPathFromIDListA over file-system folders only.
struct BrowseCall {
    QWidget *owner;
    QString title;
};
using BrowseHandler = std::function<QString(const BrowseCall &)>;
// The chosen folder's path; the empty text when the user cancelled.
QString browseForFolder(QWidget *owner, const QString &title);
void setBrowseHandler(BrowseHandler handler); // empty handler: the real dialog

// TSaveDialog.Execute with a filter of "description|mask" pairs.
struct SaveCall {
    QWidget *owner;
    QString filter;
    QString defaultExt;
    bool overwritePrompt;
};
using SaveHandler = std::function<QString(const SaveCall &)>;
// The chosen file name; the empty text when the user cancelled.
QString saveFileName(const SaveCall &call);
void setSaveHandler(SaveHandler handler);

// ShellExecuteA(owner, "open", url, nil, nil, SW_SHOWNORMAL); the result is
// not looked at.
using OpenUrlHandler = std::function<void(const QString &url)>;
void openUrl(const QString &url);
void setOpenUrlHandler(OpenUrlHandler handler);

// A message dialog of the class library (CreateMessageDialog) with a
// drop-down list placed on it; the dialog and list live for one call.
struct ChoiceCall {
    QWidget *owner;
    QString text;
    QString caption;
    unsigned flags;   // mb:: buttons and icon
    int height;       // the dialog's height in pixels
    QStringList items;
    int left, top, width; // the list's place on the dialog
};
using ChoiceHandler = std::function<int(const ChoiceCall &, int *chosen)>;
// The button pressed (mb::IDYES ...); *chosen: the list's index then, the
// first item when the user left it.
int choiceDialog(const ChoiceCall &call, int *chosen);
void setChoiceHandler(ChoiceHandler handler);

} // namespace shell
