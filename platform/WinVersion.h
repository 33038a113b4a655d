#pragma once

#include <cstdint>

// GetVersionExA and its record. Here it fills the record for the running
// system (the kernel's version, NT platform); tests give their own records.
struct OSVERSIONINFOEXA {
    std::uint32_t dwOSVersionInfoSize; // 148 plain, 156 extended
    std::uint32_t dwMajorVersion;
    std::uint32_t dwMinorVersion;
    std::uint32_t dwBuildNumber;
    std::uint32_t dwPlatformId;
    char szCSDVersion[128];
    std::uint16_t wServicePackMajor;
    std::uint16_t wServicePackMinor;
    std::uint16_t wSuiteMask;
    std::uint8_t wProductType;
    std::uint8_t wReserved;
};

constexpr std::uint32_t VER_PLATFORM_WIN32s = 0;
constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;

bool GetVersionExA(OSVERSIONINFOEXA *info);
