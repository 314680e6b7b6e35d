// The kit's painted widgets: the paint widget under every control, the card, the label and the
// caption, the main window's resize hook and the box layouts.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/error.h"
#include "tk/accessible_object.h"
#include "tk/gfx.h"
#include "tk/toolkit.h"

namespace brivel::tk {

// A registered window message that asks a widget for its state bits (for UI automation):
// 1 enabled, 2 hover, 4 down, 8 checked, 16 clickable, 32 focus rectangle shown; the select box adds
// (selected index + 1) << 8.
UINT WidgetStateMessage();
inline constexpr LRESULT kStateEnabled = 1, kStateHover = 2, kStateDown = 4, kStateChecked = 8, kStateClickable = 16,
                         kStateFocused = 32;

// Double-buffered WM_PAINT: draw gets the memory DC and the client rectangle. The window's first
// paint (first) is drawn straight onto it: nothing is on the screen yet to flicker against.
void paintBuffered(HWND hwnd, bool first, const std::function<void(HDC, const tk::Rect&)>& draw);

class PaintWidget : public tk::CustomWidget {
public:
    using PaintFn = std::function<void(HDC dc, const tk::Rect& rc, int dpi)>;
    static Result<PaintWidget*> New(tk::Widget* parent, PaintFn paint);

    bool isEnabled();
    std::tuple<bool, bool, bool> states();  // hover, down, enabled
    void setEnabled(bool enabled);
    void setClickable(std::function<void()> onClick);
    // Shows the widget as hovered and/or pressed without a pointer (the widget gallery).
    void showPointerState(bool hovered, bool pressed);
    // Presses the widget as a click does; false when it cannot be pressed (not clickable, or
    // disabled).
    bool activate();
    // Asks for a repaint of the whole widget; counted, so tests can see how often it happens.
    void repaint();
    int repaintRequests() const { return repaints_; }

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    PaintWidget() = default;
    Result<void> init(tk::Widget* parent, PaintFn paint);
    // The text a screen reader or a test reads (WM_GETTEXT).
    virtual std::string accessibleText() { return {}; }
    // What the widget is to a screen reader (a button, a check box...); none: the system's
    // answers for a plain window.
    virtual std::optional<AccessibleFacts> accessibleFacts() { return std::nullopt; }
    // Facts for a widget in this role named by its text, unavailable while it or its window is
    // disabled, with the action a click does under that name while it can be pressed.
    AccessibleFacts factsAs(long role, const wchar_t* action);
    // Whether a click could reach the control's window now: shown, its top-level window enabled
    // and no message box or menu open. A reader's press is held to the same rule.
    static bool reachable(HWND h);
    // Whether the top-level window the control is in takes input (a message box disables it).
    static bool windowEnabled(HWND h);
    virtual LRESULT extraState() { return 0; }
    // A key pressed while the widget has the focus; true when it was used. Space and Enter press
    // a clickable widget.
    virtual bool onKey(WPARAM key);
    // Keys the widget takes beyond Enter (WM_GETDLGCODE).
    virtual LRESULT extraDlgCode() { return 0; }
    // The widget paints its own sign of the keyboard focus instead of the kit's focus rectangle
    // (DrawFocusRect's dotted one).
    virtual bool drawsOwnFocus() const { return false; }

    PaintFn paintFn;
    std::function<void()> onClick;
    bool hover = false;
    bool down = false;
    bool tracking = false;
    bool enabled = true;
    bool clickable = false;

private:
    // What a paint draws: the widget, and the focus rectangle while the keyboard is in use.
    void drawInto(HDC dc, const tk::Rect& rc);
    int repaints_ = 0;
    bool paintedOnce_ = false;
};

// A rounded panel behind other widgets. It is a box, a windowless control (no window of its own: a
// window costs its creation, showing and painting) that its host window paints; the widgets inside
// are the host's.
class Card : public tk::Composite {
public:
    static Result<Card*> New(tk::Widget* parent, int radius, Color fill, Color border, bool shadow);
    void setFocused(bool on);
    bool focusedOn();
    // Other colours (a field the organisation's policy sets is drawn as the kit draws what is off).
    void setColors(Color fill, Color border);
    // A short text painted at the right end inside the frame, width wide (96-DPI units); empty: none.
    void setNote(const std::string& note, int width);
    Color focus = 0;  // outline colour while focused; 0: none
    void paint(HDC dc, const tk::Rect& rc);

protected:
    bool paintsInHost() const override { return true; }
    void paintInHost(HDC dc, const tk::Rect& rc) override { paint(dc, rc); }

private:
    Card() = default;
    int radius_ = 0;
    Color fill_ = 0, border_ = 0;
    std::string note_;
    int noteWidth_ = 0;
    bool shadow_ = false;
    bool focusedOn_ = false;
};

class TextLabel : public PaintWidget {
public:
    static Result<TextLabel*> New(tk::Widget* parent, const std::string& text, const UiFont* font, Color color,
                                  Color bg, UINT format, int padX);
    void setText(const std::string& text);
    void setColor(Color c);
    TextLabel* setPadR(int padR);
    std::string text();
    Color color();
    void paint(HDC dc, const tk::Rect& rc, int dpi);

protected:
    std::string accessibleText() override { return text(); }
    std::optional<AccessibleFacts> accessibleFacts() override;

private:
    TextLabel() = default;
    std::string text_;
    const UiFont* font_ = nullptr;
    Color color_ = 0, bg_ = 0;
    UINT format_ = 0;
    int padX_ = 0, padR_ = 0;
};

// Text that its host window paints (a card's title, a field's name, the status line): a box (a
// windowless control), drawn like a TextLabel on what the host paints there. A screen reader hears
// it as static text, an MSAA child of its window's object; a field's name also reaches one as its edit's name
// (LineEdit::setAccessibleName), which is what a reader says on entering the field.
class Caption : public tk::Widget {
public:
    static Result<Caption*> New(tk::Widget* parent, const std::string& text, const UiFont* font, Color color,
                                UINT format, int padR);
    const std::string& text() const { return text_; }
    // New text is painted and told to a listening screen reader.
    void setText(const std::string& text);
    void setColor(Color c);
    Color color() const { return color_; }

protected:
    bool paintsInHost() const override { return true; }
    void paintInHost(HDC dc, const tk::Rect& rc) override;
    std::optional<AccessibleItem> accessibleItem() const override;

private:
    Caption() = default;
    std::string text_;
    const UiFont* font_ = nullptr;
    Color color_ = 0;
    UINT format_ = 0;
    int padR_ = 0;
};

// The main window's hook: tells the owner when its size changes.
class ShellWindow {
public:
    static Result<std::unique_ptr<ShellWindow>> New(tk::MainWindow* window);
    std::function<void()> onResize;

private:
    tk::MainWindow* window_ = nullptr;
};

std::unique_ptr<tk::Layout> vboxLayout(tk::Margins margins, int spacing);
std::unique_ptr<tk::Layout> hboxLayout(tk::Margins margins, int spacing);
void setBg(tk::Widget* w, Color c);

}  // namespace brivel::tk
