// The MSI package's custom actions. The package does nothing to the system itself beyond copying
// files: the service is registered, configured and removed by the service program's own steps
// (--install, --preset, --uninstall), run from the installed folder as LocalSystem, their output
// copied into the MSI log, and a failing step fails the installation (which then rolls back).
//
//   SchedulePreset  immediate: checks CONTROLLER, PORT, NETWORK, SECRET, VIP and PROTOCOL as the
//                   service program does and writes them to a file only SYSTEM and Administrators
//                   can read, for ApplyPreset (nothing when none is given); only for an
//                   installation run by SYSTEM or an elevated administrator
//   ApplyPreset     deferred: runs "BrivelSvc.exe --preset FILE", which takes (reads and removes)
//                   it and restarts a running service (a repair with properties)
//   DropPreset      rollback: removes the file when the installation ends before ApplyPreset (by
//                   the step's rules: through the judged handle, and only a preset)
//   InstallService  deferred (and rollback of an uninstall): "BrivelSvc.exe --install"
//   UninstallService deferred (and rollback of an install): ends the client where it runs from the
//                   folder (its files are about to go), "BrivelSvc.exe --uninstall", then the
//                   client's logs beside it
//   ForgetLogonStart immediate, on removal: the client's start at log-on of the user removing it
//
// Deferred actions get the service program's path (and the preset file's) as CustomActionData.
#include <windows.h>
#include <bcrypt.h>
#include <msi.h>
#include <msiquery.h>

#include <tlhelp32.h>

#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/strings.h"
#include "platform/access_win32.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/win32_util.h"
#include "svc/config.h"
#include "svc/preset.h"

namespace {

using brivel::win32::Narrow;
using brivel::win32::Widen;

constexpr const char* kPresetProperties[][2] = {
    {"CONTROLLER", "controller"}, {"PORT", "port"}, {"NETWORK", "network"},
    {"SECRET", "secret"},         {"VIP", "vip"},   {"PROTOCOL", "protocol"}};

class MsiRecord {
public:
    explicit MsiRecord(UINT fields) : h_(MsiCreateRecord(fields)) {}
    MsiRecord(const MsiRecord&) = delete;
    MsiRecord& operator=(const MsiRecord&) = delete;
    ~MsiRecord() {
        if (h_) MsiCloseHandle(h_);
    }
    MSIHANDLE get() const { return h_; }

private:
    MSIHANDLE h_;
};

std::wstring property(MSIHANDLE install, const wchar_t* name) {
    wchar_t none[1] = L"";
    DWORD size = 0;
    if (MsiGetPropertyW(install, name, none, &size) != ERROR_MORE_DATA) return {};
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
    value.resize(size);
    return value;
}

// A formatted string ("[#FileKey]" and the like) in the installer's current state.
std::string formatted(MSIHANDLE install, const char* text) {
    MsiRecord rec(1);
    MsiRecordSetStringW(rec.get(), 0, Widen(text).c_str());
    wchar_t none[1] = L"";
    DWORD size = 0;
    if (MsiFormatRecordW(install, rec.get(), none, &size) != ERROR_MORE_DATA) return {};
    std::wstring out(size + 1, L'\0');
    size = static_cast<DWORD>(out.size());
    if (MsiFormatRecordW(install, rec.get(), out.data(), &size) != ERROR_SUCCESS) return {};
    out.resize(size);
    return Narrow(out);
}

// A line in the MSI log; an error also goes to the installer's UI (a message box unless quiet).
void report(MSIHANDLE install, const std::string& line, bool error = false) {
    MsiRecord rec(1);
    // The text goes in a field of its own: brackets in it are not read as properties.
    MsiRecordSetStringW(rec.get(), 0, L"Brivel: [1]");
    MsiRecordSetStringW(rec.get(), 1, Widen(line).c_str());
    const auto kind = error ? INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR) : INSTALLMESSAGE_INFO;
    MsiProcessMessage(install, kind, rec.get());
}

std::string readAll(brivel::platform::ReadStream* stream) {
    std::string out;
    if (!stream) return out;
    char buf[4096];
    while (true) {
        auto got = stream->read(buf, sizeof buf);
        if (!got || *got == 0) break;
        out.append(buf, *got);
    }
    return out;
}

