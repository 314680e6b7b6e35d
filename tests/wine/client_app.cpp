// Client automation for end-to-end tests.
#include "wine/client_app.h"

#include <oleacc.h>

#include "common/path_clean.h"
#include "platform/win32_util.h"
#include "support/wait.h"
#include "tk/notify_icon.h"
#include "tk/widgets.h"

namespace brivel::testing {

using win32::Narrow;
using win32::Widen;

// Starts the client as a child process and works it from outside through window messages and
// accessibility calls. A lookup polls the top-level windows for one owned by the child's pid, then
// searches its descendants for a control id; an id with no window of its own is read through the
// main window's accessible object instead. Input that may open a message box is posted, so the
// test stays free to find and answer it. The exit code is stored once, by the timed wait or by the
// kill, and later calls reuse it. The service and registry helpers clear leftovers that would
// change how a run starts.
void RemoveServiceRegistration() {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm) return;
    if (SC_HANDLE old = OpenServiceW(scm, L"BrivelSvc", SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS st{};
        ControlService(old, SERVICE_CONTROL_STOP, &st);
        DeleteService(old);
        CloseServiceHandle(old);
    }
    CloseServiceHandle(scm);
}

ServiceKey::ServiceKey(const std::string& exe) {
    // CreateServiceW fails while the name is still registered, so a leftover goes first.
    RemoveServiceRegistration();
    scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // Quoted, because the service manager would otherwise split a path at its spaces: C:\Program
    // Files\a.exe would first be tried as C:\Program.
    const std::wstring bin = L"\"" + Widen(exe) + L"\"";
    svc_ = CreateServiceW(scm_, L"BrivelSvc", L"Brivel 组网服务", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, bin.c_str(), nullptr, nullptr, nullptr, nullptr,
                          nullptr);
}

ServiceKey::~ServiceKey() {
    if (svc_) {
        // Deletion only marks the service; it disappears once the last open handle to it is
        // closed.
        DeleteService(svc_);
        CloseServiceHandle(svc_);
    }
    if (scm_) CloseServiceHandle(scm_);
}

void ClearClientRegistry() {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brivel");
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_SET_VALUE,
                      &run) == ERROR_SUCCESS) {
        // The Run key is shared with other programs, so only this one value is removed, not the
        // key.
        RegDeleteValueW(run, L"BrivelClient");
        RegCloseKey(run);
    }
}

// Keeps a reference to inst, which must outlive this object: log() still reads its folder later.
// Throws when the launch fails.
ClientApp::ClientApp(const Installation& inst, std::vector<std::string> args, ClientStart how) : inst_(inst) {
    exe_ = JoinPath({inst.installDir, "BrivelClient.exe"});
    CopyFileW(Widen(JoinPath({BinDir(), "BrivelClient.exe"})).c_str(), Widen(exe_).c_str(), FALSE);
    platform::LaunchSpec plan;
    plan.exe = exe_;
    plan.args = std::move(args);
    plan.env = inst.env();
    plan.env.insert(plan.env.end(), how.env.begin(), how.env.end());  // later entries win
    plan.cwd = std::move(how.cwd);
    auto child = platform::SystemLauncher().launch(plan);
    if (!child) throw std::runtime_error("cannot start the client: " + child.error().error.message);
    child_ = std::move(*child);
}

ClientApp::~ClientApp() {
    // A test that stops at a failed assertion leaves no client running; after a normal exit this
    // does nothing.
    kill();
}

