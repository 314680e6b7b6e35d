// The user's preferences and the log-on start in the user's registry.
#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/access_win32.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/client_log.h"
#include "ui/user_prefs.h"

namespace brivel::ui {
namespace {

using win32::Narrow;
using win32::UniqueHKey;
using win32::Widen;

// Every registry access below asks for its path through this one object, so replaced paths take
// effect from the next call on.
AutostartKeys& keys() {
    static AutostartKeys k;
    return k;
}

constexpr const wchar_t* kValueName = L"BrivelClient";

}  // namespace

void SetAutostartKeys(AutostartKeys k) {
    keys() = std::move(k);
}

// The quotes keep a path with spaces, such as C:\My Apps\a.exe, together as one argument when the
// entry is run.
std::string autostartCommand() {
    auto exe = platform::ExecutablePath();
    if (!exe || exe->empty()) return {};
    return "\"" + *exe + "\" --startup";
}

// A missing key, a missing value, a failed read and a value of another type all give nullopt, so
// callers need just one fallback.
std::optional<uint64_t> readUserNumber(const wchar_t* name) {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keys().prefKey.c_str(), 0, platform::access::kUserKeyRead, key.put()) !=
        ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    // Eight bytes hold the largest accepted type; a longer value makes the query fail and so
    // counts as absent.
    BYTE data[8] = {};
    DWORD size = sizeof data;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, data, &size) != ERROR_SUCCESS) return std::nullopt;
    // Type and size must both fit before the bytes are read as a number, since the registry lets a
    // value carry a length that doesn't match its type.
    if (type == REG_DWORD && size == 4) return *reinterpret_cast<DWORD*>(data);
    if (type == REG_QWORD && size == 8) return *reinterpret_cast<uint64_t*>(data);
    return std::nullopt;  // not an integer
}

void writeUserNumber(const wchar_t* name, uint32_t value) {
    UniqueHKey key;
    // Creating opens the key if it is already there, so the first preference ever written needs no
    // separate setup.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keys().prefKey.c_str(), 0, nullptr, 0, platform::access::kUserKeyWrite,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;
    const DWORD v = value;
    RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

bool readUserFlag(const wchar_t* name, bool fallback) {
    const auto value = readUserNumber(name);
    // Any nonzero number counts as yes, not just the 1 that writeUserFlag stores.
    return value ? *value != 0 : fallback;
}

void writeUserFlag(const wchar_t* name, bool on) {
    writeUserNumber(name, on ? 1 : 0);
}

bool autostartPref() {
    return readUserFlag(L"AutoStart", true);
}

void setAutostartPref(bool on) {
    writeUserFlag(L"AutoStart", on);
}

bool lostNoticePref() {
    return readUserFlag(L"LostNotice", true);
}

void setLostNoticePref(bool on) {
    writeUserFlag(L"LostNotice", on);
}

PeerSort peerSortPref() {
    // SortColumn holds the column plus one (0: the service's order), so an absent value means none.
    const auto column = readUserNumber(L"SortColumn").value_or(0);
    PeerSort sort;
    // A stored 3 becomes column index 2. The range is checked in 64 bits before narrowing, so a
    // huge number cannot wrap into a valid column; one outside the range leaves the sort's default
    // column.
    if (column >= 1 && column <= static_cast<uint64_t>(kPeerColumns)) sort.column = static_cast<int>(column) - 1;
    // The direction means something only with a chosen column, so a stored flag is ignored without
    // one.
    sort.descending = sort.column >= 0 && readUserFlag(L"SortDescending", false);
    return sort;
}

void setPeerSortPref(PeerSort sort) {
    // The reverse of the shift in peerSortPref(): index 2 is stored as 3, and a negative column as
    // 0.
    writeUserNumber(L"SortColumn", sort.column >= 0 ? static_cast<uint32_t>(sort.column + 1) : 0);
    writeUserFlag(L"SortDescending", sort.descending);
}

AppearanceChoice appearancePref() {
    const auto stored = readUserNumber(L"Appearance");
    return AppearanceChoiceFromStored(
        stored && *stored <= UINT32_MAX ? std::optional<uint32_t>(static_cast<uint32_t>(*stored)) : std::nullopt);
}

void setAppearancePref(AppearanceChoice choice) {
    writeUserNumber(L"Appearance", static_cast<uint32_t>(choice));
}

std::pair<std::string, bool> runValue() {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keys().runKey.c_str(), 0, platform::access::kUserKeyRead, key.put()) !=
        ERROR_SUCCESS)
        return {"", false};
    DWORD type = 0, size = 0;
    // The first query passes no buffer and learns only the type and the size in bytes; an entry
    // that isn't a string is reported as absent.
    if (RegQueryValueExW(key.get(), kValueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {"", false};
    // Registry strings may lack their terminator, so there is room for one more character: 10
    // bytes give 5 + 1 = 6 characters.
    std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), kValueName, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) !=
        ERROR_SUCCESS)
        return {"", false};
    // Cuts the text at its first null; otherwise the trailing nulls would stay in the string and
    // the comparison in writeRunValue() would never match.
    buf.resize(wcsnlen(buf.c_str(), buf.size()));
    return {Narrow(buf), true};
}

Result<void> writeRunValue() {
    const std::string command = autostartCommand();
    if (command.empty()) return Fail("file does not exist");
    // An entry that already holds this exact command is left untouched; if the program has moved,
    // the text differs and is written anew.
    if (auto [current, exists] = runValue(); exists && current == command) return {};
    UniqueHKey key;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, keys().runKey.c_str(), 0, nullptr, 0, platform::access::kUserKeyWrite,
                              nullptr, key.put(), nullptr);
    // Registry functions return their error code directly, so it is taken from rc and not from the
    // thread's last error.
    if (rc != ERROR_SUCCESS) return Fail(platform::OsError(static_cast<uint32_t>(rc)));
    const std::wstring w = Widen(command);
    rc = RegSetValueExW(key.get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                        static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) return Fail(platform::OsError(static_cast<uint32_t>(rc)));
    return {};
}

void removeRunValue() {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keys().runKey.c_str(), 0, platform::access::kUserKeyWrite, key.put()) !=
        ERROR_SUCCESS)
        return;
    const LONG rc = RegDeleteValueW(key.get(), kValueName);
    // An entry that is already gone is the wanted result, so it is not logged.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        writeDiag("autostart: 删除 Run 键失败: " + platform::OsErrorText(static_cast<uint32_t>(rc)));
    }
}

// With the preference on, which is also the default when none is stored, the entry is created or
// brought up to date; with it off, removal is tried only when runValue() finds an entry.
void applyAutostart() {
    if (autostartPref()) {
        if (auto r = writeRunValue(); !r) writeDiag("autostart: 写 Run 键失败: " + r.error().message);
    } else if (runValue().second) {
        removeRunValue();
    }
}

}  // namespace brivel::ui