// Runs the service program with the arguments; its output goes to the log line by line. The
// program's own message when it fails.
brivel::Result<void> runServiceStep(MSIHANDLE install, const std::string& svcExe, std::vector<std::string> args) {
    const std::string what = "BrivelSvc.exe " + args.front();
    brivel::platform::LaunchSpec plan;
    plan.exe = svcExe;
    plan.args = std::move(args);
    plan.out = brivel::platform::Stdio::Pipe;
    plan.err = brivel::platform::Stdio::Pipe;
    auto child = brivel::platform::SystemLauncher().launch(plan);
    if (!child) return brivel::Fail(brivel::Wrap("启动 " + what + " 失败", child.error().error));
    // Both streams at once: a step that fills one pipe while we wait on the other would never end.
    std::string err;
    std::thread errReader([&] { err = readAll((*child)->stderrStream()); });
    std::string out = readAll((*child)->stdoutStream());
    errReader.join();
    out += err;
    auto code = (*child)->wait();
    std::string message;
    for (std::string line : brivel::Split(out, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        report(install, what + ": " + line);
        message += (message.empty() ? "" : " ") + line;
    }
    if (!code) return brivel::Fail(brivel::Wrap(what, code.error()));
    if (*code != 0) {
        return brivel::Fail(what + " 失败(" + brivel::platform::ExitStatusText(*code) + ")" +
                            (message.empty() ? "" : ": " + message));
    }
    return {};
}

UINT fail(MSIHANDLE install, const brivel::Error& e) {
    report(install, e.message, /*error=*/true);
    return ERROR_INSTALL_FAILURE;
}

// A JSON string literal of UTF-8 text.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20) {
            char esc[8];
            wsprintfA(esc, "\\u%04x", b);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// A name no one can have made beforehand in a folder others may write to.
brivel::Result<std::string> randomName() {
    unsigned char bytes[16] = {};
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return brivel::Fail("没有随机数可用");
    std::string hex;
    for (const unsigned char b : bytes) {
        const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return "brivel-preset-" + hex + ".json";
}

// Whether the installation runs as SYSTEM or an elevated administrator (immediate actions run as
// the user who started it). Anyone else could otherwise reconfigure the machine through a repair,
// which a standard user may start for a per-machine package.
bool byAdministrator() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    brivel::win32::UniqueSid admins;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  admins.put()))
        return false;
    BOOL member = FALSE;
    return CheckTokenMembership(nullptr, admins.get(), &member) && member;
}

