// A small widget toolkit on raw Win32: one base window type whose static window procedure finds
// the C++ object and calls its WndProc; containers with box layouts; custom-drawn child windows
// with mouse-event lists; line edits; the main window; a queue of calls onto the GUI thread.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/win32_util.h"
#include "tk/accessible_object.h"
#include "tk/layout_math.h"
#include "tk/theme.h"

namespace brivel::tk {

struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct Size {
    int w = 0, h = 0;
};
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Mouse buttons as the handlers receive them: a press or move reports the buttons held, a
// release the button released.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
inline constexpr int kMiddleButton = 4;

using MouseHandler = std::function<void(int x, int y, int button)>;
using WheelHandler = std::function<void(int x, int y, WPARAM wParam)>;
// Sees a message before the toolkit; a value ends the handling with that result.
using MessageHook = std::function<std::optional<LRESULT>(UINT msg, WPARAM wp, LPARAM lp)>;

class Widget;

// Vertical or horizontal box of widgets, fixed gaps and stretches.
class Layout {
public:
    enum class Direction { Vertical, Horizontal };
    Layout(Direction d, Margins margins, int spacing) : dir_(d), margins_(margins), spacing_(spacing) {}

    void addWidget(Widget* w) { items_.push_back({w, 0, false}); }
    void addSpacing(int size) { items_.push_back({nullptr, size, false}); }
    void addStretch() { items_.push_back({nullptr, 0, true}); }
    // Other margins for the widgets already in it (room for what the owner paints beside them).
    void setMargins(Margins margins) { margins_ = margins; }

    // Moves the widgets into the area (pixels, in the client area of the window they are shown in).
    void apply(const Rect& area, int dpi);
    // The least room the items need (pixels).
    Size minimum(int dpi) const;
    Direction direction() const { return dir_; }

private:
    struct Item {
        Widget* widget;
        int fixed;  // a gap of this size (96-DPI units) when widget is null and not a stretch
        bool stretch;
    };
    std::vector<BoxItem> boxItems(int dpi) const;

    Direction dir_;
    Margins margins_;
    int spacing_;
    std::vector<Item> items_;
};

// A box given a control id is MSAA child kBoxItemIdBase + id of its host window's accessible object
// (for automation and tests); the other painted boxes a reader hears of are numbered above.
inline constexpr long kBoxItemIdBase = 0x10000;

class Widget {
public:
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;
    virtual ~Widget();

    // The widget's own window; none for a box (Composite::NewBox).
    HWND hwnd() const { return hwnd_; }
    // The window the widget is shown in: its own, or for a box the nearest ancestor's.
    HWND hostHwnd() const;
    Widget* parent() const { return parent_; }
    static Widget* FromHwnd(HWND h);

    // Size constraints in 96-DPI units (the toolkit scales them to the window's DPI).
    void setMinMaxSize(Size min, Size max);
    void setFixedWidth(int w);
    void setFixedHeight(int h);
    void setFixedSize(Size s);
    // The widget's height holds one line of text of `points` (it grows with the text size, as
    // TextRowHeight says); with labelWidth its width holds a fixed label too (TextWidth).
    void setTextLine(int points, bool labelWidth = false);
    Size minSizePx(int dpi) const;
    Size maxSizePx(int dpi) const;

    void setLayout(std::unique_ptr<Layout> layout);
    Layout* layout() const { return layout_.get(); }
    void relayout();
    // Lays out this widget and every one below it, also those whose place did not change (after
    // a change of DPI, where the inner gaps scale even if a box keeps its size).
    void relayoutTree();

    // A solid background; without one the nearest ancestor's shows through.
    void setBackground(Color c);
    HBRUSH backgroundBrush() const;

