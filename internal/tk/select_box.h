// The select box: a painted box showing one of its entries, chosen from a popup or with the keys.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "tk/widgets.h"

namespace brivel::tk {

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

}  // namespace brivel::tk