// Removes a file in the programs' folder (SYSTEM and Administrators only) through a handle to the
// entry itself: a link is removed, never what it points to.
void removeEntry(const std::wstring& path) {
    const brivel::win32::UniqueHFile entry(CreateFileW(
        path.c_str(), brivel::platform::access::kEntryRemove, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

// A path in its long form, as one started through an 8.3 name would not show it.
std::wstring longPath(const std::wstring& path) {
    wchar_t buf[MAX_PATH * 2] = L"";
    const DWORD n = GetLongPathNameW(path.c_str(), buf, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(buf, n) : path;
}

// Ends every BrivelClient.exe started from the given folder, as the setup program does before it
// replaces or removes the files (the client holds its own executable open).
void endClients(MSIHANDLE install, const std::string& dir) {
    const brivel::win32::UniqueHFile snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return;
    const std::wstring want = longPath(Widen(dir) + L"BrivelClient.exe");
    PROCESSENTRY32W pe{sizeof pe};
    for (BOOL more = Process32FirstW(snap.get(), &pe); more; more = Process32NextW(snap.get(), &pe)) {
        if (lstrcmpiW(pe.szExeFile, L"BrivelClient.exe") != 0) continue;
        const brivel::win32::UniqueHandle p(OpenProcess(brivel::platform::access::kEndClient, FALSE, pe.th32ProcessID));
        if (!p) continue;
        wchar_t image[MAX_PATH * 2] = L"";
        DWORD size = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(p.get(), 0, image, &size) &&
            lstrcmpiW(longPath(image).c_str(), want.c_str()) == 0 && TerminateProcess(p.get(), 0)) {
            WaitForSingleObject(p.get(), 5000);
            report(install, "已结束运行中的 BrivelClient.exe(进程 " + std::to_string(pe.th32ProcessID) + ")");
        }
    }
}

std::string folderOf(const std::string& path) {
    return path.substr(0, path.find_last_of('\\') + 1);
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall SchedulePreset(MSIHANDLE install) {
    try {
        std::string preset;
        for (const auto& [name, key] : kPresetProperties) {
            const std::wstring value = property(install, Widen(name).c_str());
            if (value.empty()) continue;
            preset += (preset.empty() ? "{" : ",") + jsonString(key) + ":" + jsonString(Narrow(value));
        }
        if (preset.empty()) {  // no properties given: the stored settings stay
            MsiSetPropertyW(install, L"ApplyPreset", L"");
            return ERROR_SUCCESS;
        }
        if (!byAdministrator()) {
            return fail(install, brivel::Error("只有管理员(以管理员身份运行的 msiexec)或部署工具(SYSTEM)安装时才能"
                                               "给定 CONTROLLER、PORT、NETWORK、SECRET、VIP、PROTOCOL"));
        }
        // Checked here first, with the service program's own rules against the stored settings:
        // a configuration it would refuse fails the installation before anything is changed (an
        // upgrade then leaves the installed version as it is). --preset checks again when it saves.
        preset += "}";
        if (auto checked = brivel::svc::ConfigFromPreset(preset, brivel::svc::LoadConfig().config); !checked)
            return fail(install, brivel::Wrap("配置无效", checked.error()));
        // The settings go to the deferred step in a file only SYSTEM and Administrators can read,
        // never through a property: the installer writes properties into its log, and an installer
        // that ignores MsiHiddenProperties (or a verbose log of an older one) would show the secret.
        // The temporary folder is SYSTEM's or the administrator's own.
        wchar_t temp[MAX_PATH + 1] = L"";
        const DWORD len = GetTempPathW(MAX_PATH + 1, temp);
        if (len == 0 || len > MAX_PATH) return fail(install, brivel::Error("找不到临时目录"));
        auto name = randomName();
        if (!name) return fail(install, name.error());
        const std::string file = Narrow(temp) + *name;
        if (auto w = brivel::platform::WriteNewFile(file, preset, brivel::platform::Protection::HandedOver); !w) {
            return fail(install, brivel::Wrap("写预置配置文件失败", w.error()));
        }
        MsiSetPropertyW(install, L"SECRET", L"");  // read; nothing after this needs it
        MsiSetPropertyW(install, L"ApplyPreset", Widen(formatted(install, "[#BrivelSvc.exe]") + "\n" + file).c_str());
        MsiSetPropertyW(install, L"DropPreset", Widen(file).c_str());
        report(install, "安装后按给定属性写入配置");
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_INSTALL_FAILURE;
    }
}

extern "C" __declspec(dllexport) UINT __stdcall ApplyPreset(MSIHANDLE install) {
    try {
        const std::string data = Narrow(property(install, L"CustomActionData"));
        const size_t eol = data.find('\n');
        if (eol == std::string::npos) return ERROR_SUCCESS;  // no properties given
        const std::string svcExe = data.substr(0, eol), file = data.substr(eol + 1);
        auto ran = runServiceStep(install, svcExe, {"--preset", file});
        brivel::svc::DiscardPresetFile(file);  // the step takes it; this covers a step that never got to it
        return ran ? ERROR_SUCCESS : fail(install, ran.error());
    } catch (...) {
        return ERROR_INSTALL_FAILURE;
    }
}

// Rollback: an installation that ends before ApplyPreset ran leaves no preset file behind.
extern "C" __declspec(dllexport) UINT __stdcall DropPreset(MSIHANDLE install) {
    const std::string file = Narrow(property(install, L"CustomActionData"));
    if (!file.empty()) brivel::svc::DiscardPresetFile(file);
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall InstallService(MSIHANDLE install) {
    try {
        const std::string svcExe = Narrow(property(install, L"CustomActionData"));
        if (svcExe.empty()) return ERROR_SUCCESS;  // not scheduled by this package's sequence
        auto ran = runServiceStep(install, svcExe, {"--install"});
        return ran ? ERROR_SUCCESS : fail(install, ran.error());
    } catch (...) {
        return ERROR_INSTALL_FAILURE;
    }
}

extern "C" __declspec(dllexport) UINT __stdcall UninstallService(MSIHANDLE install) {
    try {
        const std::string svcExe = Narrow(property(install, L"CustomActionData"));
        if (svcExe.empty()) return ERROR_SUCCESS;  // not scheduled by this package's sequence
        endClients(install, folderOf(svcExe));
        auto ran = runServiceStep(install, svcExe, {"--uninstall"});
        if (!ran) return fail(install, ran.error());
        // What an elevated window may have written beside itself, so that the folder can go too.
        for (const char* name : {"client.log", "client-crash.log"}) removeEntry(Widen(folderOf(svcExe) + name));
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_INSTALL_FAILURE;
    }
}

extern "C" __declspec(dllexport) UINT __stdcall ForgetLogonStart(MSIHANDLE) {
    // Runs as the user who removes the package: that user's value, as the client set it.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"BrivelClient");
    return ERROR_SUCCESS;
}
