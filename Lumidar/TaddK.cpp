/*
 * Shows a fixed-size dialog for a computer's address and display name; Добавить adds the name
 * under the panel's root tree item and appends "address|name" to the panel's listKomp. Each
 * showing runs FormShow, which clears both edits, disables Добавить and places the dialog. The
 * edit and button handlers run inside errorbox::guard, so an Error thrown in Button1Click goes to
 * the guard instead of escaping the slot.
 */
#include "TaddK.h"

#include "Error.h"
#include "ErrorBox.h"
#include "TWork.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

TaddK::TaddK(TWork *work)
    : QDialog(work, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_work(work)
{
    setObjectName(QStringLiteral("addK"));
    setWindowTitle(QStringLiteral("Добавление компьютера"));
    setFixedSize(399, 114);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    picture->setGeometry(8, 8, 32, 32);

    auto *label1 = new QLabel(QStringLiteral("Путь к объекту (IP-адрес):"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(56, 8, 233, 16);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(56, 26, 233, 22);
    label1->setBuddy(Edit1);

    auto *label2 = new QLabel(QStringLiteral("Наименование:"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setGeometry(56, 58, 233, 16);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(56, 76, 233, 22);
    label2->setBuddy(Edit2);

    Button1 = new QPushButton(QStringLiteral("Добавить"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(304, 24, 87, 25);
    Button1->setDefault(true);
    Button1->setEnabled(false);
    Button2 = new QPushButton(QStringLiteral("Отмена"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(304, 74, 87, 25);
    Button2->setAutoDefault(false);

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);

    connect(Edit1, &QLineEdit::textChanged, this, [this] { errorbox::guard([this] { Edit1Change(); }); });
    connect(Edit2, &QLineEdit::textChanged, this, [this] { errorbox::guard([this] { Edit1Change(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { errorbox::guard([this] { Button1Click(); }); });
    // Cancel (also Esc): closes and changes nothing.
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TaddK::FormShow()
{
    Edit1->clear();
    Edit2->clear();
    // Clearing emits textChanged only when the text actually changes, so this direct call disables
    // Добавить even when both edits were already empty.
    Edit1Change();
    // For example, a main window at (100, 80) puts the dialog at (150, 230).
    const QPoint origin = m_work->pos(); // the main window's outer top-left corner
    move(origin.x() + 50, origin.y() + 150);
}

void TaddK::Edit1Change()
{
    Button1->setEnabled(!Edit1->text().isEmpty() && !Edit2->text().isEmpty());
}

void TaddK::Button1Click()
{
    // A null root throws before anything changes; the guard receives the Error, and the dialog
    // stays open because accept is not reached.
    QTreeWidgetItem *root = m_work->Root();
    if (!root)
        throw Error(QStringLiteral("Invalid node index"));
    const QString name = Edit2->text();
    auto *child = new QTreeWidgetItem(root, QStringList{name});
    m_work->SetPicture(child, 0);
    m_work->listKomp.append(Edit1->text() + QLatin1Char('|') + name);
    root->setExpanded(true);
    accept();
}

void TaddK::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}
