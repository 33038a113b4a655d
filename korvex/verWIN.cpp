/*
 * Names the running Windows version from its version record, and picks the tray icon suffix from
 * that name. The record is filled through a VersionQuery, so a caller can supply its own query in
 * place of GetVersionExA. Only the names in the switch come out; any other record gives the empty
 * text, which TrayIconSuffix treats as an "XP" system.
 */
#include "verWIN.h"

#include <cstring>

QString WindowsVersionName(const OSVERSIONINFOEXA &info)
{
    const std::uint32_t major = info.dwMajorVersion;
    const std::uint32_t minor = info.dwMinorVersion;
    const std::uint32_t build = info.dwBuildNumber;
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        return QStringLiteral("Win32s");
    case VER_PLATFORM_WIN32_WINDOWS:
        // On the 9x platform, major 4 build 950 is "95" and 4.10 build 1998 is "98"; any other
        // build of 4.x gives the empty text unless its minor is 90.
        if (major == 4 && build == 950)
            return QStringLiteral("95");
        if (major == 4 && minor == 10 && build == 1998)
            return QStringLiteral("98");
        if (minor == 90)
            return QStringLiteral("Me");
        break;
    case VER_PLATFORM_WIN32_NT:
        if (major == 3)
            return QStringLiteral("NT 3.51");
        if (major == 4)
            return QStringLiteral("NT 4.0");
        if (major == 5 && minor == 0)
            return QStringLiteral("2000");
        if (major == 5 && minor == 1)
            return QStringLiteral("XP");
        break;
    default:
        break;
    }
    return {};
}

QString WindowsVersionName(const VersionQuery &query)
{
    OSVERSIONINFOEXA info;
    std::memset(&info, 0, sizeof info);
    // The record is zeroed before each attempt, so a failed query cannot leave part of its fields
    // set for the next one.
    info.dwOSVersionInfoSize = 156;
    if (!query(&info)) {
        std::memset(&info, 0, sizeof info);
        info.dwOSVersionInfoSize = 148;
        if (!query(&info)) {
            std::memset(&info, 0, sizeof info);
        }
    }
    return WindowsVersionName(info);
}

QString WindowsVersionName()
{
    return WindowsVersionName(VersionQuery(&GetVersionExA));
}

QString TrayIconSuffix(const QString &versionName)
{
    static const QStringList plain = {QStringLiteral("95"), QStringLiteral("98"), QStringLiteral("2000"),
                                      QStringLiteral("NT 3.51"), QStringLiteral("NT 4.0")};
    // The match is exact: "XP", the empty text or any other name gets the "XP" icons.
    return plain.contains(versionName) ? QString() : QStringLiteral("XP");
}
