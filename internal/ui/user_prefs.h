// The user's preferences (Software\Brivel) and the start at log-on: the AutoStart preference and
// the Run entry that follows it.
#pragma once

#include <string>
#include <utility>

#include "common/error.h"
#include "ui/appearance.h"
#include "ui/peer_rows.h"

namespace brivel::ui {

// A yes/no preference under the preference key; fallback when it is absent or not an integer.
bool readUserFlag(const wchar_t* name, bool fallback);
// Stores a preference; silent on failure (the next start reads the default).
void writeUserFlag(const wchar_t* name, bool on);

// The peer table's order (SortColumn, SortDescending; the service's order unless chosen).
PeerSort peerSortPref();
void setPeerSortPref(PeerSort sort);

// "断线提醒": balloons about a lost connection (LostNotice, on unless turned off).
bool lostNoticePref();
void setLostNoticePref(bool on);

// "外观": the look the user chose (Appearance; following the system unless chosen).
AppearanceChoice appearancePref();
void setAppearancePref(AppearanceChoice choice);

// "\"<client path>\" --startup", or empty when the path is unknown.
std::string autostartCommand();
bool autostartPref();
void setAutostartPref(bool on);
// The Run entry's text and whether it exists.
std::pair<std::string, bool> runValue();
Result<void> writeRunValue();
void removeRunValue();
// Makes the Run entry follow the preference; failures go to client.log.
void applyAutostart();

// Where the two values live under HKEY_CURRENT_USER (tests point them at a scratch key).
struct AutostartKeys {
    std::wstring prefKey = L"Software\\Brivel";
    std::wstring runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
};
void SetAutostartKeys(AutostartKeys keys);

}  // namespace brivel::ui
