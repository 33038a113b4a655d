/*
 * Builds a tabbed modal editor from a SectionSpec over one section read and written through
 * RegIni. The constructor builds a general page with one widget per field, recording for each
 * whether its value existed and its initial text. A list page with a count spin box and a table is
 * added only when countName is set, and the table's rows follow the count. store writes a value
 * only when it existed or was changed, so an absent, untouched value keeps its default meaning.
 * editSection ties these steps together: it runs the dialog through runDialog, then calls store
 * and reports any exception.
 */
#include "SettingsDialog.h"

#include "Error.h"
#include "MessageBox.h"
#include "Seams.h"
#include "VelmoLibrary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmo {

namespace {
// Serves as both the spin box's upper limit and the clamp applied to a stored count.
constexpr int kMaxDevices = 999;
}

SettingsDialog::SettingsDialog(const SectionSpec &spec, QWidget *parent)
    : QDialog(parent)
    , m_spec(spec)
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(spec.title);
    setModal(true);

    auto *tabs = new QTabWidget(this);
    tabs->addTab(buildGeneralPage(), spec.generalPage);
    // Without a count name, m_count and m_table stay null, and store returns once the fields are
    // written.
    if (!spec.countName.isEmpty())
        tabs->addTab(buildListPage(), spec.listPage);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    resize(620, 440);
}

QWidget *SettingsDialog::buildGeneralPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    const QString &section = m_spec.section;
    for (const FieldSpec &f : m_spec.fields) {
        Bound b;
        b.spec = f;
        // Whether the value existed is recorded before any widget is filled, because the widget
        // shows the default when the value is absent.
        b.existed = m_reg.valueExists(section, f.name);
        QWidget *row = nullptr;
        switch (f.kind) {
        case FieldSpec::Text:
        case FieldSpec::Password:
        case FieldSpec::Folder: {
            b.edit = new QLineEdit(m_reg.readString(section, f.name, f.defText));
            b.edit->setObjectName(f.name);
            if (f.kind == FieldSpec::Password)
                b.edit->setEchoMode(QLineEdit::Password);
            row = b.edit;
            if (f.kind == FieldSpec::Folder) {
                auto *box = new QWidget;
                auto *h = new QHBoxLayout(box);
                h->setContentsMargins(0, 0, 0, 0);
                auto *browse = new QPushButton(QStringLiteral("..."));
                browse->setObjectName(f.name + QStringLiteral("Browse"));
                browse->setFixedWidth(32);
                QLineEdit *edit = b.edit;
                connect(browse, &QPushButton::clicked, this, [this, edit] {
                    // The browser opens at the edit's current text. A cancelled browser returns an
                    // empty text and leaves the edit unchanged, while a chosen "/srv/data" becomes
                    // "/srv/data/" on a platform whose separator is a slash.
                    const QString dir = QFileDialog::getExistingDirectory(this, QString(), edit->text());
                    if (!dir.isEmpty())
                        edit->setText(QDir::toNativeSeparators(dir) + QDir::separator());
                });
                h->addWidget(b.edit);
                h->addWidget(browse);
                row = box;
            }
            break;
        }
        case FieldSpec::Bool:
            b.check = new QCheckBox;
            b.check->setObjectName(f.name);
            // Any non-zero defNumber makes an absent value show as checked.
            b.check->setChecked(m_reg.readBool(section, f.name, f.defNumber != 0));
            row = b.check;
            break;
        case FieldSpec::Choice: {
            b.combo = new QComboBox;
            b.combo->setObjectName(f.name);
            for (const auto &c : f.choices)
                b.combo->addItem(c.second, c.first);
            const int value = m_reg.readInteger(section, f.name, f.defNumber);
            int index = b.combo->findData(value);
            // For a stored 7 that the choices lack, an extra item carrying 7 is selected, so
            // accepting the dialog unchanged keeps 7 rather than switching to the first choice.
            if (index < 0) {
                // Keep a stored value that the list does not name.
                b.combo->addItem(QStringLiteral("другое значение (%1)").arg(value), value);
                index = b.combo->count() - 1;
            }
            b.combo->setCurrentIndex(index);
            row = b.combo;
            break;
        }
        }
        // The initial text is taken from the filled widget in the same form that current() later
        // returns, such as "1" or "0" for a check box, so store compares like with like.
        b.initial = current(b);
        form->addRow(f.label, row);
        m_bound.append(b);
    }
    return page;
}

