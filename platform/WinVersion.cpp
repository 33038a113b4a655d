/*
 * Emulates GetVersionExA from the running kernel: uname's release gives the version numbers, the
 * platform is always reported as NT, and the service-pack text carries the system name and
 * release. The record's declared size decides how much of it is written.
 */
#include "WinVersion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/utsname.h>

bool GetVersionExA(OSVERSIONINFOEXA *info)
{
    if (!info)
        return false;
    const std::uint32_t size = info->dwOSVersionInfoSize;
    // Any other size is refused, so no field is written past the record the caller allocated.
    if (size != 148 && size != 156)
        return false;
    utsname name {};
    if (::uname(&name) != 0)
        return false;
    unsigned major = 0, minor = 0, build = 0;
    // A release of "6.1.12-foo" gives 6, 1 and 12; any part sscanf cannot read stays 0.
    std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    // The system's name and release, cut to the field with room for its end.
    const std::string csd = std::string(name.sysname) + ' ' + name.release;
    std::memcpy(info->szCSDVersion, csd.data(), std::min(csd.size(), sizeof info->szCSDVersion - 1));
    if (size == 156) {
        info->wServicePackMajor = 0;
        info->wServicePackMinor = 0;
        info->wSuiteMask = 0;
        info->wProductType = 1; // a workstation
        info->wReserved = 0;
    }
    return true;
}
