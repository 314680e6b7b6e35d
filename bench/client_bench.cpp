// Client figures under Wine:
//   client_bench start EXE [ARGS]   ms from start to the first painted window (the program's
//                                   message loop idle, a visible window of its own), then its
//                                   working set after 3 s idle: "start_ms N" "ws_kb N"
//   client_bench gui                 the real window in this process: GDI and USER objects after 10
//                                   and after 1,000 status updates with changing peer tables, and
//                                   its private bytes after 100 and 1,000 (Wine does not count the objects)
//   client_bench logpaint LINES      the log window's text view holding LINES lines: a page painted,
//                                   a page scrolled and painted, and a window painting a page with
//                                   DrawTextW: "view_us" "scroll_us" "drawtext_us"
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32_util.h"
#include "tk/text_view.h"
#include "ui/client_look.h"
#include "ui/user_prefs.h"
#include "ui/window.h"
#include "version.h"

namespace {

using brivel::win32::Narrow;

// Asks every top-level window of the process to close, and the client's tray menu for "退出".
void askToEnd(DWORD pid) {
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (owner == static_cast<DWORD>(lp)) {
                PostMessageW(h, WM_COMMAND, 0xB000 + 8, 0);  // "退出"
                PostMessageW(h, WM_CLOSE, 0, 0);
            }
            return TRUE;
        },
        static_cast<LPARAM>(pid));
}

