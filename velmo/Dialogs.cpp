/*
 * Provides the C entry points that open the library's windows. Each of the two settings sections
 * is described as SectionSpec data and handed to editSection. The about box reads its version back
 * through ReadBuildLabel, and the station dialog edits an ini file inside a given folder. The
 * text, flag, choice and column helpers build field and column specs with their defaults, and
 * okCancel wires a button box to accept and reject. Every window goes through runDialog, so a test
 * handler can answer it. Values are written only after acceptance, and a failing write is shown in
 * an error message box instead of propagating.
 */
#include "MakerLibraries.h"
#include "SettingsDialog.h"
#include "VelmoLibrary.h"

#include "CodePage.h"
#include "Error.h"
#include "KeptFiles.h"
#include "IniFile.h"
#include "MessageBox.h"
#include "RegIni.h"
#include "Seams.h"
#include "SettingsSections.h"
#include "Workstation.h"
#include "WorkstationFiles.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using velmo::FieldSpec;
using velmo::ListColumn;
using velmo::SectionSpec;
using settings::OneCConfiguration;
using settings::ServerSettings;
using settings::TerminalBackEnd;
using settings::TerminalSettings;

namespace {

// Only defText carries the default here; defNumber stays 0. Callers pass Password or Folder as
// kind to change the editor the dialog builds.
FieldSpec text(const QString &name, const QString &label, const QString &def = {},
               FieldSpec::Kind kind = FieldSpec::Text)
{
    FieldSpec f;
    f.name = name;
    f.label = label;
    f.kind = kind;
    f.defText = def;
    return f;
}

// The bool default is kept as 1 or 0 in defNumber, which the dialog turns back into a check state
// by comparing it with 0.
FieldSpec flag(const QString &name, const QString &label, bool def)
{
    FieldSpec f;
    f.name = name;
    f.label = label;
    f.kind = FieldSpec::Bool;
    f.defNumber = def ? 1 : 0;
    return f;
}

// Each choice pairs the number that is stored with the label shown. A stored number that none of
// the pairs names gets an extra entry when the dialog is built.
FieldSpec choice(const QString &name, const QString &label, int def, QList<QPair<int, QString>> choices)
{
    FieldSpec f;
    f.name = name;
    f.label = label;
    f.kind = FieldSpec::Choice;
    f.defNumber = def;
    f.choices = std::move(choices);
    return f;
}

ListColumn column(const QString &name, const QString &label, const QString &def)
{
    // The default is captured by value, so the lambda returns the same text every time the list
    // grows and asks for it.
    return {name, label, [def] { return def; }};
}

// The folder of the program file, as the exchange server's work folder
// defaults to it.
QString programFolder()
{
    // The slash is appended so that the default work folder ends with a separator, the form the
    // folder browser also produces.
    return files::keptFolder() + QLatin1Char('/');
}

// The fields fill the general page. The columns describe one row per register, whose values are
// stored as the column name plus the row index, so row 2 of the register column is read from
// kRegister followed by "2".
SectionSpec serverSection()
{
    SectionSpec s;
    s.title = QStringLiteral("Velmo Server 1C: настройки");
    s.section = ServerSettings::kSection;
    s.generalPage = QStringLiteral("Сервер");
    s.fields = {
        choice(settings::kOneC, QStringLiteral("Конфигурация 1С"), 0,
               {{int(OneCConfiguration::TradeWarehouse), QStringLiteral("Торговля+Склад (1С 7.7)")},
                {int(OneCConfiguration::KaminCatering), QStringLiteral("1С-Камин: Общепит (1С 7.7)")},
                {int(OneCConfiguration::RarusCatering), QStringLiteral("1С-Рарус: Общепит (1С 7.7)")},
                {int(OneCConfiguration::AnalitPharmacy), QStringLiteral("1С-Аналит: Аптека (1С 7.7)")},
                {int(OneCConfiguration::TradeManagement8), QStringLiteral("Управление торговлей (1С 8)")}}),
        text(settings::kInfobase, QStringLiteral("Информационная база 1С"), {}, FieldSpec::Folder),
        text(settings::kLogin, QStringLiteral("Пользователь 1С"), settings::kDefaultLogin),
        text(settings::kPassword, QStringLiteral("Пароль 1С"), {}, FieldSpec::Password),
        text(ServerSettings::kWorkFolder, QStringLiteral("Рабочая папка"), programFolder(), FieldSpec::Folder),
        choice(ServerSettings::kPriority, QStringLiteral("Выгрузка продаж"), ServerSettings::kDefaultPriority,
               {{0, QStringLiteral("каждые 32 секунды")},
                {1, QStringLiteral("каждые 16 секунд")},
                {2, QStringLiteral("каждые 4 секунды")},
                {3, QStringLiteral("не выгружать по таймеру")}}),
        flag(ServerSettings::kAutoFile, QStringLiteral("Загружать в кассы файлы *.1c сразу"), false),
        flag(ServerSettings::kDiscount, QStringLiteral("Переносить скидки в документы 1С 7.7"), ServerSettings::kDefaultDiscount),
        text(ServerSettings::kCurrency, QStringLiteral("Код валюты"), ServerSettings::kDefaultCurrency),
        flag(settings::kLog, QStringLiteral("Вести журнал dravenso.log"), ServerSettings::kDefaultLog),
        text(kDbPasswordValue, QStringLiteral("Пароль базы кассы"), kDefaultDbPassword, FieldSpec::Password),
    };
    s.listPage = QStringLiteral("Кассы");
    s.countName = settings::kCount;
    s.countLabel = QStringLiteral("Количество касс");
    // The folder column's default is computed afresh whenever a row is created, from the work
    // folder currently stored in the registry settings with programFolder() as its fallback
    // argument. Editing the work folder field in the same open dialog therefore does not change
    // the folders shown for new rows.
    s.columns = {
        column(ServerSettings::kRegister, QStringLiteral("Касса"), ServerSettings::kDefaultCode),
        column(settings::kName, QStringLiteral("Компьютер"), QString()),
        // A register's folder defaults to the work folder.
        {ServerSettings::kFolder, QStringLiteral("Папка"), [] { return ServerSettings(RegIni()).workFolder(programFolder()); }},
        column(settings::kWarehouse, QStringLiteral("Склад"), ServerSettings::kDefaultCode),
        column(settings::kFirm, QStringLiteral("Фирма"), ServerSettings::kDefaultCode),
    };
    return s;
}

// Has the same shape as the server section, but every list column defaults to an empty text.
SectionSpec terminalSection()
{
    SectionSpec s;
    s.title = QStringLiteral("Velmo Server Terminal: настройки");
    s.section = TerminalSettings::kSection;
    s.generalPage = QStringLiteral("Сервер");
    s.fields = {
        choice(settings::kOneC, QStringLiteral("Источник данных"), 0,
               {{int(TerminalBackEnd::OneC8), QStringLiteral("1С:Предприятие 8")},
                {int(TerminalBackEnd::StationDatabase), QStringLiteral("база данных кассы Velmo")}}),
        text(settings::kInfobase, QStringLiteral("Информационная база 1С"), {}, FieldSpec::Folder),
        text(settings::kLogin, QStringLiteral("Пользователь 1С"), settings::kDefaultLogin),
        text(settings::kPassword, QStringLiteral("Пароль 1С"), {}, FieldSpec::Password),
        flag(settings::kLog, QStringLiteral("Сохранять журнал"), TerminalSettings::kDefaultLog),
        text(kDbPasswordValue, QStringLiteral("Пароль базы кассы"), kDefaultDbPassword, FieldSpec::Password),
    };
    s.listPage = QStringLiteral("Терминалы");
    s.countName = settings::kCount;
    s.countLabel = QStringLiteral("Количество терминалов");
    s.columns = {
        column(settings::kName, QStringLiteral("Терминал"), QString()),
        column(settings::kWarehouse, QStringLiteral("Склад"), QString()),
        column(TerminalSettings::kFolder, QStringLiteral("Папка кассы"), QString()),
        column(settings::kFirm, QStringLiteral("Фирма"), QString()),
        column(TerminalSettings::kRegister, QStringLiteral("ККМ"), QString()),
        column(TerminalSettings::kUser, QStringLiteral("Пользователь"), QString()),
    };
    return s;
}

// With withCancel false the box shows a single OK button. The object names "ok" and "cancel" let a
// test handler find the buttons, and parenting to the dialog frees the box with it.
QDialogButtonBox *okCancel(QDialog &dialog, bool withCancel)
{
    auto *buttons = new QDialogButtonBox(withCancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                                    : QDialogButtonBox::Ok,
                                         &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    if (withCancel) {
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// Returns true only when the dialog was accepted and its values were stored without an error.
extern "C" bool ShowServerSettings()
{
    return velmo::editSection(serverSection());
}

// The accepted-and-stored result is dropped because this entry point returns nothing.
extern "C" void ShowTerminalSettings()
{
    velmo::editSection(terminalSection());
}

extern "C" void ShowPanelAbout()
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("AboutDialog"));
    dialog.setWindowTitle(QStringLiteral("О программе"));
    // Zero-initialising the record leaves every word that ReadBuildLabel does not set at 0. The
    // path, product and key arguments are ignored by ReadBuildLabel.
    BuildLabelRecord record {};
    ReadBuildLabel(&record, nullptr, "Velmo Lumidar", "Velmo\\Lumidar");
    // Word 0 holds either the code-page bytes of the version or 0. A 0 is shown as an empty
    // version text rather than being decoded.
    const char *version = reinterpret_cast<const char *>(record.words[0]);
    // The layout is installed on the dialog, so the parentless labels and button box become the
    // dialog's children as they are added.
    auto *layout = new QVBoxLayout(&dialog);
    auto *title = new QLabel(QStringLiteral("<b>Velmo Lumidar</b>"));
    auto *info = new QLabel(QStringLiteral("Панель администрирования касс Velmo Кассир\nверсия ")
                            + (version ? cp1251::decode(version) : QString()));
    info->setObjectName(QStringLiteral("version"));
    layout->addWidget(title);
    layout->addWidget(info);
    layout->addWidget(okCancel(dialog, false));
    velmo::runDialog(dialog);
}

extern "C" void EditStationSettings(const char *folder)
{
    // A null folder means an empty share. The share is joined to kSettingsFile without inserting a
    // separator, so the folder must end with one.
    const QString share = folder ? cp1251::decode(folder) : QString();
    using namespace workstation;
    IniFile ini(share + kSettingsFile);
    // A value counts as present when its raw text is non-empty. These flags later decide whether
    // an unchanged value is written back.
    const bool portExisted = !ini.readString(kParameters, kPort, QString()).isEmpty();
    const int port = ini.readInteger(kParameters, kPort, kDefaultPort);
    const bool clearExisted = !ini.readString(kParameters, kClearBeforeLoad, QString()).isEmpty();
    const bool clear = ini.readBool(kParameters, kClearBeforeLoad, false);

    QDialog dialog;
    dialog.setObjectName(QStringLiteral("StationDialog"));
    dialog.setWindowTitle(QStringLiteral("Настройки кассы ") + share);
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    auto *model = new QLabel(settings::StationProgramSettings().model());
    model->setObjectName(kModel);
    form->addRow(QStringLiteral("Аппарат"), model);
    auto *portBox = new QSpinBox;
    portBox->setObjectName(kPort);
    // Any non-negative int is accepted as a port.
    portBox->setRange(0, std::numeric_limits<int>::max());
    portBox->setValue(port);
    form->addRow(QStringLiteral("Порт команд"), portBox);
    auto *clearBox = new QCheckBox;
    clearBox->setObjectName(kClearBeforeLoad);
    clearBox->setChecked(clear);
    form->addRow(QStringLiteral("Очищать справочник перед загрузкой"), clearBox);
    layout->addLayout(form);
    layout->addWidget(okCancel(dialog, true));
    // When the dialog is rejected, nothing is written and the ini file stays as it was.
    if (!velmo::runDialog(dialog))
        return;
    try {
        // A value is written when it was present or was changed. For example, an absent port left
        // at kDefaultPort is not added to the file, so the file keeps relying on the default.
        if (portExisted || portBox->value() != port)
            ini.writeInteger(kParameters, kPort, portBox->value());
        if (clearExisted || clearBox->isChecked() != clear)
            ini.writeBool(kParameters, kClearBeforeLoad, clearBox->isChecked());
    } catch (const std::exception &e) {
        // The failure is reported under the dialog's own title and is not rethrown, so the C
        // caller never sees an exception.
        seams::messageBox(nullptr, QStringLiteral("Настройки кассы не сохранены: ") + errorText(e),
                          dialog.windowTitle(), mb::OK | mb::ICONERROR);
    }
}
