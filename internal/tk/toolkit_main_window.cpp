// The toolkit's top-level window: size limits, closing, DPI changes and the default action.
#include "tk/toolkit.h"

#include "tk/print_request.h"
#include "tk/toolkit_internal.h"

namespace brivel::tk {

using win32::Widen;

// ---- MainWindow --------------------------------------------------------------------------------

Result<std::unique_ptr<MainWindow>> MainWindow::New(const std::string& title) {
    std::unique_ptr<MainWindow> w(new MainWindow());
    const std::wstring wtitle = Widen(title);
    if (auto r = w->createWindow(nullptr, detail::kMainClass, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, wtitle.c_str());
        !r)
        return Fail(r.error());
    return w;
}

void MainWindow::setTitle(const std::string& title) {
    SetWindowTextW(hwnd_, Widen(title).c_str());
}

void MainWindow::setSize(Size s) {
    const int d = dpi();
    SetWindowPos(hwnd_, nullptr, 0, 0, Scale(s.w, d), Scale(s.h, d), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::setMinimumSize(Size s) {
    minimum_ = s;
}

void MainWindow::setIcons(HICON small, HICON big) {
    if (small) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (big) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
}

void MainWindow::show() {
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
}

void MainWindow::hide() {
    ShowWindow(hwnd_, SW_HIDE);
}

Rect MainWindow::clientRect() const {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    return {0, 0, rc.right, rc.bottom};
}

LRESULT MainWindow::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == PrintRequestMessage()) return answerPrintRequest(reinterpret_cast<HWND>(wp), reinterpret_cast<HWND>(lp));
    switch (msg) {
        case WM_GETMINMAXINFO: {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
            const int d = dpi();
            if (minimum_.w > 0) mmi->ptMinTrackSize.x = Scale(minimum_.w, d);
            if (minimum_.h > 0) mmi->ptMinTrackSize.y = Scale(minimum_.h, d);
            return 0;
        }
        case WM_CLOSE:
            if (onClosing && onClosing()) return 0;
            break;
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale (per-monitor aware): take the new DPI and the
            // rectangle the system suggests, then let the owner redo fonts and sizes.
            dpiOverride_ = LOWORD(wp);
            if (const auto* r = reinterpret_cast<const RECT*>(lp)) {
                SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            if (onDpiChanged) onDpiChanged(dpiOverride_);
            relayoutTree();
            RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            return 0;
        }
        case WM_COMMAND:
            // Enter in a field: the dialog manager asks the window for its default action.
            if (LOWORD(wp) == IDOK && lp == 0 && onDefault) {
                onDefault();
                return 0;
            }
            break;
        default: break;
    }
    return Widget::WndProc(msg, wp, lp);
}

}  // namespace brivel::tk
