#pragma once

#include <cstdint>

// The maker's two libraries, bound at load time: a program that lacks one of
// them does not start. Texts are zero-terminated Windows-1251.

// Six words, zero-filled by the caller; after ReadBuildLabel word 0 points to
// the version text and word 5 to the badge text. Words 1 to 4 are not read.
// (The words are pointer-sized here so that they can hold a pointer.)
struct BuildLabelRecord {
    std::uintptr_t words[6];
};

// Exchange modes of RunStationExchange.
enum ExchangeMode : std::int32_t {
    ExchangeSalesUnload = 0,
    ExchangeGoodsLoad = 1,
    ExchangeEventLog = 3,
};

extern "C" {

// velmo
void ReadBuildLabel(BuildLabelRecord *record, const char *programPath, const char *product, const char *key);
bool ShowServerSettings();
void ShowPanelAbout();
void EditStationSettings(const char *folder);
void ShowTerminalSettings();

// Halverdin. Both calls return true when they did their work; the text of
// what they did, or why they did nothing, is then LastExchangeResult's.
bool LoadStationGoods(const char *path);
bool RunStationExchange(const char *folder, std::int32_t mode);
// The outcome of the last of the two calls on this thread: a zero-terminated
// Windows-1251 text, valid until the next call.
const char *LastExchangeResult();
}
