// The client's own widgets: paint widget, card, label, shell hook, layouts, capsule button,
// check box, select box and field box.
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
// 1 enabled, 2 hover, 4 down, 8 checked, 16 clickable, 32 focus outline; the select box adds
// (selected index + 1) << 8.
UINT WidgetStateMessage();
inline constexpr LRESULT kStateEnabled = 1, kStateHover = 2, kStateDown = 4, kStateChecked = 8,
                         kStateClickable = 16, kStateFocused = 32;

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
    // The widget paints its own sign of the keyboard focus instead of the kit's dotted rectangle.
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

// A rounded panel behind other widgets. It is a box (no window of its own: a window costs its
// creation, showing and painting) that its host window paints; the widgets inside are the host's.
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
    static Result<TextLabel*> New(tk::Widget* parent, const std::string& text, const UiFont* font, Color color, Color bg,
                                  UINT format, int padX);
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

// Text that its host window paints (a card's title, a field's name, the status line): a box, not
// a window, drawn like a TextLabel on what the host paints there. A screen reader hears it as static text
// among its window's parts; a field's name also reaches one as its edit's name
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

enum BtnStyle : int { btnPrimary = 0, btnSecondary = 1 };

class CapsuleButton : public PaintWidget {
public:
    static Result<CapsuleButton*> New(tk::Widget* parent, const std::string& text, BtnStyle style);
    void setText(const std::string& text);
    // Primary or secondary look (a tab row shows the current tab as primary).
    void setStyle(BtnStyle style);
    BtnStyle style() const { return style_; }
    std::string text();
    void paint(HDC dc, const tk::Rect& rc, int dpi);

protected:
    std::string accessibleText() override { return text(); }
    std::optional<AccessibleFacts> accessibleFacts() override;

private:
    CapsuleButton() = default;
    std::string text_;
    BtnStyle style_ = btnPrimary;
};

class CheckBox : public PaintWidget {
public:
    static Result<CheckBox*> New(tk::Widget* parent, const std::string& text, bool checked);
    void setChecked(bool on);
    bool isChecked();
    std::function<void(bool)> onToggle;
    void paint(HDC dc, const tk::Rect& rc, int dpi);

protected:
    std::string accessibleText() override { return text_; }
    std::optional<AccessibleFacts> accessibleFacts() override;
    LRESULT extraState() override;

private:
    CheckBox() = default;
    void toggle();
    std::string text_;
    bool checked_ = false;
};

class SelectBox : public PaintWidget {
public:
    static Result<SelectBox*> New(tk::Widget* parent, std::vector<std::string> labels, int sel);
    // Shows the index as chosen (the stored setting), also over a choice the keys were making.
    void setSel(int index);
    int selIndex();
    std::function<void(int)> onSel;
    // The list of entries below the box, as wide as the box, the selected one marked.
    void popup();
    void paint(HDC dc, const tk::Rect& rc, int dpi);
    // The item texts of the popup (what a screen reader hears of each), with whether it is the one
    // selected (for tests).
    std::vector<std::pair<std::string, bool>> popupItems();
    // Runs what choosing popup item id (1-based) does; popup() calls it after the menu.
    void choose(int result);
    // What a screen reader calls the box (its caption is painted by the window).
    void setAccessibleName(const std::string& name);
    // A short text painted before the arrow while the box is off (a setting the organisation's
    // policy makes); empty: none.
    void setNote(const std::string& note);
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    std::string accessibleText() override;
    std::optional<AccessibleFacts> accessibleFacts() override;
    LRESULT extraState() override;
    // Up and Down on the closed box move the choice, as in the system's drop-down list; it is
    // taken (onSel) once, on Enter or when the box loses the focus.
    bool onKey(WPARAM key) override;
    LRESULT extraDlgCode() override { return DLGC_WANTARROWS; }

private:
    SelectBox() = default;
    // The choice the keys made, to onSel once; nothing when it is back where the keys started.
    void takeKeyChoice();
    void measureItem(MEASUREITEMSTRUCT& item);
    void drawItem(const DRAWITEMSTRUCT& item);
    std::vector<std::string> items_;  // unused: the labels are the entries
    std::vector<std::string> labels_;
    int sel_ = -1;
    bool keyChoosing_ = false;  // Up or Down moved the choice, not taken yet
    int keyFrom_ = -1;          // the choice before the keys moved it
    int popupItemWidth_ = 0;    // while the popup is open: its entries' width, for the box's width
    std::string accessibleName_;
    std::string note_;
};

// The edit inside a field box, reporting its focus changes.
class FocusEdit : public tk::LineEdit {
public:
    static Result<FocusEdit*> New(tk::Widget* parent);
    std::function<void(bool)> onFocus;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    FocusEdit() = default;
};

// The room a field's "(组织策略)" note takes at its right end (96-DPI units).
inline constexpr int kFieldNoteWidth = 62;

// A field: its frame (a painted card) and the system's edit inside it. The frame can be made
// first and the edit later (addFieldEdit), so that a window can paint before the system's
// controls library is loaded; until then the field reads as empty.
struct FieldBox {
    Card* card = nullptr;
    FocusEdit* edit = nullptr;
    std::string Text() const;
};
Result<FieldBox> newFieldBox(tk::Widget* parent, bool password);
Result<FieldBox> newFieldFrame(tk::Widget* parent);
// Makes the edit inside a frame from newFieldFrame, in the given font.
Result<void> addFieldEdit(FieldBox& box, bool password, HFONT font);
// A field whose value the organisation's policy sets: read-only (its text can still be selected and
// copied), drawn as the kit draws what is off, with the note at its right end; or back to normal.
void SetFieldManaged(FieldBox& box, bool managed, const std::string& note);

}  // namespace brivel::tk
