/*
 * Implements the typed section readers. Each getter names one stored value and its default, and
 * goes through Section's text, integer or flag, which read the key through RegIni at every call.
 * Per-device getters build the value name with indexed. PanelSettings is the only reader that
 * writes back to its section. StationProgramSettings calls RegIni directly for the workstation
 * program's two sections.
 */
#include "SettingsSections.h"

#include "Workstation.h"
#include "WorkstationFiles.h"

namespace settings {

QString indexed(const QString &name, int i)
{
    // Plain decimal with no padding: name "Склад" and i = 12 give "Склад12".
    return name + QString::number(i);
}

QString Section::text(const QString &name, const QString &def) const
{
    return m_reg.readString(m_section, name, def);
}

int Section::integer(const QString &name, int def) const
{
    return m_reg.readInteger(m_section, name, def);
}

bool Section::flag(const QString &name, bool def) const
{
    return m_reg.readBool(m_section, name, def);
}

QString Section::item(const QString &name, int i, const QString &def) const
{
    return text(indexed(name, i), def);
}

int Section::count() const
{
    // With no "KKMcount" stored the count is 0, so a loop over the devices runs zero times.
    return integer(kCount, 0);
}

QString ServerSection::infobase() const { return text(kInfobase, QString()); }
QString ServerSection::login() const { return text(kLogin, kDefaultLogin); }
QString ServerSection::password() const { return text(kPassword, QString()); }
QString ServerSection::dbPassword() const { return text(kDbPasswordValue, kDefaultDbPassword); }

// --- "Server" ---

OneCConfiguration ServerSettings::configuration() const
{
    // The stored number is cast as it stands: 1 becomes KaminCatering, while 7 gives a value that
    // equals none of the listed enumerators.
    return static_cast<OneCConfiguration>(integer(kOneC, 0));
}

// The default is the folder the caller passes, so an unset "Mesto" makes that folder the work
// folder.
QString ServerSettings::workFolder(const QString &programFolder) const { return text(kWorkFolder, programFolder); }
int ServerSettings::priority() const { return integer(kPriority, kDefaultPriority); }
bool ServerSettings::autoFile() const { return flag(kAutoFile, false); }
bool ServerSettings::log() const { return flag(kLog, kDefaultLog); }
bool ServerSettings::discount() const { return flag(kDiscount, kDefaultDiscount); }
QString ServerSettings::currency() const { return text(kCurrency, kDefaultCurrency); }

QString ServerSettings::registerCode(int i) const { return item(kRegister, i, kDefaultCode); }
// This reads the same value as registerCode but defaults to empty, so a caller can tell a missing
// value from a stored "00001".
QString ServerSettings::registerChoice(int i) const { return item(kRegister, i, QString()); }
QString ServerSettings::computer(int i) const { return item(kName, i, QString()); }
// Falls back to the workFolder argument, so an unset "Адрес2" yields that folder.
QString ServerSettings::folder(int i, const QString &workFolder) const { return item(kFolder, i, workFolder); }
QString ServerSettings::warehouse(int i) const { return item(kWarehouse, i, kDefaultCode); }
QString ServerSettings::firm(int i) const { return item(kFirm, i, kDefaultCode); }

// --- "Quentor" ---

TerminalBackEnd TerminalSettings::backEnd() const
{
    // Uses the value name "1С", like ServerSettings::configuration, but in section "Quentor". Here
    // 0 means OneC8 and 1 the station database, and the default 0 selects 1C 8.
    return static_cast<TerminalBackEnd>(integer(kOneC, 0));
}

bool TerminalSettings::log() const { return flag(kLog, kDefaultLog); }

QString TerminalSettings::terminal(int i) const { return item(kName, i, QString()); }
QString TerminalSettings::warehouse(int i) const { return item(kWarehouse, i, QString()); }
QString TerminalSettings::folder(int i) const { return item(kFolder, i, QString()); }
QString TerminalSettings::firm(int i) const { return item(kFirm, i, QString()); }
QString TerminalSettings::cashRegister(int i) const { return item(kRegister, i, QString()); }
QString TerminalSettings::user(int i) const { return item(kUser, i, QString()); }

// --- "Lumidar" ---

int PanelSettings::width() const { return integer(kWidth, 710); }
int PanelSettings::height() const { return integer(kHeight, 480); }
int PanelSettings::treeWidth() const { return integer(kTreeWidth, 178); }
bool PanelSettings::maximized() const { return integer(kWindowState, 0) != 0; }
QString PanelSettings::registerNumber() const { return text(kRegisterNumber, QString()); }
QString PanelSettings::workgroup() const { return text(kWorkgroup, QString()); }
// The default is the text form of workstation::kDefaultPort, so the port edit shows digits even
// when nothing is stored.
QString PanelSettings::port() const { return text(kPort, workstation::kDefaultPortText); }
bool PanelSettings::autoScan() const { return flag(kAutoScan, true); }
int PanelSettings::updateTime() const { return integer(kUpdateTime, 2); }
int PanelSettings::timeOut() const { return integer(kTimeOut, 10); }
int PanelSettings::loadData() const { return integer(kLoadData, 0); }
bool PanelSettings::fileMode() const { return flag(kSysFile, false); }
bool PanelSettings::autoFile() const { return flag(kAutoFile, false); }
bool PanelSettings::listEditable() const { return flag(kListEdit, true); }
QString PanelSettings::supportUrl(const QString &def) const { return text(kSupportUrl, def); }

// Writes go to this reader's own section. Nothing is cached, so the next read of the same name
// sees the new value.
void PanelSettings::writeText(const QString &name, const QString &value) { m_reg.writeString(m_section, name, value); }
void PanelSettings::writeNumber(const QString &name, int value) { m_reg.writeInteger(m_section, name, value); }
void PanelSettings::writeFlag(const QString &name, bool value) { m_reg.writeBool(m_section, name, value); }

// --- "АРМ" and "Параметры" ---

QString StationProgramSettings::importPath(const QString &def) const
{
    // Goes straight to section "АРМ" rather than to a Section subclass's own section.
    return m_reg.readString(workstation::kArm, workstation::kImportPath, def);
}

void StationProgramSettings::setImportPath(const QString &folder)
{
    m_reg.writeString(workstation::kArm, workstation::kImportPath, folder);
}

QString StationProgramSettings::model() const
{
    // With no "Модель" stored, the text of workstation::kNoModel comes back.
    return m_reg.readString(workstation::kParameters, workstation::kModel, workstation::kNoModel);
}

void StationProgramSettings::setModel(const QString &model)
{
    m_reg.writeString(workstation::kParameters, workstation::kModel, model);
}

} // namespace settings
