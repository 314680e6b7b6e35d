// Reading a machine-wide key's values, and RegNotifyChangeKeyValue on it (or on its nearest parent
// while it is missing), with a stop event beside the change event.
#include "platform/registry.h"

#include <windows.h>

#include "common/strings.h"
#include "platform/access_win32.h"
#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::platform {
namespace {

using win32::Narrow;
using win32::UniqueHandle;
using win32::UniqueHKey;
using win32::Widen;

// A policy key holds a handful of short values; more than this is not one of ours.
constexpr DWORD kMaxValues = 256;
constexpr DWORD kMaxDataBytes = 64 * 1024;

// "a\b\c" -> "a\b"; empty at the top.
std::string parentKey(const std::string& key) {
    const size_t at = key.find_last_of('\\');
    return at == std::string::npos ? std::string() : key.substr(0, at);
}

}  // namespace

Result<KeyValues> ReadMachineKey(const std::string& subKey) {
    KeyValues out;
    UniqueHKey key;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(subKey).c_str(), 0, access::kPolicyKeyRead, key.put());
    if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) return out;
    if (opened != ERROR_SUCCESS) return Fail(Error("HKLM\\" + subKey + ": " + OsErrorText(opened), opened));
    out.present = true;
    DWORD count = 0, maxName = 0, maxData = 0;
    if (const LONG rc = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                         &maxName, &maxData, nullptr, nullptr);
        rc != ERROR_SUCCESS)
        return Fail(Error("HKLM\\" + subKey + ": " + OsErrorText(rc), rc));
    if (count > kMaxValues) count = kMaxValues;
    std::wstring name(maxName + 1, L'\0');
    std::vector<BYTE> data(std::min<DWORD>(maxData, kMaxDataBytes) + sizeof(wchar_t));
    for (DWORD i = 0; i < count; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD dataLen = static_cast<DWORD>(data.size() - sizeof(wchar_t));
        const LONG rc = RegEnumValueW(key.get(), i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        RegistryValue v;
        v.name = Narrow(std::wstring_view(name.data(), nameLen));
        if (rc == ERROR_MORE_DATA) {
            out.values.push_back(std::move(v));  // too long to be one of ours: kept as "other"
            continue;
        }
        if (rc != ERROR_SUCCESS) return Fail(Error("HKLM\\" + subKey + ": " + OsErrorText(rc), rc));
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            v.kind = RegistryValue::Kind::Text;
            std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()), dataLen / sizeof(wchar_t));
            // Stored with or without its terminator, and sometimes with more than one.
            while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
            v.text = Narrow(text);
        } else if (type == REG_DWORD && dataLen == sizeof(DWORD)) {
            v.kind = RegistryValue::Kind::Number;
            DWORD n = 0;
            memcpy(&n, data.data(), sizeof n);
            v.number = n;
        } else if (type == REG_QWORD && dataLen == sizeof(uint64_t)) {
            v.kind = RegistryValue::Kind::Number;
            memcpy(&v.number, data.data(), sizeof v.number);
        }
        out.values.push_back(std::move(v));
    }
    return out;
}

namespace {

class RegistryWatch final : public KeyWatch {
public:
    RegistryWatch(std::string subKey, UniqueHandle changed, UniqueHandle stopped)
        : subKey_(std::move(subKey)), changed_(std::move(changed)), stopped_(std::move(stopped)) {}

    Result<void> arm() override {
        // The handle that is watched stays open while it can: closing a key signals the events
        // armed on it, which would read as a change. A handle to the key itself is armed again
        // until the key is removed; one to a parent only until the key has been made.
        if (key_ && !watchingParent_) {
            const LONG again = notify(false);
            if (again == ERROR_SUCCESS) return {};
            if (again != ERROR_KEY_DELETED)
                return Fail(Error("watch HKLM\\" + subKey_ + ": " + OsErrorText(again), again));
            key_.reset();
        }
        UniqueHKey own;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(subKey_).c_str(), 0, access::kPolicyKeyWatch, own.put()) ==
            ERROR_SUCCESS) {
            key_ = std::move(own);
            watchingParent_ = false;
            const LONG rc = notify(false);
            if (rc != ERROR_SUCCESS) return Fail(Error("watch HKLM\\" + subKey_ + ": " + OsErrorText(rc), rc));
            return {};
        }
        if (!key_) {
            // The nearest parent that exists, watched with everything below it.
            for (std::string at = parentKey(subKey_); !at.empty(); at = parentKey(at)) {
                UniqueHKey parent;
                const LONG rc =
                    RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(at).c_str(), 0, access::kPolicyKeyWatch, parent.put());
                if (rc == ERROR_SUCCESS) {
                    key_ = std::move(parent);
                    break;
                }
                if (rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND)
                    return Fail(Error("watch HKLM\\" + at + ": " + OsErrorText(rc), rc));
            }
            if (!key_) return Fail(Error("watch HKLM\\" + subKey_ + ": no parent key", ERROR_FILE_NOT_FOUND));
            watchingParent_ = true;
        }
        const LONG rc = notify(true);
        if (rc != ERROR_SUCCESS) {
            key_.reset();
            return Fail(Error("watch HKLM\\" + subKey_ + ": " + OsErrorText(rc), rc));
        }
        return {};
    }

    Outcome wait(std::chrono::milliseconds limit) override {
        const HANDLE both[] = {stopped_.get(), changed_.get()};
        const DWORD ms = limit.count() >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(limit.count());
        switch (WaitForMultipleObjects(2, both, FALSE, ms)) {
            case WAIT_OBJECT_0: return Outcome::Stopped;
            case WAIT_OBJECT_0 + 1: return Outcome::Changed;
            case WAIT_TIMEOUT: return Outcome::Quiet;
            default: return Outcome::Stopped;  // the handles are gone: nothing more to wait for
        }
    }

    void stop() override { SetEvent(stopped_.get()); }

private:
    LONG notify(bool subtree) {
        return RegNotifyChangeKeyValue(key_.get(), subtree ? TRUE : FALSE,
                                       REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, changed_.get(), TRUE);
    }

    const std::string subKey_;
    UniqueHandle changed_;  // auto-reset: one wake per change
    UniqueHandle stopped_;  // manual reset: every wait after stop() ends at once
    UniqueHKey key_;
    bool watchingParent_ = false;
};

}  // namespace

Result<std::unique_ptr<KeyWatch>> WatchMachineKey(const std::string& subKey) {
    UniqueHandle changed(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle stopped(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!changed || !stopped) return Fail(LastOsError());
    return std::unique_ptr<KeyWatch>(std::make_unique<RegistryWatch>(subKey, std::move(changed), std::move(stopped)));
}

}  // namespace brivel::platform
