#pragma once

#include "RegIni.h"

#include <QString>

// One typed reader per section of the settings key. Each read goes to the
// key afresh: the servers take a value where they use it, so a change that
// a settings dialog made counts at the next read; nothing is kept here.
// Value names stand as stored. "1С" ends in a Cyrillic letter, "1Cdb"
// begins with a Latin one. The two servers' sections share value names
// with different meanings and defaults; each reader holds its own.
namespace settings {

// Names the server sections share.
inline const QString kOneC = QStringLiteral("1С");
inline const QString kInfobase = QStringLiteral("1Cdb");
inline const QString kLogin = QStringLiteral("login");
inline const QString kPassword = QStringLiteral("pas");
inline const QString kLog = QStringLiteral("log");
inline const QString kCount = QStringLiteral("KKMcount");
inline const QString kName = QStringLiteral("Имя");
inline const QString kWarehouse = QStringLiteral("Склад");
inline const QString kFirm = QStringLiteral("Фирма");
inline const QString kDefaultLogin = QStringLiteral("velmo");

// A per-device value: the name and the device's index in plain decimal.
QString indexed(const QString &name, int i);

// Reads of one section, afresh each time. A reader keeps the key's name
// only, so it is as cheap to make as the settings object it copies.
class Section {
public:
    Section(const RegIni &reg, const QString &section) : m_reg(reg), m_section(section) {}

    QString text(const QString &name, const QString &def) const;
    int integer(const QString &name, int def) const;
    bool flag(const QString &name, bool def) const;
    QString item(const QString &name, int i, const QString &def) const; // name + i

    // "KKMcount": the devices are 0 to count() - 1.
    int count() const;

protected:
    RegIni m_reg;
    QString m_section;
};

// What the two servers' sections hold alike: the 1C connection ("1Cdb",
// "login", "pas") and the workstation database's password.
class ServerSection : public Section {
public:
    QString infobase() const;
    QString login() const;
    QString password() const;
    QString dbPassword() const;

protected:
    using Section::Section;
};

// The exchange server's "1С": the 1C configuration it works with. Any other
// number stored stays what it is and matches none of these.
enum class OneCConfiguration {
    TradeWarehouse = 0,   // Торговля+Склад (1C 7.7)
    KaminCatering = 1,    // 1С-Камин: Общепит (1C 7.7)
    RarusCatering = 2,    // 1С-Рарус: Общепит (1C 7.7): neither sales upload nor goods export
    AnalitPharmacy = 3,   // 1С-Аналит: Аптека (1C 7.7)
    TradeManagement8 = 4, // Управление торговлей (1C 8)
};

// Section "Server": the exchange server's settings, one register per index.
class ServerSettings : public ServerSection {
public:
    static inline const QString kSection = QStringLiteral("Server");
    static inline const QString kWorkFolder = QStringLiteral("Mesto");
    static inline const QString kPriority = QStringLiteral("Приоритет");
    static inline const QString kAutoFile = QStringLiteral("АвтоФайл");
    static inline const QString kDiscount = QStringLiteral("Скидка");
    static inline const QString kCurrency = QStringLiteral("Валюта");
    static inline const QString kRegister = QStringLiteral("Касса");
    static inline const QString kFolder = QStringLiteral("Адрес");
    static inline const QString kDefaultCode = QStringLiteral("00001"); // "Касса", "Склад", "Фирма" + i
    static inline const QString kDefaultCurrency = QStringLiteral("810");
    static constexpr int kDefaultPriority = 1;
    static constexpr bool kDefaultLog = false;
    static constexpr bool kDefaultDiscount = true;

    explicit ServerSettings(const RegIni &reg) : ServerSection(reg, kSection) {}

    OneCConfiguration configuration() const;
    QString workFolder(const QString &programFolder) const; // default: the program's folder
    int priority() const;
    bool autoFile() const;
    bool log() const;
    bool discount() const;
    QString currency() const;

