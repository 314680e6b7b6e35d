// The user's preferences and the log-on start in the user's registry.
#include <windows.h>

#include "platform/access_win32.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/autostart.h"
#include "ui/client_log.h"

namespace brivel::ui {
namespace {

using win32::Narrow;
using win32::UniqueHKey;
using win32::Widen;

// Built on first use, so it exists whenever a function below asks for it; SetAutostartKeys fills
// in the paths they open.
AutostartKeys& keys() {
    static AutostartKeys k;
    return k;
}

constexpr const wchar_t* kValueName = L"BrivelClient";

}  // namespace

void SetAutostartKeys(AutostartKeys k) {
    keys() = std::move(k);
}

// The quotes keep a path with spaces in one piece: C:\My Apps\a.exe becomes "C:\My Apps\a.exe"
// --startup. An unknown path gives an empty string, which writeRunValue turns into an error.
std::string autostartCommand() {
    auto exe = platform::ExecutablePath();
    if (!exe || exe->empty()) return {};
    return "\"" + *exe + "\" --startup";
}

// A missing key, a failed read or a value that is not a 4-byte DWORD or 8-byte QWORD gives the
// fallback, so an entry of the wrong type acts like one never set.
bool readUserFlag(const wchar_t* name, bool fallback) {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keys().prefKey.c_str(), 0, platform::access::kUserKeyRead, key.put()) !=
        ERROR_SUCCESS)
        return fallback;
    DWORD type = 0;
    // Eight bytes hold the larger of the two accepted types; longer data makes the query fail and
    // so ends in the fallback.
    BYTE data[8] = {};
    DWORD size = sizeof data;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, data, &size) != ERROR_SUCCESS) return fallback;
    uint64_t value = 0;
    if (type == REG_DWORD && size == 4) {
        value = *reinterpret_cast<DWORD*>(data);
    } else if (type == REG_QWORD && size == 8) {
        value = *reinterpret_cast<uint64_t*>(data);
    } else {
        return fallback;  // not an integer
    }
    return value != 0;
}

// Creates the key when it is missing. A failure is not reported: the next read then gives the old
// value or the fallback.
void writeUserFlag(const wchar_t* name, bool on) {
    UniqueHKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keys().prefKey.c_str(), 0, nullptr, 0, platform::access::kUserKeyWrite,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;
    const DWORD v = on ? 1 : 0;
    RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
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

std::pair<std::string, bool> runValue() {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keys().runKey.c_str(), 0, platform::access::kUserKeyRead, key.put()) !=
        ERROR_SUCCESS)
        return {"", false};
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), kValueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {"", false};
    // The extra character leaves room for a terminator the stored string may lack: 10 bytes give 5
    // + 1 characters.
    std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), kValueName, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) !=
        ERROR_SUCCESS)
        return {"", false};
    // Cuts at the first zero, so a stored terminator does not spoil the comparison in
    // writeRunValue.
    buf.resize(wcsnlen(buf.c_str(), buf.size()));
    return {Narrow(buf), true};
}

Result<void> writeRunValue() {
    const std::string command = autostartCommand();
    if (command.empty()) return Fail("file does not exist");
    // An unchanged command counts as success without a write; a moved executable yields a
    // different command, which replaces the old one.
    if (auto [current, exists] = runValue(); exists && current == command) return {};
    UniqueHKey key;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, keys().runKey.c_str(), 0, nullptr, 0, platform::access::kUserKeyWrite,
                              nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS) return Fail(platform::OsError(static_cast<uint32_t>(rc)));
    const std::wstring w = Widen(command);
    // The size is in bytes and includes the terminating zero: 30 characters are stored as 62
    // bytes.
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
    // A value that is already gone is the wanted result, so it is not logged.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        writeDiag("autostart: 删除 Run 键失败: " + platform::OsErrorText(static_cast<uint32_t>(rc)));
    }
}

// Brings the Run value in line with the preference, which counts as on until the user stores a
// choice. Failures reach the log, not the caller.
void applyAutostart() {
    if (autostartPref()) {
        if (auto r = writeRunValue(); !r) writeDiag("autostart: 写 Run 键失败: " + r.error().message);
    } else if (runValue().second) {
        removeRunValue();
    }
}

}  // namespace brivel::ui
