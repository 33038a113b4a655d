#pragma once

#include <QString>

// The cashier workstation's files, keys and defaults, as the three programs
// and the maker's libraries find them in a workstation folder and in the
// workstation program's sections of the settings key.
namespace workstation {

// In the workstation folder.
inline const QString kDatabaseFile = QStringLiteral("velmo.mdb");
inline const QString kSettingsFile = QStringLiteral("velmo.ini");

// velmo.ini: section "Параметры". The workstation program's section of the
// settings key that holds "Модель" bears the same name.
inline const QString kParameters = QStringLiteral("Параметры");
inline const QString kPort = QStringLiteral("Port");
inline const QString kClearBeforeLoad = QStringLiteral("ОчисткаПередЗагрузкой");

// The command port when velmo.ini names none, and the panel's own default.
constexpr int kDefaultPort = 80080;
inline const QString kDefaultPortText = QString::number(kDefaultPort);

// The workstation program's sections of the settings key: the folder its
// import reads (the exchange server's work folder) and the fiscal device's
// model (set by the panel for the length of a library call).
inline const QString kArm = QStringLiteral("АРМ");
inline const QString kImportPath = QStringLiteral("ИмпортПуть");
inline const QString kModel = QStringLiteral("Модель");
inline const QString kNoModel = QStringLiteral("Аппарат не определён");

// Command files the workstation polls in its share.
inline const QString kStartFile = QStringLiteral("_start.nwr");
inline const QString kStopFile = QStringLiteral("_stop.nwr");
inline const QString kUpdateDbFile = QStringLiteral("_updatedb.nwr");
inline const QString kUpdateOptFile = QStringLiteral("_updateopt.nwr");
inline const QString kInfoFile = QStringLiteral("_info.nwr");
inline const QString kXReportFile = QStringLiteral("_xreport.nwr");
inline const QString kXReportByDepartmentsFile = QStringLiteral("_xreport1.nwr");
inline const QString kZReportFile = QStringLiteral("_zreport.nwr");

} // namespace workstation