    QString registerCode(int i) const; // "Касса" + i, default "00001"
    // "Касса" + i for the choice of sale lines only: a missing value selects
    // every register's lines, as "00001" does.
    QString registerChoice(int i) const;
    QString computer(int i) const;                              // "Имя" + i
    QString folder(int i, const QString &workFolder) const;     // "Адрес" + i as stored
    QString warehouse(int i) const;                             // "Склад" + i, default "00001"
    QString firm(int i) const;                                  // "Фирма" + i, default "00001"
};

// The terminal server's "1С": where it answers terminals from.
enum class TerminalBackEnd {
    OneC8 = 0,
    StationDatabase = 1, // the terminal's workstation database
};

// Section "Quentor": the terminal server's settings, one terminal per index.
class TerminalSettings : public ServerSection {
public:
    static inline const QString kSection = QStringLiteral("Quentor");
    static inline const QString kFolder = QStringLiteral("Папка");
    static inline const QString kRegister = QStringLiteral("ККМ");
    static inline const QString kUser = QStringLiteral("User");
    static constexpr bool kDefaultLog = true;

    explicit TerminalSettings(const RegIni &reg) : ServerSection(reg, kSection) {}

    TerminalBackEnd backEnd() const;
    bool log() const;

    // Every per-terminal value defaults to empty.
    QString terminal(int i) const;     // "Имя" + i
    QString warehouse(int i) const;    // "Склад" + i
    QString folder(int i) const;       // "Папка" + i
    QString firm(int i) const;         // "Фирма" + i
    QString cashRegister(int i) const; // "ККМ" + i
    QString user(int i) const;         // "User" + i
};

// Section "Lumidar": the panel's settings, read into its controls at start
// and written back from them at close.
class PanelSettings : public Section {
public:
    static inline const QString kSection = QStringLiteral("Lumidar");
    static inline const QString kWidth = QStringLiteral("Width");
    static inline const QString kHeight = QStringLiteral("Height");
    static inline const QString kTreeWidth = QStringLiteral("TreeWidth");
    static inline const QString kWindowState = QStringLiteral("windowState");
    static inline const QString kRegisterNumber = QStringLiteral("nKKM");
    static inline const QString kWorkgroup = QStringLiteral("Workgroup");
    static inline const QString kPort = QStringLiteral("Port");
    static inline const QString kAutoScan = QStringLiteral("АвтоПоискКомп");
    static inline const QString kUpdateTime = QStringLiteral("UpdateTime");
    static inline const QString kTimeOut = QStringLiteral("TimeOut");
    static inline const QString kLoadData = QStringLiteral("LoadData");
    static inline const QString kSysFile = QStringLiteral("SysFile");
    static inline const QString kAutoFile = QStringLiteral("AvtoFile");
    static inline const QString kListEdit = QStringLiteral("ListKompEdit");
    static inline const QString kSupportUrl = QStringLiteral("SupportUrl");

    explicit PanelSettings(const RegIni &reg) : Section(reg, kSection) {}

    int width() const;
    int height() const;
    int treeWidth() const;
    bool maximized() const; // "windowState" not 0
    QString registerNumber() const;
    QString workgroup() const;
    QString port() const; // as the edit shows it, default "80080"
    bool autoScan() const;
    int updateTime() const;
    int timeOut() const;
    int loadData() const;
    bool fileMode() const; // "SysFile": command files instead of UDP
    bool autoFile() const;
    bool listEditable() const;
    QString supportUrl(const QString &def) const;

    void writeText(const QString &name, const QString &value);
    void writeNumber(const QString &name, int value);
    void writeFlag(const QString &name, bool value);
};

// The workstation program's own sections of the settings key ("АРМ" and
// "Параметры"), as far as the programs read and set them.
class StationProgramSettings {
public:
    explicit StationProgramSettings(const RegIni &reg = RegIni()) : m_reg(reg) {}

    QString importPath(const QString &def) const; // "АРМ" "ИмпортПуть"
    void setImportPath(const QString &folder);
    QString model() const; // "Параметры" "Модель", default "Аппарат не определён"
    void setModel(const QString &model);

private:
    RegIni m_reg;
};

} // namespace settings
