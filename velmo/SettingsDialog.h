#pragma once

#include "RegIni.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace velmo {

// One value of a settings section as the dialog edits it. Each widget's
// object name is the value's name, so a test finds it the way a person
// finds its label.
struct FieldSpec {
    enum Kind { Text, Password, Folder, Bool, Choice };
    QString name;
    QString label;
    Kind kind = Text;
    QString defText;                     // Text, Password, Folder
    int defNumber = 0;                   // Bool (0/1), Choice
    QList<QPair<int, QString>> choices;  // Choice
};

// A per-device list: values name + i for i below the count value.
struct ListColumn {
    QString name;
    QString label;
    std::function<QString()> def; // the default the programs read
};

struct SectionSpec {
    QString title;
    QString section;
    QString generalPage;
    QList<FieldSpec> fields;
    QString listPage;
    QString countName; // "KKMcount"
    QString countLabel;
    QList<ListColumn> columns;
};

// A modal dialog over one section of the settings key. An absent value shows
// as the default the programs read; OK stores every value that was there or
// that was changed, so an untouched absent value keeps its default meaning
// (the work folder as a register's folder, say).
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(const SectionSpec &spec, QWidget *parent = nullptr);

    // Writes the edited values; raises Error when the key cannot be written.
    void store();

    QTableWidget *table() const { return m_table; }

private:
    struct Bound {
        FieldSpec spec;
        bool existed = false;
        QString initial;
        QLineEdit *edit = nullptr;
        QCheckBox *check = nullptr;
        QComboBox *combo = nullptr;
    };

    QWidget *buildGeneralPage();
    QWidget *buildListPage();
    void resizeList(int count);
    QString listValue(int row, int column) const;
    static QString current(const Bound &b);

    SectionSpec m_spec;
    RegIni m_reg;
    QList<Bound> m_bound;
    QSpinBox *m_count = nullptr;
    bool m_countExisted = false;
    int m_countInitial = 0;
    QTableWidget *m_table = nullptr;
    struct Cell {
        bool existed = false;
        QString initial;
    };
    QList<QList<Cell>> m_cells; // per row, per column, as loaded
};

// Runs the dialog for the section; true when it was accepted and stored.
bool editSection(const SectionSpec &spec);

} // namespace velmo