namespace {

struct Search {
    DWORD pid;
    const wchar_t* cls;
    HWND found;
    const wchar_t* title = nullptr;  // when set, the window's title too
};

BOOL CALLBACK findTopLevel(HWND h, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    wchar_t title[128] = {};
    if (s->title) GetWindowTextW(h, title, 128);
    if (pid == s->pid && wcscmp(cls, s->cls) == 0 && (!s->title || wcscmp(title, s->title) == 0)) {
        s->found = h;
        // FALSE ends the enumeration, so the first match wins.
        return FALSE;
    }
    return TRUE;
}

struct ById {
    int id;
    HWND found;
};

BOOL CALLBACK findChild(HWND h, LPARAM lp) {
    auto* s = reinterpret_cast<ById*>(lp);
    if (GetDlgCtrlID(h) == s->id) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND ClientApp::mainWindow(std::chrono::seconds limit) {
    // The main window, not the log window (a window of the same class).
    Search s{pid(), L"BrivelMain", nullptr, L"Brivel Client"};
    // The result can be ignored: on a timeout found is still null, and that is what the caller
    // gets.
    Eventually(
        [&] {
            EnumWindows(findTopLevel, reinterpret_cast<LPARAM>(&s));
            return s.found != nullptr;
        },
        limit);
    return s.found;
}

// Searched anew on each call, so no handle is kept between steps. Null means that no window has
// this id, which text() and accessibleName() take as a painted part.
HWND ClientApp::widget(int id) {
    HWND main = mainWindow();
    ById s{id, nullptr};
    // Visits nested descendants too, unlike GetDlgItem, which sees direct children only.
    if (main) EnumChildWindows(main, findChild, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

namespace {

// A window's client object as a screen reader gets it, from this process; null when there is none.
// The caller is in COM and releases it.
IAccessible* clientObject(HWND h) {
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(h, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&acc))))
        return nullptr;
    return acc;
}

std::string nameOf(IAccessible* acc, long child) {
    VARIANT id{};
    id.vt = VT_I4;
    id.lVal = child;
    BSTR name = nullptr;
    if (FAILED(acc->get_accName(id, &name))) return "<no name>";
    // A call can succeed without a name, leaving null; that becomes an empty string, distinct from
    // the "<no name>" of a failed call.
    std::string out = name ? Narrow(std::wstring(name, SysStringLen(name))) : std::string();
    SysFreeString(name);
    return out;
}

// Declare it ahead of the interface pointer's use: COM must stay up on this thread until after
// Release.
struct ComForCall {
    ComForCall() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComForCall() { CoUninitialize(); }
};

}  // namespace

std::string ClientApp::text(int id) {
    HWND h = widget(id);
    if (!h) return paintedText(id);
    wchar_t buf[8192] = {};
    DWORD_PTR got = 0;
    // GetWindowTextW cannot read a control in another process, but WM_GETTEXT is carried across by
    // the system. got counts characters without the terminator, so at most 8191 come back; a hung
    // window yields an empty string.
    SendMessageTimeoutW(h, WM_GETTEXT, 8192, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 10000, &got);
    return Narrow(std::wstring(buf, got));
}

std::string ClientApp::accessibleName(int id) {
    HWND h = widget(id);
    if (!h) return paintedText(id);
    const ComForCall com;
    IAccessible* acc = clientObject(h);
    if (!acc) return "<no object>";
    std::string out = nameOf(acc, CHILDID_SELF);
    acc->Release();
    return out;
}

std::string ClientApp::paintedText(int id) {
    // A painted part has no window: the main window's object answers for it, by the child id its
    // control id gives it.
    HWND main = mainWindow();
    if (!main) return "<missing>";
    const ComForCall com;
    IAccessible* acc = clientObject(main);
    if (!acc) return "<no object>";
    std::string out = nameOf(acc, tk::kBoxItemIdBase + id);
    acc->Release();
    return out;
}

std::vector<std::string> ClientApp::paintedParts() {
    const ComForCall com;
    IAccessible* acc = clientObject(mainWindow());
    if (!acc) return {"<no object>"};
    std::vector<std::string> out;
    long count = 0;
    if (SUCCEEDED(acc->get_accChildCount(&count)) && count > 0) {
        std::vector<VARIANT> kids(static_cast<size_t>(count));
        long got = 0;
        if (SUCCEEDED(AccessibleChildren(acc, 0, count, kids.data(), &got))) {
            // Fewer children than asked for still counts as success (S_FALSE), so the loop runs to
            // got, not count.
            for (long i = 0; i < got; ++i) {
                VARIANT& kid = kids[static_cast<size_t>(i)];
                // Plain child ids are painted parts; children with an object of their own arrive
                // as VT_DISPATCH and are skipped, but VariantClear must still release them.
                if (kid.vt == VT_I4) out.push_back(nameOf(acc, kid.lVal));
                VariantClear(&kid);
            }
        }
    }
    acc->Release();
    return out;
}

LRESULT ClientApp::state(int id) {
    DWORD_PTR r = 0;
    // r stays 0 if the message fails or times out, so each state bit then reads as clear.
    SendMessageTimeoutW(widget(id), tk::WidgetStateMessage(), 0, 0, SMTO_ABORTIFHUNG, 10000, &r);
    return static_cast<LRESULT>(r);
}

void ClientApp::setText(int id, const std::string& text) {
    // Sent, not posted: the temporary string must live until the client has taken the text.
    SendMessageW(widget(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

void ClientApp::click(int id) {
    HWND h = widget(id);
    // Posted, since a handler that opens a modal box would hold a sent message until the box
    // closes.
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

void ClientApp::trayCommand(int index) {
    PostMessageW(mainWindow(), WM_COMMAND, tk::NotifyIcon::kCommandBase + index, 0);
}

HWND ClientApp::dialog(std::chrono::seconds limit) {
    Search s{pid(), L"#32770", nullptr};
    Eventually(
        [&] {
            // Cleared each round, so a box seen earlier but gone since is not returned.
            s.found = nullptr;
            EnumWindows(findTopLevel, reinterpret_cast<LPARAM>(&s));
            return s.found != nullptr && IsWindowVisible(s.found);
        },
        limit);
    return s.found;
}

std::string ClientApp::dialogText(HWND box) {
    wchar_t buf[2048] = {};
    GetDlgItemTextW(box, 0xFFFF, buf, 2048);
    return Narrow(buf);
}

void ClientApp::answer(HWND box, int id) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

bool ClientApp::waitText(int id, const std::function<bool(const std::string&)>& pred, std::chrono::seconds limit) {
    return Eventually([&] { return pred(text(id)); }, limit);
}

uint32_t ClientApp::waitExit(std::chrono::seconds limit) {
    if (exited_) return code_;
    // Polls with a zero wait, so limit governs the waiting; the child is asked for its code only
    // after the process is seen gone.
    const bool gone = Eventually(
        [&] {
            HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid());
            if (!h) return true;
            const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
            CloseHandle(h);
            return ended;
        },
        limit);
    if (!gone) {
        kill();
        // kill() has already stored the code, so a second waitExit() returns that one instead of
        // this marker.
        return 0xFFFFFFFE;  // did not end by itself
    }
    auto code = child_->wait();
    exited_ = true;
    code_ = code ? *code : 0xFFFFFFFF;
    return code_;
}

void ClientApp::kill() {
    if (exited_ || !child_) return;
    IgnoreError(child_->terminate(1), "ended already: the wait tells");
    auto code = child_->wait();
    exited_ = true;
    code_ = code ? *code : 0xFFFFFFFF;
}

std::string ClientApp::log() {
    return Slurp(JoinPath({inst_.installDir, "client.log"}));
}

}  // namespace brivel::testing
