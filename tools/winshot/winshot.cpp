// Saves a picture of one of the client's windows as the window paints it (the demo's screenshots).
//   brivel-winshot WINDOW-TITLE OUT.bmp          the window's client area
//   brivel-winshot --menu WINDOW-TITLE OUT.bmp   the same with the popup menu it has open, where it is
// The window paints itself in its own process and hands the pixels over (ui/print_request.h), so
// nothing else on the screen (Wine's tray strip, a balloon, another program's window) shows in it.
// Exit code 1 when there is no such window (or, with --menu, no open menu of its), or it did not answer.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tk/print_request.h"

namespace {

using brivel::tk::kPrintReplyTag;
using brivel::tk::PrintChunk;

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;  // top row first, 0x00RRGGBB
    int rowsTaken = 0;
};

Picture incoming;

LRESULT CALLBACK sinkProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_COPYDATA) return DefWindowProcW(h, msg, wp, lp);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!data || data->dwData != kPrintReplyTag || data->cbData < sizeof(PrintChunk)) return FALSE;
    PrintChunk head{};
    std::memcpy(&head, data->lpData, sizeof head);
    const bool sane = head.width > 0 && head.height > 0 && head.width <= 16384 && head.height <= 16384 &&
                      head.firstRow >= 0 && head.rows > 0 && head.firstRow + head.rows <= head.height &&
                      data->cbData == sizeof head + static_cast<size_t>(head.rows) * head.width * 4;
    if (!sane) return FALSE;
    if (incoming.pixels.empty()) {
        incoming.w = head.width;
        incoming.h = head.height;
        incoming.pixels.assign(static_cast<size_t>(head.width) * head.height, 0);
    } else if (incoming.w != head.width || incoming.h != head.height) {
        return FALSE;
    }
    std::memcpy(incoming.pixels.data() + static_cast<size_t>(head.firstRow) * head.width,
                static_cast<const unsigned char*>(data->lpData) + sizeof head,
                static_cast<size_t>(head.rows) * head.width * 4);
    incoming.rowsTaken += head.rows;
    return TRUE;
}

// Asks window `asked` for the picture of `target` (null: itself), answered while this thread
// waits in the send.
std::optional<Picture> request(HWND sink, HWND asked, HWND target) {
    incoming = Picture{};
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(asked, brivel::tk::PrintRequestMessage(), reinterpret_cast<WPARAM>(sink),
                             reinterpret_cast<LPARAM>(target), SMTO_ABORTIFHUNG, 20000, &answer) ||
        answer != 1 || incoming.pixels.empty() || incoming.rowsTaken != incoming.h)
        return std::nullopt;
    return incoming;
}

struct Found {
    std::wstring title;
    std::vector<HWND> windows;
};

// The top-level windows with the title; a message box may share it, and only the client's window answers.
std::vector<HWND> windowsTitled(const wchar_t* title) {
    Found f{title, {}};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto* found = reinterpret_cast<Found*>(lp);
            wchar_t buf[256] = {};
            GetWindowTextW(h, buf, 256);
            if (found->title == buf) found->windows.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.windows;
}

// The shown popup menu (the system's menu window class) of the window's thread.
HWND openMenuOf(HWND win) {
    const DWORD thread = GetWindowThreadProcessId(win, nullptr);
    for (HWND m = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); m;
         m = FindWindowExW(nullptr, m, L"#32768", nullptr)) {
        if (IsWindowVisible(m) && GetWindowThreadProcessId(m, nullptr) == thread) return m;
    }
    return nullptr;
}

// Draws the menu's picture over the window's at the menu's place on the screen.
void drawOver(Picture& under, const Picture& over, POINT at) {
    for (int y = 0; y < over.h; ++y) {
        const int ty = at.y + y;
        if (ty < 0 || ty >= under.h) continue;
        for (int x = 0; x < over.w; ++x) {
            const int tx = at.x + x;
            if (tx < 0 || tx >= under.w) continue;
            under.pixels[static_cast<size_t>(ty) * under.w + tx] = over.pixels[static_cast<size_t>(y) * over.w + x];
        }
    }
}

bool writeBmp(const wchar_t* path, const Picture& p) {
    const int stride = (p.w * 3 + 3) / 4 * 4;
    BITMAPINFOHEADER info{sizeof info, p.w, p.h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const DWORD offset = sizeof(BITMAPFILEHEADER) + sizeof info;
    const BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(offset + static_cast<size_t>(stride) * p.h), 0, 0, offset};
    std::vector<unsigned char> rows(static_cast<size_t>(stride) * p.h, 0);
    for (int y = 0; y < p.h; ++y) {
        unsigned char* out = rows.data() + static_cast<size_t>(p.h - 1 - y) * stride;  // bottom row first
        for (int x = 0; x < p.w; ++x) {
            const uint32_t v = p.pixels[static_cast<size_t>(y) * p.w + x];
            out[x * 3] = v & 0xFF;
            out[x * 3 + 1] = (v >> 8) & 0xFF;
            out[x * 3 + 2] = (v >> 16) & 0xFF;
        }
    }
    FILE* f = _wfopen(path, L"wb");
    if (!f) return false;
    const bool written = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&info, sizeof info, 1, f) == 1 &&
                         std::fwrite(rows.data(), 1, rows.size(), f) == rows.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool menu = argc == 4 && std::wstring(argv[1]) == L"--menu";
    if (argc != 3 && !menu) {
        std::fwprintf(stderr, L"usage: brivel-winshot [--menu] WINDOW-TITLE OUT.bmp\n");
        return 2;
    }
    const wchar_t* title = argv[menu ? 2 : 1];
    const wchar_t* out = argv[menu ? 3 : 2];

    WNDCLASSW wc{};
    wc.lpfnWndProc = sinkProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrivelWinshotSink";
    RegisterClassW(&wc);
    HWND sink = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!sink) return 1;

    for (HWND win : windowsTitled(title)) {
        std::optional<Picture> shot;
        if (!menu) {
            shot = request(sink, win, nullptr);
        } else if (HWND m = openMenuOf(win)) {
            // The window first, then the menu: both as they are while the menu is open.
            shot = request(sink, win, nullptr);
            const std::optional<Picture> list = shot ? request(sink, win, m) : std::nullopt;
            if (!list) shot.reset();
            if (shot) {
                POINT menuAt{0, 0}, winAt{0, 0};
                ClientToScreen(m, &menuAt);
                ClientToScreen(win, &winAt);
                drawOver(*shot, *list, POINT{menuAt.x - winAt.x, menuAt.y - winAt.y});
            }
        }
        if (!shot) continue;
        if (!writeBmp(out, *shot)) {
            std::fwprintf(stderr, L"cannot write %ls\n", out);
            return 1;
        }
        return 0;
    }
    std::fwprintf(stderr, L"no window \"%ls\" answered%ls\n", title, menu ? L" with an open menu" : L"");
    return 1;
}