    void setCursor(HCURSOR cursor) { cursor_ = cursor; }
    void invalidate();
    // Widgets hold no locks: they are touched only on the thread that made their window, and
    // other threads reach them through App::post. Checked in debug builds by every repaint,
    // layout, show and font change.
    void assertGuiThread() const;
    void setVisible(bool visible);
    bool visible() const;
    int dpi() const;
    // Position in the parent widget's area and size, in pixels.
    Rect bounds() const;
    void setFont(HFONT font);
    // Whether Tab and Shift+Tab stop at this widget.
    void setTabStop(bool on);
    // The control id for automation and tests: the window's (GetDlgCtrlID), or for a box the
    // child id its host serves it by (kBoxItemIdBase + id).
    void setId(int id);

    std::vector<MouseHandler> mouseDown, mouseUp, mouseMove;
    std::vector<WheelHandler> mouseWheel;
    std::vector<MessageHook> hooks;

    // Takes ownership of a child widget (children live as long as their parent).
    template <class T>
    T* adopt(std::unique_ptr<T> child) {
        T* raw = child.get();
        children_.push_back(std::move(child));
        return raw;
    }

    // The toolkit's handling; derived widgets put theirs in front and call this for the rest.
    virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);

protected:
    Widget() = default;
    // Creates the window (class registered by the toolkit) and binds it to this object.
    Result<void> createWindow(Widget* parent, const wchar_t* cls, DWORD style, DWORD exStyle,
                              const wchar_t* text = L"");
    // Binds an existing window of a system class (EDIT) by subclassing it.
    Result<void> subclass(Widget* parent, HWND h);
    LRESULT defaultProc(UINT msg, WPARAM wp, LPARAM lp);
    // A notification this widget's control sent its parent (WM_CTLCOLOR*, WM_COMMAND), handed
    // back by the parent; a value answers the parent's message. None by default.
    virtual std::optional<LRESULT> reflected(UINT msg, WPARAM wp);
    // Marks the window as holding controls, so the keyboard's Tab order goes into it.
    void holdsControls();

    HWND hwnd_ = nullptr;
    Widget* parent_ = nullptr;

    // Makes this widget a box, a windowless control: no window of its own, its children shown in
    // the parent's window.
    void bindBox(Widget* parent);
    // A box that paints (a card's shape): its host window draws it in its own paint, behind the
    // windows inside, with the origin at the box's top-left and rc the box's area.
    virtual bool paintsInHost() const { return false; }
    virtual void paintInHost(HDC /*dc*/, const Rect& /*rc*/) {}
    // What a screen reader hears of a painted box (a caption's text); none: it is not there for
    // one. The host window serves it as a part of its own object, at the box's place.
    virtual std::optional<AccessibleItem> accessibleItem() const { return std::nullopt; }
    // Tells a listening screen reader that a painted box's name (its text) changed.
    void announceNameChange();

private:
    friend LRESULT CALLBACK StaticWndProc(HWND, UINT, WPARAM, LPARAM);
    friend class Layout;
    bool dispatchMouse(UINT msg, WPARAM wp, LPARAM lp);
    // Position and size in the host window's client area.
    Rect placeInHost() const;
    // Whether every box between this widget and its host window is shown.
    bool boxesAboveShown() const;
    // Whether a window made inside this widget is shown (not when it is in a hidden box).
    bool showsNewWindows() const;
    // Shows or hides the windows inside this box as it and the boxes inside it say.
    void showWindowsInBox();
    // Whether the window has a non-client part to paint (top-level, border, edge or scroll bar).
    bool hasFrame() const;
    // Gives a box its new place; a painted one has its host repaint where it was and where it is.
    void moveBox(const Rect& to);
    // WM_PAINT of a window that hosts painted boxes: its background, then the boxes in tree order.
    void paintHost();
    void paintBoxesIn(HDC dc) const;
    // WM_PRINT: the window as its paint draws it, with the windows inside, into the caller's DC
    // (PrintWindow). The system's own handling leaves the child windows out under Wine; this one
    // draws every window the same way on both, each into a bitmap of its own at (0, 0) as its
    // paint does, copied in at its place.
    void printInto(HDC dc, LPARAM flags);
    void printFrame(HDC dc, int w, int h);
    // WM_PRINTCLIENT of a kit window that paints no more than its background and painted boxes.
    void printClient(HDC dc);
    // The painted boxes a reader hears of, shown, in this widget's window, in tree order.
    static std::vector<AccessibleItem> accessibleBoxesOf(HWND host);
    void collectAccessibleBoxes(std::vector<AccessibleItem>& out);
    // A painted box's MSAA child id in its host's object, given on first use.
    long itemId();