struct Started {
    PROCESS_INFORMATION pi{};
    bool ok = false;
    ~Started() {
        if (!ok) return;
        // A program ended the way its user ends it leaves nothing behind that slows the next one.
        askToEnd(pi.dwProcessId);
        if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 10000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
};

std::wstring commandLine(int argc, wchar_t** argv, int from) {
    std::wstring cmd;
    for (int i = from; i < argc; ++i) {
        if (!cmd.empty()) cmd += L' ';
        cmd += L'"';
        cmd += argv[i];
        cmd += L'"';
    }
    return cmd;
}

bool visibleWindowOf(DWORD pid) {
    struct Find {
        DWORD pid;
        bool found;
    } f{pid, false};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto* f = reinterpret_cast<Find*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (owner == f->pid && IsWindowVisible(h)) {
                f->found = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

double nowMs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

bool launch(Started& s, int argc, wchar_t** argv, int from) {
    std::wstring cmd = commandLine(argc, argv, from);
    STARTUPINFOW si{sizeof(si)};
    s.ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &s.pi) != FALSE;
    return s.ok;
}

int start(int argc, wchar_t** argv) {
    Started s;
    const double t0 = nowMs();
    if (!launch(s, argc, argv, 2)) return 1;
    if (WaitForInputIdle(s.pi.hProcess, 60000) != 0) return 1;
    while (!visibleWindowOf(s.pi.dwProcessId)) {
        if (nowMs() - t0 > 60000) return 1;
        Sleep(1);
    }
    std::printf("start_ms %.1f\n", nowMs() - t0);
    Sleep(3000);
    PROCESS_MEMORY_COUNTERS pmc{sizeof(pmc)};
    if (GetProcessMemoryInfo(s.pi.hProcess, &pmc, sizeof pmc))
        std::printf("ws_kb %llu\n", static_cast<unsigned long long>(pmc.WorkingSetSize / 1024));
    return 0;
}

brivel::ipc::Status statusWith(int round) {
    brivel::ipc::Status st;
    st.State = "connected";
    st.Core.Running = true;
    st.Net.VIP = "10.126.0.118";
    auto peers = std::make_shared<brivel::ipc::PeerList>();
    const int n = 3 + round % 7;
    for (int i = 0; i < n; ++i) {
        brivel::ipc::Peer p;
        p.IP = "10.126.0." + std::to_string(2 + i);
        p.Hostname = "peer-" + std::to_string(i) + "-" + std::to_string(round % 13);
        p.LatencyMs = (round * 7 + i * 11) % 300;
        p.LossPct = (round + i) % 5;
        p.Tunnel = i % 2 ? "udp" : "quic";
        p.Direct = (round + i) % 3 != 0;
        p.NatType = "FullCone";
        peers->push_back(p);
    }
    st.Net.Peers = peers;
    return st;
}

// Wine does not count GDI and USER objects (GetGuiResources answers 0); a leak of them still
// shows as memory that keeps growing, since Wine keeps GDI objects in the process's own heap.
SIZE_T privateBytes() {
    PROCESS_MEMORY_COUNTERS pmc{sizeof(pmc)};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return 0;
    return pmc.PagefileUsage;  // the committed private memory
}

void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

int gui() {
    // The window must not leave a log-on entry for this program behind.
    brivel::ui::setAutostartPref(false);
    if (!brivel::tk::App::Get().init(brivel::ui::ClientLook())) return 1;
    // Lives until the process ends, as in the client.
    auto* w = new brivel::ui::Window(brivel::kVersion, /*startupOnly=*/false);
    if (!w->build()) return 1;
    w->mainWindow()->show();
    // What the window leaves for its first idle moment (adding the tray icon loads the shell's
    // library) is done before the first figures, which then count the updates alone.
    bool settled = false;
    brivel::tk::App::Get().whenIdle([&settled] { settled = true; });
    MSG m;
    while (!settled && GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    HWND main = w->mainWindow()->hwnd();
    DWORD gdi10 = 0, user10 = 0;
    SIZE_T private100 = 0;
    for (int round = 1; round <= 1000; ++round) {
        w->controller().showStatus(statusWith(round), std::nullopt);
        UpdateWindow(main);
        RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        pump();
        if (round == 10) {
            gdi10 = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
            user10 = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
        }
        // The heap grows once over the first few dozen updates (each row count and text drawn
        // for the first time), at a moment that varies from run to run; growth after that is what
        // a leak would show.
        if (round == 100) private100 = privateBytes();
    }
    std::printf("gdi10 %lu\ngdi1000 %lu\nuser10 %lu\nuser1000 %lu\nprivate100_kb %llu\nprivate1000_kb %llu\n", gdi10,
                GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), user10,
                GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS),
                static_cast<unsigned long long>(private100 / 1024),
                static_cast<unsigned long long>(privateBytes() / 1024));
    w->exitApp();
    ExitProcess(0);
}

// A log line as the core writes them, with Chinese text in it.
std::string logLine(int i) {
    return "2026-12-16 10:00:" + std::to_string(10 + i % 50) + " [stdout] 节点 10.126.0." + std::to_string(i % 250) +
           " 握手完成 · 延迟 " + std::to_string(i % 300) + " ms · 隧道 QUIC · 第 " + std::to_string(i) + " 行";
}

// The plain baseline: a window whose WM_PAINT draws a page of the lines with DrawTextW, straight
// onto the paint DC.
struct PlainPage {
    const std::vector<std::wstring>* lines = nullptr;
    HFONT font = nullptr;
    int first = 0;
};
PlainPage plainPage;

LRESULT CALLBACK plainPageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) return DefWindowProcW(h, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc{};
    GetClientRect(h, &rc);
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ old = SelectObject(dc, plainPage.font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const int count = static_cast<int>(plainPage.lines->size());
    for (int j = 0; j * tm.tmHeight < rc.bottom && plainPage.first + j < count; ++j) {
        RECT line{0, j * tm.tmHeight, rc.right, (j + 1) * tm.tmHeight};
        DrawTextW(dc, (*plainPage.lines)[static_cast<size_t>(plainPage.first + j)].c_str(), -1, &line,
                  DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    EndPaint(h, &ps);
    return 0;
}

// The log window's text view holding LINES lines, against the plain baseline of the same size, both
// painted a page at a time through the system (invalidate, WM_PAINT): microseconds per page painted,
// and per page scrolled and painted (the scroll bar's thumb moving included).
int logPaint(int lines) {
    if (!brivel::tk::App::Get().init(brivel::ui::ClientLook())) return 1;
    auto mw = brivel::tk::MainWindow::New("log paint");
    if (!mw) return 1;
    std::unique_ptr<brivel::tk::MainWindow> win = std::move(*mw);
    win->setLayout(brivel::tk::vboxLayout(brivel::tk::Margins{}, 0));
    win->setSize({820, 560});
    auto view = brivel::tk::TextView::New(win.get());
    if (!view) return 1;
    const brivel::tk::UiFont* mono = brivel::tk::loadFont("Consolas", 9, false);
    HFONT font = mono ? mono->at(96) : nullptr;
    (*view)->setFont(font);
    std::vector<std::string> text;
    for (int i = 0; i < lines; ++i) text.push_back(logLine(i));
    (*view)->setLines(text);
    win->show();
    win->relayout();
    pump();
    HWND h = (*view)->hwnd();
    constexpr int kPages = 200;
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    auto perPage = [&] { return (t1.QuadPart - t0.QuadPart) * 1e6 / f.QuadPart / kPages; };
    auto paintNow = [](HWND w) { RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); };
    auto pageScroll = [&](int i) { SendMessageW(h, WM_VSCROLL, (i / 20) % 2 == 0 ? SB_PAGEDOWN : SB_PAGEUP, 0); };

    SendMessageW(h, WM_VSCROLL, SB_TOP, 0);
    double paintUs = 0;
    for (int i = 0; i < kPages; ++i) {
        pageScroll(i);
        QueryPerformanceCounter(&t0);
        paintNow(h);
        QueryPerformanceCounter(&t1);
        paintUs += (t1.QuadPart - t0.QuadPart) * 1e6 / f.QuadPart;
    }
    paintUs /= kPages;
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < kPages; ++i) {
        pageScroll(i);
        paintNow(h);
    }
    QueryPerformanceCounter(&t1);
    const double scrollUs = perPage();

    // The same pages, drawn by the plain window in the view's place.
    RECT rc{};
    GetClientRect(h, &rc);
    const int perPageLines = std::max(1, (*view)->linesPerPage());
    ShowWindow(h, SW_HIDE);
    WNDCLASSW wc{};
    wc.lpfnWndProc = plainPageProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrivelBenchPlainPage";
    RegisterClassW(&wc);
    std::vector<std::wstring> wide;
    for (const auto& line : text) wide.push_back(brivel::win32::Widen(line));
    plainPage = {&wide, font, 0};
    HWND plain = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, rc.right, rc.bottom,
                                 win->hwnd(), nullptr, wc.hInstance, nullptr);
    if (!plain) return 1;
    pump();
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < kPages; ++i) {
        plainPage.first = (i * perPageLines) % std::max(1, lines - perPageLines);
        paintNow(plain);
    }
    QueryPerformanceCounter(&t1);
    const double drawUs = perPage();
    std::printf("view_us %.0f\nscroll_us %.0f\ndrawtext_us %.0f\n", paintUs, scrollUs, drawUs);
    ExitProcess(0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::string mode = argc > 1 ? Narrow(argv[1]) : "";
    if (mode == "start" && argc > 2) return start(argc, argv);
    if (mode == "gui") return gui();
    if (mode == "logpaint" && argc > 2) return logPaint(_wtoi(argv[2]));
    std::fprintf(stderr, "usage: client_bench start EXE [ARGS] | gui | logpaint LINES\n");
    return 2;
}