QWidget *SettingsDialog::buildListPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *top = new QFormLayout;
    m_count = new QSpinBox;
    m_count->setObjectName(m_spec.countName);
    m_count->setRange(0, kMaxDevices);
    m_countExisted = m_reg.valueExists(m_spec.section, m_spec.countName);
    // A stored -5 shows as 0 and a stored 5000 as 999. Because m_countInitial holds the clamped
    // number, leaving the count unchanged compares equal to it.
    m_countInitial = qBound(0, m_reg.readInteger(m_spec.section, m_spec.countName, 0), kMaxDevices);
    m_count->setValue(m_countInitial);
    top->addRow(m_spec.countLabel, m_count);
    layout->addLayout(top);

    m_table = new QTableWidget(0, int(m_spec.columns.size()));
    m_table->setObjectName(QStringLiteral("devices"));
    QStringList headers;
    for (const auto &c : m_spec.columns)
        headers << c.label;
    m_table->setHorizontalHeaderLabels(headers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);

    // The table is filled explicitly before the signal is connected, because setValue ran before
    // the connection existed.
    resizeList(m_countInitial);
    connect(m_count, &QSpinBox::valueChanged, this, &SettingsDialog::resizeList);
    return page;
}

void SettingsDialog::resizeList(int count)
{
    // Shrinking the count drops table rows but keeps their m_cells entries. Growing it again
    // reloads rows from old onward out of the registry, so edits made in removed rows are lost.
    const int old = m_table->rowCount();
    m_table->setRowCount(count);
    for (int row = old; row < count; ++row) {
        QList<Cell> cells;
        const QString suffix = QString::number(row);
        for (int col = 0; col < m_spec.columns.size(); ++col) {
            const ListColumn &c = m_spec.columns.at(col);
            // Each value's name is the column name plus the row index, so row 3 of a column named
            // "Folder" is read from "Folder3".
            const QString name = c.name + suffix;
            Cell cell;
            cell.existed = m_reg.valueExists(m_spec.section, name);
            // The column's default function is called for every new cell, whether or not the value
            // exists.
            cell.initial = m_reg.readString(m_spec.section, name, c.def ? c.def() : QString());
            m_table->setItem(row, col, new QTableWidgetItem(cell.initial));
            cells.append(cell);
        }
        if (row < m_cells.size())
            m_cells[row] = cells;
        else
            m_cells.append(cells);
    }
}

QString SettingsDialog::listValue(int row, int column) const
{
    const QTableWidgetItem *item = m_table->item(row, column);
    // A missing item reads as an empty text.
    return item ? item->text() : QString();
}

// Every widget kind is reduced to text so that the initial and current values compare the same
// way; a choice becomes its number, not its label.
QString SettingsDialog::current(const Bound &b)
{
    if (b.edit)
        return b.edit->text();
    if (b.check)
        return b.check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (b.combo)
        return QString::number(b.combo->currentData().toInt());
    return {};
}

void SettingsDialog::store()
{
    const QString &section = m_spec.section;
    for (const Bound &b : m_bound) {
        const QString value = current(b);
        // For example, a login that was absent, shown with its default and not edited is skipped,
        // so its key stays absent.
        if (!b.existed && value == b.initial)
            continue;
        // Check boxes and choices are written with their typed setters, and every text kind is
        // written as a string.
        if (b.check)
            m_reg.writeBool(section, b.spec.name, b.check->isChecked());
        else if (b.combo)
            m_reg.writeInteger(section, b.spec.name, b.combo->currentData().toInt());
        else
            m_reg.writeString(section, b.spec.name, value);
    }
    if (!m_count)
        return;
    const int count = m_count->value();
    // The count follows the same rule as the fields: it is written when it existed or when its
    // clamped initial value was changed.
    if (m_countExisted || count != m_countInitial)
        m_reg.writeInteger(section, m_spec.countName, count);
    // Only rows below the current count are written. Values for higher rows that already exist in
    // the section are left as they are.
    for (int row = 0; row < count; ++row) {
        for (int col = 0; col < m_spec.columns.size(); ++col) {
            // m_cells holds at least count rows, because resizeList appended an entry for every
            // row the table ever reached.
            const Cell &cell = m_cells.at(row).at(col);
            const QString value = listValue(row, col);
            if (!cell.existed && value == cell.initial)
                continue;
            m_reg.writeString(section, m_spec.columns.at(col).name + QString::number(row), value);
        }
    }
}

bool editSection(const SectionSpec &spec)
{
    SettingsDialog dialog(spec);
    // A rejected dialog writes nothing and reports false.
    if (!runDialog(dialog))
        return false;
    try {
        dialog.store();
    } catch (const std::exception &e) {
        // The error is shown under the section's title, and false tells the caller the values were
        // not all stored.
        seams::messageBox(nullptr, QStringLiteral("Настройки не сохранены: ") + errorText(e), spec.title,
                          mb::OK | mb::ICONERROR);
        return false;
    }
    return true;
}

} // namespace velmo
