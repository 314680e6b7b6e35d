// The toolkit's application: the message loop, the queue of calls onto the GUI thread, the
// default font and message boxes.
#include "tk/toolkit.h"

#include "platform/system.h"
#include "tk/toolkit_internal.h"

namespace brivel::tk {
namespace {

using win32::Widen;

constexpr const wchar_t* kQueueClass = L"BrivelQueue";
constexpr UINT kRunQueue = WM_APP + 0x21;
constexpr UINT_PTR kIdleTimer = 1;

LRESULT CALLBACK queueProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunQueue) {
        App::Get().runPosted();
        return 0;
    }
    if (msg == WM_TIMER && wp == kIdleTimer) {
        App::Get().runIdle();
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// A queued call's exception cannot unwind through the system's dispatcher: it ends the program.
void runGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        ReportCurrentFault();
    }
}

void registerQueueClass() {
    static const bool done = [] {
        WNDCLASSEXW q{sizeof(q)};
        q.lpfnWndProc = queueProc;
        q.hInstance = GetModuleHandleW(nullptr);
        q.lpszClassName = kQueueClass;
        RegisterClassExW(&q);
        return true;
    }();
    (void)done;
}

}  // namespace

// ---- App ---------------------------------------------------------------------------------------

App& App::Get() {
    static App app;
    return app;
}

namespace {
// Set by App::init on the GUI thread, read by the widgets' paints and loadAppIcon there.
AppLook& look() {
    static AppLook given;
    return given;
}
}  // namespace

const Theme& CurrentTheme() {
    return look().theme;
}

const std::string& detail::AppIconFile() {
    return look().iconFile;
}

Result<void> App::init(const AppLook& given) {
    look() = given;
    SetColorTable(given.colors);
    registerQueueClass();
    if (queueWindow_) return {};
    queueWindow_ =
        CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!queueWindow_) return Fail(platform::LastOsError());
    return {};
}

void App::changeLook(const AppLook& given) {
    look() = given;
    SetColorTable(given.colors);
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM) -> BOOL {
            RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
            return TRUE;
        },
        0);
}

bool App::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!queueWindow_) return false;
        queue_.push_back(std::move(fn));
    }
    return PostMessageW(queueWindow_, kRunQueue, 0, 0) != FALSE;
}

void App::wake() {
    if (queueWindow_) PostMessageW(queueWindow_, kRunQueue, 0, 0);
}

void App::runPosted() {
    // A call that opens a message box pumps messages, and with them this one: the calls posted
    // meanwhile wait for it to return, so they never run inside it or overtake each other.
    if (running_) return;
    running_ = true;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (modalDepth_ > 0 || queue_.empty()) break;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        runGuarded(fn);
    }
    running_ = false;
}

App::ModalScope::ModalScope() {
    App& app = App::Get();
    std::lock_guard<std::mutex> lock(app.mu_);
    ++app.modalDepth_;
}

App::ModalScope::~ModalScope() {
    App& app = App::Get();
    bool outside = false, last = false;
    {
        std::lock_guard<std::mutex> lock(app.mu_);
        outside = --app.modalDepth_ == 0;
        last = outside && !app.queue_.empty();
    }
    if (last) app.wake();        // what piled up runs from the message loop
    if (outside) app.armIdle();  // and what waits for an idle moment
}

void App::whenIdle(std::function<void()> fn) {
    idle_.push_back(std::move(fn));
    armIdle();
}

void App::armIdle() {
    // A timer's message comes only when no other waits, and waiting for it is what tells the
    // system (WaitForInputIdle) that the program is ready for input.
    if (queueWindow_ && !idle_.empty() && modalDepth_ == 0 && !runningIdle_)
        SetTimer(queueWindow_, kIdleTimer, USER_TIMER_MINIMUM, nullptr);
}

void App::runIdle() {
    KillTimer(queueWindow_, kIdleTimer);
    // Not inside a call of its own that pumps messages, nor inside a posted call.
    if (runningIdle_ || running_) return armIdle();
    runningIdle_ = true;
    MSG msg;
    // One call at a time, and none while messages wait: input that comes meanwhile goes first.
    while (!idle_.empty() && modalDepth_ == 0 && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD)) {
        std::function<void()> fn = std::move(idle_.front());
        idle_.pop_front();
        runGuarded(fn);
    }
    runningIdle_ = false;
    armIdle();
}

int App::run(MainWindow* main) {
    main_ = main;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Tab moves between the line edits as in a dialog.
        if (main_ && main_->hwnd() && IsDialogMessageW(main_->hwnd(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

void App::exit(int code) {
    PostQuitMessage(code);
}

namespace {

int textScale = kPlainTextScale;  // GUI thread

HFONT defaultFontAt(int dpi, int percent) {
    LOGFONTW lf{};
    lf.lfHeight = ScaleText(-MulDiv(9, dpi > 0 ? dpi : 96, 72), percent);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    wcscpy_s(lf.lfFaceName, L"Microsoft YaHei UI");
    return CreateFontIndirectW(&lf);
}

}  // namespace

void SetTextScale(int percent) {
    textScale = percent;
}

int TextScale() {
    return textScale;
}

HFONT DefaultFont(int dpi) {
    return defaultFontAt(dpi, textScale);
}

HFONT DefaultFont() {
    static HFONT font = [] {
        int dpi = 96;
        if (const win32::WindowDc dc(nullptr); dc) dpi = GetDeviceCaps(dc.get(), LOGPIXELSY);
        return defaultFontAt(dpi, kPlainTextScale);
    }();
    return font;
}

int MessageBox(Widget* owner, const std::string& title, const std::string& text, BoxStyle style) {
    UINT flags = MB_OK;
    switch (style) {
        case BoxStyle::Warning: flags = MB_OK | MB_ICONWARNING; break;
        case BoxStyle::Error: flags = MB_OK | MB_ICONERROR; break;
        case BoxStyle::Question: flags = MB_YESNO | MB_ICONQUESTION; break;
        case BoxStyle::QuestionNoByDefault: flags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2; break;
    }
    HWND h = owner ? GetAncestor(owner->hostHwnd(), GA_ROOT) : nullptr;
    App::ModalScope modal;
    return MessageBoxW(h, Widen(text).c_str(), Widen(title).c_str(), flags);
}

}  // namespace brivel::tk
