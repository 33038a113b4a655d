#include "TWork.h"

#include "LinkLabel.h"
#include "MakerLibraries.h"
#include "ShellDialogs.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

void TWork::TreeView1Change(QTreeWidgetItem *node)
{
    if (!node)
        return;
    Label6->setText(node->text(0));

    // The root is known by its text alone.
    if (node->text(0) == kRootText) {
        mnKomp->menuAction()->setEnabled(false);
        for (QToolButton *b : {ToolButton4, ToolButton8, ToolButton7, ToolButton3})
            b->setEnabled(false);
        for (QAction *a : {mnUPd, ReservBD, SaveNastr})
            a->setEnabled(false);
        List->setCurrentIndex(0);
        return;
    }

    const bool answering = Picture(node) != 0;
    mnKomp->menuAction()->setEnabled(answering);
    ToolButton4->setEnabled(true);
    mnUPd->setEnabled(true);
    for (QToolButton *b : {ToolButton8, ToolButton7, ToolButton3})
        b->setEnabled(answering);
    ReservBD->setEnabled(answering);
    SaveNastr->setEnabled(answering);
    if (answering) {
        for (QWidget *w : std::initializer_list<QWidget *>{Button3, Button1, Link2, Link4, Link5})
            w->setEnabled(true);
        List->setCurrentIndex(2);
    } else {
        List->setCurrentIndex(1);
    }
}

void TWork::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // A key acted on is spent (0) before its command runs, so the control
    // never gets it, also not as a repeat inside the command's waits.
    // F5 refreshes whatever node is selected, the root too, also while the
    // refresh commands are disabled.
    if (key == Qt::Key_F5 && Selected()) {
        key = 0;
        ToolButton4Click();
    }
    if (key == Qt::Key_U && (shift & Qt::ControlModifier)) {
        key = 0;
        UpdKClick();
    }
}

void TWork::FormResize()
{
    // Keeps the animation at the right end of the second toolbar.
    Panel6->setFixedWidth(qMax(0, width() - 290));
}

void TWork::SetLinkColor(quint8 flag, int n)
{
    const QString name = QStringLiteral("Link") + QString::number(n);
    const auto links = findChildren<LinkLabel *>();
    for (LinkLabel *link : links) {
        if (link->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            link->setColor(flag == 1 ? QColor(215, 53, 40) : LinkLabel::linkColor());
            return;
        }
    }
}

void TWork::ToolButton10Click()
{
    List->setCurrentIndex(0);
    QTreeWidgetItem *root = Root();
    if (root && Selected() != root)
        TreeView1->setCurrentItem(root); // the selection rules run for it
}

void TWork::AboutsClick()
{
    ShowPanelAbout();
}

void TWork::N12Click()
{
    shell::openUrl(SupportUrl);
}

void TWork::N7Click()
{
    close();
}
