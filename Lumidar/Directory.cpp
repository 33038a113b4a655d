// The workstation directory: the tree from the work group or the manual list,
// its popup, the search-mode switch and the scan.
#include "TWork.h"
#include "LinkLabel.h"
#include "TaddK.h"

#include "CodePage.h"
#include "Error.h"
#include "GetField.h"
#include "MessageLoop.h"
#include "NetEnum.h"

#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTreeWidget>

namespace {

constexpr int kMaxNetNames = 99;
constexpr int kNetNameLength = 25;
constexpr int kEnumBufferSize = 3168;

} // namespace

void TWork::FillKompTree(const QString &workGroup)
{
    TreeView1->clear();
    auto *root = new QTreeWidgetItem(TreeView1, QStringList{kRootText});
    SetPicture(root, 2);

    auto addChild = [&](const QString &text) {
        auto *child = new QTreeWidgetItem(root, QStringList{text});
        SetPicture(child, 0);
    };

    if (avtoSkan->isChecked()) {
        KompTreeFromList = false;
        NetCount = 0;
        NetNames.clear();
        QByteArray remote = cp1251::encode(workGroup);
        wnet::NETRESOURCEA container;
        container.dwScope = wnet::RESOURCE_GLOBALNET;
        container.dwType = wnet::RESOURCETYPE_DISK | wnet::RESOURCETYPE_PRINT;
        container.dwDisplayType = wnet::RESOURCEDISPLAYTYPE_DOMAIN;
        container.dwUsage = wnet::RESOURCEUSAGE_CONTAINER;
        container.lpRemoteName = remote.data();
        wnet::HANDLE handle = nullptr;
        if (wnet::WNetOpenEnumA(wnet::RESOURCE_GLOBALNET, wnet::RESOURCETYPE_ANY, 0, &container, &handle) == wnet::NO_ERROR) {
            alignas(wnet::NETRESOURCEA) char buffer[kEnumBufferSize];
            while (NetCount < kMaxNetNames) {
                wnet::DWORD count = 1;
                wnet::DWORD size = sizeof buffer;
                if (wnet::WNetEnumResourceA(handle, &count, buffer, &size) != wnet::NO_ERROR || count != 1)
                    break;
                const auto *entry = reinterpret_cast<const wnet::NETRESOURCEA *>(buffer);
                const QString name = entry->lpRemoteName ? cp1251::decode(QByteArray(entry->lpRemoteName)) : QString();
                ++NetCount;
                NetNames.append(name.left(kNetNameLength));
                addChild(NetNames.last().mid(2));
            }
            wnet::WNetCloseEnum(handle);
        }
    } else {
        KompTreeFromList = true;
        for (const QString &line : std::as_const(listKomp))
            addChild(GetField(line, QStringLiteral("|"), 2));
    }
    root->setExpanded(true);
}

void TWork::UpdKClick()
{
    const QString workGroup = Edit2->text();
    if (workGroup.isEmpty())
        return;
    if (ProgressClip)
        ProgressClip->start();
    SetStatusText(QStringLiteral("Поиск подключений..."));
    const QString remembered = Selected() ? Selected()->text(0) : QString();
    // Also through an error; a scan nested in this one leaves the mark set.
    const bool outerScan = Scanning;
    Scanning = true;
    const auto scanEnds = qScopeGuard([this, outerScan] { Scanning = outerScan; });

    FillKompTree(workGroup);

    // Everything below lets the message loop run, and a nested scan, addition
    // or removal may rebuild or change the tree meanwhile: the scan goes on
    // over the tree as it then stands, by position, and ends when its
    // position is gone.
    auto childAt = [this](int i) -> QTreeWidgetItem * {
        QTreeWidgetItem *root = Root();
        return root && i < root->childCount() ? root->child(i) : nullptr;
    };
    for (int i = 0; QTreeWidgetItem *child = childAt(i); ++i) {
        const QString name = child->text(0);
        SendCommand(name, QStringLiteral("-Info"));
        SetPicture(child, 0);

        if (ControlMode()) {
            const QString host = ShareHost(child);
            try {
                ProbeShare(host);
                SetPicture(child, 1);
                SummaK->setText(QStringLiteral("?"));
                CountK->setText(QStringLiteral("?"));
                Dovlen->setText(QStringLiteral("?"));
                KKT->setText(QStringLiteral("?"));
            } catch (const Error &) {
                // An unreachable share: the child stays at picture 0.
            }
        } else {
            const int rounds = TimeOut() * 1000 + 1;
            for (int round = 0; round < rounds; ++round) {
                processMessages();
                if (name.isEmpty() || !LastReply.contains(name))
                    continue;
                child = childAt(i);
                if (!child)
                    break;
                SetPicture(child, 1);
                GetInf();
            }
        }

        // Back to the node that was selected before the scan, else the root.
        if (QTreeWidgetItem *root = Root()) {
            TreeView1->setCurrentItem(root);
            for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
                if ((*it)->text(0) == remembered) {
                    TreeView1->setCurrentItem(*it);
                    break;
                }
            }
        }
        // Painted now: the file-system branch does not let the message loop
        // run, and the tree should show each child's answer as it comes.
        TreeView1->viewport()->repaint();
    }

    SetStatusText(QString());
    if (ProgressClip)
        ProgressClip->stop();
}

void TWork::N21Click()
{
    UpdKClick();
}

void TWork::N15Click()
{
    if (addK)
        addK->exec();
}

void TWork::N19Click()
{
    QTreeWidgetItem *node = Selected();
    if (!node || node->text(0) == kRootText)
        return;
    QTreeWidgetItem *parent = node->parent();
    const int position = parent ? parent->indexOfChild(node) : TreeView1->indexOfTopLevelItem(node);
    delete node;
    // A tree from the work group does not follow the list's order; only one
    // built from the list tells which line the node came from.
    if (KompTreeFromList && position >= 0 && position < listKomp.size())
        listKomp.removeAt(position);
}

void TWork::avtoSkanClick()
{
    if (!avtoSkan->isChecked())
        return;
    N15->setVisible(false);
    N19->setVisible(false);
    N20->setVisible(false);
}

void TWork::RadioButton4Click()
{
    if (!RadioButton4->isChecked())
        return;
    N15->setVisible(true);
    N19->setVisible(true);
    N20->setVisible(true);
}

void TWork::avtoSkanKeyDown()
{
    avtoSkanClick();
}

void TWork::RadioButton4KeyDown()
{
    RadioButton4Click();
}