    WNDPROC original_ = nullptr;  // the system class's procedure for subclassed controls
    std::unique_ptr<Layout> layout_;
    std::vector<std::unique_ptr<Widget>> children_;
    // The constraints with what the text size adds to a text line's (96-DPI units).
    Size withText(Size s) const;

    Size min_{0, 0};
    Size max_{kNoMax, kNoMax};
    int textPoints_ = 0;       // setTextLine: 0 for a widget whose height holds no line of text
    bool labelWidth_ = false;  // setTextLine: the width holds a fixed label
    // The background colour as given (a colour slot follows the table) and its brush, made again
    // when the table changes.
    std::optional<Color> bgColor_;
    mutable win32::UniqueGdi bg_;
    mutable uint64_t bgGeneration_ = 0;
    HCURSOR cursor_ = nullptr;
    bool box_ = false;                // no window of its own
    Rect frame_{};                    // a box's place in its host's client area
    bool shown_ = true;               // as setVisible last said
    bool hostsPaintedBoxes_ = false;  // a window with a painted box inside: it paints them
    long itemId_ = 0;                 // a painted box's child id in its host's object, once asked
    int boxId_ = 0;                   // a box's control id (setId)
    bool paintedOnce_ = false;        // a host window's first paint is behind it
};

// A plain container child window, or a box without one.
class Composite : public Widget {
public:
    static Result<Composite*> New(Widget* parent);
    // A box places its children and paints nothing (a painted box, like a card, is drawn by its
    // host): its children are windows of its host (the nearest ancestor with a window), and what
    // shows around them is the host's painting, so a box's background colour (what the widgets
    // inside paint on) must be what the host paints there. A
    // window costs its creation, placing and painting; most containers are only layout.
    // Being no window, a box needs a layout to place its children, does not clip them, and has
    // no id, font, cursor, mouse handlers or message hooks of its own.
    static Result<Composite*> NewBox(Widget* parent);

protected:
    Composite() = default;
    Result<void> create(Widget* parent);
};

// A child window whose painting is the owner's; holds the mouse capture from left-down to left-up.
class CustomWidget : public Widget {
public:
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    CustomWidget() = default;
    Result<void> create(Widget* parent);
};

// A single-line edit control of the system.
class LineEdit : public Widget {
public:
    static Result<LineEdit*> New(Widget* parent);
    std::string text() const;
    void setText(const std::string& text);
    void setPasswordMode(bool on);
    bool passwordMode() const { return password_; }
    void setTextColor(Color c);
    Color textColor() const { return textColor_; }
    // What a screen reader calls the edit, when its caption is painted rather than a window.
    void setAccessibleName(const std::string& name);
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
    // The text changed, typed or set.
    std::function<void()> onChange;

protected:
    LineEdit() = default;
    // exStyle: the system's sunken edge by default; 0 for an edit inside a frame of its own.
    Result<void> create(Widget* parent, DWORD exStyle = WS_EX_CLIENTEDGE);
    // Its text colour on its parent's background.
    std::optional<LRESULT> reflected(UINT msg, WPARAM wp) override;

private:
    bool password_ = false;
    Color textColor_ = 0;
    std::wstring accessibleName_;
};

// The top-level window.
class MainWindow : public Widget {
public:
    static Result<std::unique_ptr<MainWindow>> New(const std::string& title);
    void setTitle(const std::string& title);
    // Sizes in 96-DPI units.
    void setSize(Size s);
    void setMinimumSize(Size s);
    void setIcons(HICON small, HICON big);
    void show();
    void hide();
    Rect clientRect() const;
    // Returns true to cancel the close (title-bar button, Alt+F4, system menu).
    std::function<bool()> onClosing;
    // Enter pressed in a field that does not take Enter itself.
    std::function<void()> onDefault;
    // The window moved to a monitor of another DPI (after taking the suggested rectangle).
    std::function<void(int dpi)> onDpiChanged;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    friend class Widget;
    MainWindow() = default;
    // The answer to a tool's PrintRequestMessage (tk/print_request.h).
    LRESULT answerPrintRequest(HWND asker, HWND target);
    Size minimum_{0, 0};
    int dpiOverride_ = 0;  // from WM_DPICHANGED; 0: ask the system
};

// What becomes of an exception that escapes a window handler or a posted call. It cannot unwind
// through the system's dispatcher, and going on would leave the window half-updated, so the
// handler is expected to record it and end the process. Without one, std::terminate runs.
using FaultHandler = void (*)(const char* what);
void SetFaultHandler(FaultHandler handler);
// Hands the exception being handled (call only inside a catch block) to the fault handler.
[[noreturn]] void ReportCurrentFault();

// What the application hands the kit before it makes a window: the colours its widgets paint in,
// and the icon file its windows and notify icon show (empty, or one that cannot be loaded: the
// program's own icon).
struct AppLook {
    Theme theme;
    std::string iconFile;
    std::vector<Color> colors;  // the table the colour slots index (empty: none used)
};

// Application: the message loop and the queue of calls onto its thread.
class App {
public:
    static App& Get();
    // Takes the look (again on every call) and makes the queue's window once.
    Result<void> init(const AppLook& look);
    // A new look while windows are open (a dark mode turned on, high contrast): taken as init takes
    // it, then every window of this thread repaints whole, frames and children too.
    void changeLook(const AppLook& look);
    // Runs fn on the GUI thread without waiting; safe from any thread. Calls run in the order they
    // were posted, one at a time, and never while a message box or menu is open (ModalScope): they
    // wait and run after it closes.
    [[nodiscard]] bool post(std::function<void()> fn);
    // Runs fn on the GUI thread (call it there) once its queue has nothing waiting: in the order
    // given, one call at a time while no message waits, never inside a message box or menu. For
    // start-up work that should not hold back the window's first paint or the input after it.
    void whenIdle(std::function<void()> fn);
    // The message loop; returns the code given to exit().
    int run(MainWindow* main);
    void exit(int code);
    void runPosted();
    void runIdle();

    // Whether a message box or menu is open (GUI thread only): the window takes no clicks then.
    bool inModal() const { return modalDepth_ > 0; }

    // Marks a modal loop (message box, menu) on the GUI thread for as long as it lives.
    class ModalScope {
    public:
        ModalScope();
        ~ModalScope();
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;
    };

private:
    void wake();
    void armIdle();

    HWND queueWindow_ = nullptr;
    std::mutex mu_;
    std::deque<std::function<void()>> queue_;
    int modalDepth_ = 0;                      // GUI thread only
    std::deque<std::function<void()>> idle_;  // GUI thread only
    bool runningIdle_ = false;                // GUI thread only: runIdle is on the stack
    bool running_ = false;                    // GUI thread only: runPosted is on the stack
    MainWindow* main_ = nullptr;
};

// The font the toolkit gives its own controls, at the screen's DPI and the text size as designed.
HFONT DefaultFont();
// A new one for a DPI at the text size set (the caller keeps it).
HFONT DefaultFont(int dpi);

// Windows' text size ("Make text bigger", percent) that every font the kit makes and every text
// row it lays out follows, beside the DPI. The application reads the setting and hands it in before
// it builds a window, and again when it changes (then re-lays out as after a DPI change). GUI thread.
void SetTextScale(int percent);
int TextScale();

// Modal message boxes owned by a window.
enum class BoxStyle { Warning, Error, Question, QuestionNoByDefault };
// Returns IDYES/IDNO/IDOK.
int MessageBox(Widget* owner, const std::string& title, const std::string& text, BoxStyle style);

}  // namespace brivel::tk
